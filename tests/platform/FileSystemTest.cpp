/*
 * Exercises the FileSystem calls on real files in temporary folders: lookup with wildcards, folder
 * creation, free space and reading through an open File. Failures are checked beside successes,
 * since these calls report them through their return values. The current directory belongs to the
 * whole process, so tests that use relative names set it first. Only the CurrentDirGuard test
 * checks that it is put back.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/FileSystem.h"
#include "support/TestSupport.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

TEST(FindFirst, FindsFilesAndFoldersWithAndWithoutWildcards) {
    TempDir dir;
    WriteFile(dir.file("setup.rar"), "x");
    std::filesystem::create_directory(dir.path() / "data");
    // The lookups of "data", "*.rar" and "*.zip" below are relative and depend on this directory.
    ASSERT_TRUE(FileSystem::SetCurrentDir(dir.str()));

    auto file = FileSystem::FindFirst(dir.file("setup.rar"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->name, "setup.rar");
    EXPECT_FALSE(file->isDirectory);

    auto folder = FileSystem::FindFirst("data");
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->isDirectory);

    EXPECT_TRUE(FileSystem::FindFirst("*.rar"));
    // The question mark stands for the single character r, so setup.?ar finds setup.rar.
    EXPECT_TRUE(FileSystem::FindFirst(dir.file("setup.?ar")));
    EXPECT_FALSE(FileSystem::FindFirst("*.zip"));
    EXPECT_FALSE(FileSystem::FindFirst(dir.file("missing")));
    EXPECT_FALSE(FileSystem::FindFirst(""));
}

TEST(FindFirst, BracketsAreLiteral) {
    TempDir dir;
    WriteFile(dir.file("a[1].txt"), "x");
    // If brackets formed a character set, a[1]* would ask for a name starting with "a1" and miss
    // this file.
    EXPECT_TRUE(FileSystem::FindFirst(dir.file("a[1]*")));
    EXPECT_FALSE(FileSystem::FindFirst(dir.file("a[0-9]*")));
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
    // The temporary path may run through links, so canonical resolves them before the two are
    // compared.
    EXPECT_EQ(std::filesystem::path(FileSystem::CurrentDir()), std::filesystem::canonical(dir.path()));
    EXPECT_FALSE(FileSystem::SetCurrentDir(dir.file("missing")));
}

TEST(FileSystem, FreeBytesIsAvailableBlocksTimesFragmentSize) {
    TempDir dir;
    const auto free = FileSystem::FreeBytes(dir.str());
    ASSERT_TRUE(free);
    // The comparison uses available, not free, because the latter can include blocks reserved for
    // privileged users.
    const auto space = std::filesystem::space(dir.path());
    // Both read the same volume; allow for other writers in between.
    EXPECT_NEAR(static_cast<double>(*free), static_cast<double>(space.available), 64.0 * 1024 * 1024);
    EXPECT_FALSE(FileSystem::FreeBytes(dir.file("missing/deeper"))) << "a failed query is reported as failed";
}

TEST(FileSystem, ExecutablePathIsThisTestProgram) {
    const std::string exe = FileSystem::ExecutablePath();
    EXPECT_TRUE(FileSystem::FileExists(exe));
    // This ties the test to the name of its executable, so renaming that program means changing
    // the text here.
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
    // Eight bytes are asked for from offset 6 of a ten-byte file, so only four are left to
    // deliver.
    EXPECT_EQ(f.Read(buffer, 8), 4u) << "a short read at the end is no failure";
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_EQ(f.Position(), 10);
    EXPECT_FALSE(f.Seek(-1));
    EXPECT_TRUE(f.Close());
    EXPECT_FALSE(f.Close()) << "closing twice fails";
}

TEST(CurrentDirGuard, RestoresTheDirectory) {
    const std::string before = FileSystem::CurrentDir();
    {
        // The inner block ends the guard's life before the comparison below, which then sees the
        // restored directory.
        FileSystem::CurrentDirGuard guard;
        ASSERT_TRUE(FileSystem::SetCurrentDir("/"));
    }
    EXPECT_EQ(FileSystem::CurrentDir(), before);
}

}  // namespace
