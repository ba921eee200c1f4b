#include <gtest/gtest.h>

#include <string>

#include "NamesComponent.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

namespace {

struct WriteCase {
    PathStyle style;
    const char* archive;  // stored path of the archive
    const char* value;    // written
    const char* stored;   // read back
};

TEST(FileSpecWrite, StoresTheStylesSeparators) {
    const WriteCase cases[] = {
        {PathStyle::Windows, "", "docs/*.txt", "docs\\*.txt"},
        {PathStyle::Windows, "", "", ""},
        {PathStyle::Posix, "", "docs\\*.txt", "docs/*.txt"},
        {PathStyle::Posix, "", "", ""},
    };
    for (const auto& row : cases) {
        NamesComponent c(row.style);
        c.SetFileSpec(row.value);
        EXPECT_EQ(c.FileSpec(), row.stored) << row.value;
    }
}

// Written empty at run time, the file pattern keeps every entry out; the
// notification after loading puts "*.*" back.
TEST(FileSpecWrite, EmptySpecMatchesNothingUntilLoaded) {
    NamesComponent c(PathStyle::Posix);
    c.SetFileSpec("");
    EXPECT_FALSE(c.WildcardMatch("readme.txt", c.FileSpec()));
    EXPECT_FALSE(c.WildcardMatch("", c.FileSpec()));
    c.Loaded();
    EXPECT_EQ(c.FileSpec(), "*.*");
    EXPECT_TRUE(c.WildcardMatch("readme.txt", c.FileSpec()));
}

TEST(ExtractDirWrite, AddsTheSeparatorOrFallsBackToTheArchivesFolder) {
    const WriteCase cases[] = {
        {PathStyle::Windows, "", "C:/Games/Demo", "C:\\Games\\Demo\\"},
        {PathStyle::Windows, "", "C:\\Games\\", "C:\\Games\\"},
        {PathStyle::Windows, "D:\\Rel\\game.rar", "", "D:\\Rel\\"},
        {PathStyle::Windows, "D:\\game.rar", "", "D:\\"},
        {PathStyle::Windows, "game.rar", "", ""},
        {PathStyle::Windows, "", "", ""},
        {PathStyle::Posix, "", "/games/demo", "/games/demo/"},
        {PathStyle::Posix, "", "\\games\\demo\\", "/games/demo/"},
        {PathStyle::Posix, "/rel/game.rar", "", "/rel/"},
        {PathStyle::Posix, "/game.rar", "", "/"},
        {PathStyle::Posix, "game.rar", "", ""},
        {PathStyle::Posix, "", "", ""},
    };
    for (const auto& row : cases) {
        NamesComponent c(row.style);
        c.StoreArchivePath(row.archive);
        c.SetExtractDir(row.value);
        EXPECT_EQ(c.ExtractDir(), row.stored) << '"' << row.value << "\" with archive \"" << row.archive << '"';
    }
}

// Windows keeps a relative destination as written (the target path roots it
// at the drive); on POSIX it is resolved against the current directory.
TEST(ExtractDirWrite, RelativeFolder) {
    testsupport::TempDir tmp;
    ASSERT_TRUE(FileSystem::SetCurrentDir(tmp.str()));
    const std::string cwd = FileSystem::CurrentDir();

    NamesComponent windows(PathStyle::Windows);
    windows.SetExtractDir("out");
    EXPECT_EQ(windows.ExtractDir(), "out\\");

    // The POSIX half stands on the real current directory: where that style is native.
    if (NativePathStyle != PathStyle::Posix) return;
    NamesComponent posix(PathStyle::Posix);
    posix.SetExtractDir("out");
    EXPECT_EQ(posix.ExtractDir(), cwd + "/out/");
    posix.SetExtractDir("../up");
    EXPECT_EQ(posix.ExtractDir(), FileSystem::FullPath(cwd + "/../up") + "/");
    posix.StoreArchivePath("rel/game.rar");
    posix.SetExtractDir("");
    EXPECT_EQ(posix.ExtractDir(), cwd + "/rel/");
}

}  // namespace
