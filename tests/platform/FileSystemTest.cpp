#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

#include "platform/FileSystem.h"
#include "support/TestSupport.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

TEST(FullPath, ResolvesAgainstCurrentDirectoryOnText) {
    TempDir dir;
    ASSERT_TRUE(FileSystem::SetCurrentDir(dir.str()));
    const std::string cwd = FileSystem::CurrentDir();
    struct {
        std::string in, out;
    } cases[] = {
        {"Games/Pack", cwd + "/Games/Pack"},
        {"Games/Pack/", cwd + "/Games/Pack/"},
        {"./a/./b", cwd + "/a/b"},
        {"a/../b", cwd + "/b"},
        {"/abs/olute", "/abs/olute"},
        {"/x/../../y", "/y"},
        {"//double//slash", "/double/slash"},
        {"/", "/"},
        {"", cwd},
    };
    for (const auto& c : cases) EXPECT_EQ(FileSystem::FullPath(c.in), c.out) << "input: '" << c.in << "'";
}

TEST(FindFirst, FindsFilesAndFoldersWithAndWithoutWildcards) {
    TempDir dir;
    WriteFile(dir.file("setup.rar"), "x");
    std::filesystem::create_directory(dir.path() / "data");
    ASSERT_TRUE(FileSystem::SetCurrentDir(dir.str()));

    auto file = FileSystem::FindFirst(dir.file("setup.rar"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->name, "setup.rar");
    EXPECT_FALSE(file->isDirectory);

    auto folder = FileSystem::FindFirst("data");
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->isDirectory);

    EXPECT_TRUE(FileSystem::FindFirst("*.rar"));
    EXPECT_TRUE(FileSystem::FindFirst(dir.file("setup.?ar")));
    EXPECT_FALSE(FileSystem::FindFirst("*.zip"));
    EXPECT_FALSE(FileSystem::FindFirst(dir.file("missing")));
    EXPECT_FALSE(FileSystem::FindFirst(""));
}

TEST(FindFirst, BracketsAreLiteral) {
    TempDir dir;
    WriteFile(dir.file("a[1].txt"), "x");
    EXPECT_TRUE(FileSystem::FindFirst(dir.file("a[1]*")));
    EXPECT_FALSE(FileSystem::FindFirst(dir.file("a[0-9]*")));
}

TEST(FileSystem, OnlyARegularFileExistsAsAFile) {
    TempDir dir;
    WriteFile(dir.file("f"), "x");
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0644), 0);
    std::filesystem::create_symlink(dir.file("f"), dir.file("to-file"));
    std::filesystem::create_symlink("/dev/zero", dir.file("to-zero"));
    struct {
        std::string path;
        bool file, folder;
    } cases[] = {
        {dir.file("f"), true, false},        {dir.file("to-file"), true, false},
        {dir.file("pipe"), false, false},    {dir.file("to-zero"), false, false},
        {"/dev/null", false, false},         {dir.str(), false, true},
        {dir.file("missing"), false, false}, {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileSystem::FileExists(c.path), c.file) << c.path;
        EXPECT_EQ(FileSystem::DirectoryExists(c.path), c.folder) << c.path;
    }
}

TEST(FileSystem, CreateDirMakesOnlyOneLevel) {
    TempDir dir;
    EXPECT_TRUE(FileSystem::CreateDir(dir.file("one")));
    EXPECT_FALSE(FileSystem::CreateDir(dir.file("one"))) << "an existing folder is a failure";
    EXPECT_FALSE(FileSystem::CreateDir(dir.file("two/three"))) << "parents are not made";
    EXPECT_FALSE(FileSystem::CreateDir(""));
}

TEST(FileSystem, CurrentDirectoryRoundTrip) {
    TempDir dir;
    ASSERT_TRUE(FileSystem::SetCurrentDir(dir.str()));
    EXPECT_EQ(std::filesystem::path(FileSystem::CurrentDir()), std::filesystem::canonical(dir.path()));
    EXPECT_FALSE(FileSystem::SetCurrentDir(dir.file("missing")));
}

