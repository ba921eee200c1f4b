/*
 * Holds the FileSystem calls to Windows rules: drive letters and backslashes, reserved device
 * names, non-ASCII names and paths beyond 260 characters. Paths go in and come out as UTF-8, and
 * wide strings appear only where a test calls Windows itself. The same awkward objects, such as a
 * pipe without a writer, a device and a very long folder, are put to the existence checks,
 * File::Open and ReadWholeFile in turn.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/FileSystem.h"
#include "support/TestSupport.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

// A path of more than 260 characters below dir, its folders made.
std::string LongFolder(const TempDir& dir) {
    // Five levels of a separator and 60 letters add 305 characters, which passes 260 however short
    // the temporary path is.
    std::string path = dir.str();
    for (int i = 0; i < 5; ++i) {
        // CreateDir makes one level at a time, so the path grows from the outside in and each
        // parent exists before its child.
        path += "\\" + std::string(60, static_cast<char>('a' + i));
        EXPECT_TRUE(FileSystem::CreateDir(path)) << path;
    }
    return path;
}

TEST(FullPath, ResolvesAgainstCurrentDirectoryOnTextAsWindowsDoes) {
    TempDir dir;
    ASSERT_TRUE(FileSystem::SetCurrentDir(dir.str()));
    const std::string cwd = FileSystem::CurrentDir();
    // A path such as \abs\olute names no drive and takes that of the current directory, so the
    // expected value needs its first two characters, for example "C:".
    const std::string drive = cwd.substr(0, 2);
    // Forward slashes come back as backslashes and a trailing separator stays. In C:\x\..\..\y the
    // second ".." finds nothing above the root, which leaves C:\y.
    struct {
        std::string in, out;
    } cases[] = {
        {"Games\\Pack", cwd + "\\Games\\Pack"},
        {"Games/Pack/", cwd + "\\Games\\Pack\\"},
        {".\\a\\.\\b", cwd + "\\a\\b"},
        {"a\\..\\b", cwd + "\\b"},
        {"\\abs\\olute", drive + "\\abs\\olute"},
        {"C:\\x\\..\\..\\y", "C:\\y"},
        {"C:\\", "C:\\"},
        {"", cwd},
        {"日本語\\Ünïcödé", cwd + "\\日本語\\Ünïcödé"},
    };
    for (const auto& c : cases) EXPECT_EQ(FileSystem::FullPath(c.in), c.out) << "input: '" << c.in << "'";
}

TEST(FileSystem, OnlyAFileOnADiskExistsAsAFile) {
    TempDir dir;
    WriteFile(dir.file("f"), "x");
    WriteFile(dir.file("日本語.txt"), "x");
    const std::string deep = LongFolder(dir);
    WriteFile(deep + "\\file.txt", "x");
    const testsupport::PipeNobodyWrites pipe(dir.file("pipe"));
    // A reserved name stays a device with an extension or a folder in front, so nul.txt and COM1
    // inside the temporary folder count as neither file nor folder.
    struct {
        std::string path;
        bool file, folder;
    } cases[] = {
        {dir.file("f"), true, false},
        {dir.file("日本語.txt"), true, false},
        {deep + "\\file.txt", true, false},
        {deep, false, true},
        {dir.str(), false, true},
        // Devices, also as a file name inside a folder; a pipe.
        {"NUL", false, false},
        {"CON", false, false},
        {dir.file("nul.txt"), false, false},
        {dir.file("COM1"), false, false},
        {pipe.Path(), false, false},
        {dir.file("missing"), false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileSystem::FileExists(c.path), c.file) << c.path;
        EXPECT_EQ(FileSystem::DirectoryExists(c.path), c.folder) << c.path;
    }
}

TEST(FileSystem, LongPathsAreFoundAndMeasured) {
    TempDir dir;
    const std::string deep = LongFolder(dir);
    // Without this length the checks below would pass through ordinary short-path handling and
    // prove nothing.
    ASSERT_GT(deep.size(), 260u);
    EXPECT_FALSE(FileSystem::CreateDir(deep)) << "an existing folder is a failure";
    WriteFile(deep + "\\setup.rar", "x");
    const auto found = FileSystem::FindFirst(deep + "\\*.rar");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "setup.rar");
    EXPECT_TRUE(FileSystem::FreeBytes(deep));
}

TEST(File, OpensFilesOnADiskOnly) {
    TempDir dir;
    const testsupport::PipeNobodyWrites pipe(dir.file("pipe"));
    FileSystem::File f;
    // Opening a device or a pipe that nobody writes could hang or do something.
    const testsupport::Watchdog watchdog("opening devices and pipes");
    for (const std::string& path : {dir.file("missing"), dir.str(), std::string("NUL"), std::string("CON"),
                                    std::string("COM1"), dir.file("aux.txt"), pipe.Path(), std::string()}) {
        EXPECT_FALSE(f.Open(path)) << path;
        EXPECT_FALSE(f.IsOpen()) << path;
    }
}

TEST(ReadWholeFile, GivesFilesUpToTheLimitAndSaysWhyNot) {
    using FileSystem::ReadStatus;
    TempDir dir;
    constexpr std::uint64_t kLimit = 10;
    WriteFile(dir.file("at-limit"), "0123456789");
    WriteFile(dir.file("over-limit"), "0123456789A");
    WriteFile(dir.file("empty"), "");
    // The limit counts bytes, not characters: these three letters take five bytes in UTF-8, still
    // within ten.
    WriteFile(dir.file("Ünïcödé"), "Ünï");
    const std::string deep = LongFolder(dir);
    WriteFile(deep + "\\long", "long");
    WriteFile(dir.file("locked"), "secret");
    // Held by someone who shares it with nobody.
    const HANDLE locked = CreateFileW(testsupport::PathOf(dir.file("locked")).c_str(), GENERIC_READ, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    // A share mode of 0 makes other opens fail while this handle lives. If the handle were
    // invalid, the Unreadable case below would have no cause.
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    const testsupport::PipeNobodyWrites pipe(dir.file("pipe"));

    // A missing parent folder gives the same status as a missing file, although Windows has
    // separate error codes for the two.
    struct {
        std::string path;
        ReadStatus status;
        std::string bytes;
    } cases[] = {
        {dir.file("at-limit"), ReadStatus::Ok, "0123456789"}, {dir.file("empty"), ReadStatus::Ok, ""},
        {dir.file("Ünïcödé"), ReadStatus::Ok, "Ünï"},         {deep + "\\long", ReadStatus::Ok, "long"},
        {dir.file("over-limit"), ReadStatus::TooLarge, ""},   {"NUL", ReadStatus::NotRegularFile, ""},
        {pipe.Path(), ReadStatus::NotRegularFile, ""},        {dir.str(), ReadStatus::NotRegularFile, ""},
        {dir.file("missing"), ReadStatus::Missing, ""},       {dir.file("missing\\deeper"), ReadStatus::Missing, ""},
        {dir.file("locked"), ReadStatus::Unreadable, ""},
    };
    const testsupport::Watchdog watchdog("reading pipes and devices");
    for (const auto& c : cases) {
        const FileSystem::WholeFile file = FileSystem::ReadWholeFile(c.path, kLimit);
        EXPECT_EQ(file.status, c.status) << c.path;
        EXPECT_EQ(file.bytes, c.bytes) << c.path;
    }
    // The handle must be closed before dir is destroyed, because Windows will not delete a file
    // that is held without delete sharing.
    CloseHandle(locked);
}

TEST(Drives, ListTheSystemDriveAsAFixedOne) {
    wchar_t system[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 3u);
    // The first three characters of a path like C:\Windows\system32 are the root C:\, the same
    // form that Drives gives. The check above ensures that there are that many.
    const std::string systemRoot = testsupport::Utf8(std::wstring(system, 3));
    const std::vector<FileSystem::Drive> drives = FileSystem::Drives();
    // The flag is needed because an empty list would pass the loop without a single check.
    bool found = false;
    for (const FileSystem::Drive& d : drives) {
        // The size is tested first, so the two index reads stay within the string.
        EXPECT_TRUE(d.root.size() == 3 && d.root[1] == ':' && d.root[2] == '\\') << d.root;
        if (d.root == systemRoot) {
            found = true;
            EXPECT_EQ(d.type, FileSystem::DriveType::Fixed) << d.root;
        }
    }
    EXPECT_TRUE(found) << "the drive of " << systemRoot << " is missing";
}

}  // namespace
