/*
 * Holds the FileSystem calls to POSIX rules: how paths are resolved, and which kinds of object
 * count as a file. Pipes, devices and links are set up next to plain files because a name alone
 * does not tell them apart. Existence checks, File::Open and ReadWholeFile must all refuse what is
 * no regular file, and must do so without blocking.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

#include "platform/FileSystem.h"
#include "support/TestSupport.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

// None of the relative paths exist, so the results can only come from the text and the current
// directory. A trailing slash is kept, and ".." stops at the root: /x/../../y goes up to /, stays
// there, and becomes /y.
TEST(FullPath, ResolvesAgainstCurrentDirectoryOnText) {
    TempDir dir;
    ASSERT_TRUE(FileSystem::SetCurrentDir(dir.str()));
    // The expected values build on CurrentDir because the system may spell the temporary folder
    // differently from dir.str().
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

TEST(FileSystem, OnlyARegularFileExistsAsAFile) {
    TempDir dir;
    WriteFile(dir.file("f"), "x");
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0644), 0);
    std::filesystem::create_symlink(dir.file("f"), dir.file("to-file"));
    std::filesystem::create_symlink("/dev/zero", dir.file("to-zero"));
    // Links are judged by their target: to-file counts as a file, while to-zero leads to a device
    // and counts as neither.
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

TEST(File, OpensPlainFilesOnly) {
    TempDir dir;
    // A pipe nobody writes would block a plain open for ever.
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0644), 0);
    FileSystem::File f;
    // One File object serves all the paths, so a refused Open must leave it closed for the next
    // attempt.
    for (const std::string& path :
         {dir.file("missing"), dir.str(), dir.file("pipe"), std::string("/dev/null"), std::string()}) {
        EXPECT_FALSE(f.Open(path)) << path;
        EXPECT_FALSE(f.IsOpen()) << path;
    }
}

TEST(ReadWholeFile, GivesRegularFilesUpToTheLimitAndSaysWhyNot) {
    using FileSystem::ReadStatus;
    TempDir dir;
    // The limit is inclusive: ten bytes are read whole, while eleven give TooLarge and no bytes at
    // all, not the first ten.
    constexpr std::uint64_t kLimit = 10;
    WriteFile(dir.file("at-limit"), "0123456789");
    WriteFile(dir.file("over-limit"), "0123456789A");
    WriteFile(dir.file("empty"), "");
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0644), 0);
    std::filesystem::create_symlink("/dev/zero", dir.file("to-zero"));
    std::filesystem::create_symlink(dir.file("gone"), dir.file("dangling"));
    WriteFile(dir.file("locked"), "secret");
    // Root can read a file despite its permissions, so the expected result for this one depends on
    // who runs the test.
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
    // The pipe has no writer and /dev/zero never ends, so a reader that failed to refuse them
    // might not return.
    const testsupport::Watchdog watchdog("reading pipes and devices");
    for (const auto& c : cases) {
        const FileSystem::WholeFile file = FileSystem::ReadWholeFile(c.path, kLimit);
        EXPECT_EQ(file.status, c.status) << c.path;
        EXPECT_EQ(file.bytes, c.bytes) << c.path;
    }
}

}  // namespace