TEST(FileSystem, FreeBytesIsAvailableBlocksTimesFragmentSize) {
    TempDir dir;
    const auto free = FileSystem::FreeBytes(dir.str());
    ASSERT_TRUE(free);
    const auto space = std::filesystem::space(dir.path());
    // Both read the same volume; allow for other writers in between.
    EXPECT_NEAR(static_cast<double>(*free), static_cast<double>(space.available), 64.0 * 1024 * 1024);
    EXPECT_FALSE(FileSystem::FreeBytes(dir.file("missing/deeper"))) << "a failed query is reported as failed";
}

TEST(FileSystem, ExecutablePathIsThisTestProgram) {
    const std::string exe = FileSystem::ExecutablePath();
    EXPECT_TRUE(FileSystem::FileExists(exe));
    EXPECT_NE(exe.find("platform_tests"), std::string::npos) << exe;
}

TEST(File, ReadsSeeksAndReportsSize) {
    TempDir dir;
    WriteFile(dir.file("data"), "0123456789");
    FileSystem::File f;
    ASSERT_TRUE(f.Open(dir.file("data")));
    EXPECT_EQ(f.Size(), 10);
    ASSERT_TRUE(f.Seek(6));
    char buffer[8] = {};
    EXPECT_EQ(f.Read(buffer, 8), 4u) << "a short read at the end is no failure";
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_EQ(f.Position(), 10);
    EXPECT_FALSE(f.Seek(-1));
    EXPECT_TRUE(f.Close());
    EXPECT_FALSE(f.Close()) << "closing twice fails";
}

TEST(File, OpensPlainFilesOnly) {
    TempDir dir;
    // A pipe nobody writes would block a plain open for ever.
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0644), 0);
    FileSystem::File f;
    for (const std::string& path :
         {dir.file("missing"), dir.str(), dir.file("pipe"), std::string("/dev/null"), std::string()}) {
        EXPECT_FALSE(f.Open(path)) << path;
        EXPECT_FALSE(f.IsOpen()) << path;
    }
}

TEST(ReadWholeFile, GivesRegularFilesUpToTheLimitAndSaysWhyNot) {
    using FileSystem::ReadStatus;
    TempDir dir;
    constexpr std::uint64_t kLimit = 10;
    WriteFile(dir.file("at-limit"), "0123456789");
    WriteFile(dir.file("over-limit"), "0123456789A");
    WriteFile(dir.file("empty"), "");
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0644), 0);
    std::filesystem::create_symlink("/dev/zero", dir.file("to-zero"));
    std::filesystem::create_symlink(dir.file("gone"), dir.file("dangling"));
    WriteFile(dir.file("locked"), "secret");
    std::filesystem::permissions(dir.file("locked"), std::filesystem::perms::none);

    struct {
        std::string path;
        ReadStatus status;
        std::string bytes;
    } cases[] = {
        {dir.file("at-limit"), ReadStatus::Ok, "0123456789"},
        {dir.file("empty"), ReadStatus::Ok, ""},
        {dir.file("over-limit"), ReadStatus::TooLarge, ""},
        // Says 0 bytes and has more: the content counts, not the size.
        {"/proc/self/status", ReadStatus::TooLarge, ""},
        {dir.file("pipe"), ReadStatus::NotRegularFile, ""},
        {dir.file("to-zero"), ReadStatus::NotRegularFile, ""},
        {dir.str(), ReadStatus::NotRegularFile, ""},
        {dir.file("missing"), ReadStatus::Missing, ""},
        {dir.file("dangling"), ReadStatus::Missing, ""},
        {dir.file("locked"), testsupport::IsRoot() ? ReadStatus::Ok : ReadStatus::Unreadable,
         testsupport::IsRoot() ? "secret" : ""},
    };
    const testsupport::Watchdog watchdog("reading pipes and devices");
    for (const auto& c : cases) {
        const FileSystem::WholeFile file = FileSystem::ReadWholeFile(c.path, kLimit);
        EXPECT_EQ(file.status, c.status) << c.path;
        EXPECT_EQ(file.bytes, c.bytes) << c.path;
    }
}

TEST(CurrentDirGuard, RestoresTheDirectory) {
    const std::string before = FileSystem::CurrentDir();
    {
        FileSystem::CurrentDirGuard guard;
        ASSERT_TRUE(FileSystem::SetCurrentDir("/"));
    }
    EXPECT_EQ(FileSystem::CurrentDir(), before);
}

}  // namespace
