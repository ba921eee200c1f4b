// Type recognition of files made here byte by byte: the write accesses, the
// failure table, the MS-DOS image end, the ZIP tail scan, tar and UUE checks
// and the extension rule.

#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "archive/AwkMain.h"
#include "archive/DetectTestSupport.h"
#include "support/TestSupport.h"

namespace {

using namespace detecttest;
using namespace std::string_literals;
using testsupport::PathOf;
using testsupport::TempDir;
using testsupport::WriteFile;

// ---------------------------------------------------------------- writes

TEST(ArchiveFileWrite, StoresTheNameWithOurSeparatorsRecognisesAndEntersTheFolder) {
    // The relative names below are resolved against the process-wide current folder, so the test
    // moves into the temporary folder first. SetArchiveFile moves it again, into the folder of the
    // archive, which is why the second name needs no "rel/".
    TempDir tmp;
    WriteFile(tmp.file("rel/setup.rar"), "Rar!\x1A\x07\x00 data");
    ASSERT_TRUE(FileSystem::SetCurrentDir(tmp.str()));

    Probe c;
    c.SetArchiveFile("rel\\setup.rar");  // the foreign separator in POSIX style
    EXPECT_EQ(c.ArchiveFile(), "rel/setup.rar");
    EXPECT_EQ(c.ArcType(), atRAR);
    EXPECT_EQ(FileSystem::CurrentDir(), tmp.file("rel"));

    // No folder part: recognised against the current folder, which stays.
    c.SetArchiveFile("setup.rar");
    EXPECT_EQ(c.ArcType(), atRAR);
    EXPECT_EQ(FileSystem::CurrentDir(), tmp.file("rel"));
}

TEST(ArchiveFileWrite, WindowsStyleTurnsSlashesIntoBackslashes) {
    TempDir tmp;
    ASSERT_TRUE(FileSystem::SetCurrentDir(tmp.str()));
    Probe c;
    // The style is set before the name, because the separators are converted when the name is
    // stored. The converted name is kept even if no such file exists: the first call ends in
    // atFileError, yet ArchiveFile() returns the backslash form.
    c.Style = PathStyle::Windows;
    c.SetArchiveFile("C:/Games/setup.rar");
    EXPECT_EQ(c.ArchiveFile(), "C:\\Games\\setup.rar");
    EXPECT_EQ(c.ArcType(), atFileError) << "no such file";
    EXPECT_EQ(FileSystem::CurrentDir(), tmp.str()) << "no such folder, so the current one stays";

    // On POSIX a backslash is an ordinary character, so a folder and a file
    // with exactly these names can stand in for the Windows ones.
    std::filesystem::create_directory(tmp.file("C:\\Games"));
    WriteFile(tmp.file("C:\\Games\\setup.rar"), "Rar!\x1A\x07\x00"s);
    c.SetArchiveFile("C:/Games/setup.rar");
    EXPECT_EQ(c.ArcType(), atRAR);
    EXPECT_EQ(FileSystem::CurrentDir(), tmp.file("C:\\Games"));
}

TEST(ArchiveFileWrite, EmptyNameGivesNotAvailableAndTouchesNothing) {
    TempDir tmp;
    // The s suffix makes a std::string that keeps the final NUL, so 7 bytes are written, and
    // ArcSize must still be 7 at the end. As a plain C string the literal would stop at the NUL,
    // after 6 bytes.
    WriteFile(tmp.file("a.rar"), "Rar!\x1A\x07\x00"s);
    Probe c;
    c.SetArchiveFile(tmp.file("a.rar"));
    ASSERT_EQ(c.ArcType(), atRAR);
    const std::string cwd = FileSystem::CurrentDir();
    // A marker value. Recognition of a file that opens sets the offset, to 1 for this one, so 99
    // surviving the empty name shows that the old file was not looked at again. Only the type
    // changes, to atNA.
    c.ArcOffset = 99;
    c.SetArchiveFile("");
    EXPECT_EQ(c.ArcType(), atNA);
    EXPECT_EQ(c.ArcOffset, 99) << "no recognition ran";
    EXPECT_EQ(c.ArcSize, 7);
    EXPECT_EQ(FileSystem::CurrentDir(), cwd);
}

// Writing the type acts as a request to recognise again. The value passed in is deliberately a
// wrong one each time, so a setter that merely stored it would fail. The second half changes the
// content under an unchanged name, which shows that the bytes are read afresh rather than
// remembered.
TEST(ArcTypeWrite, IgnoresTheValueAndRecognisesTheCurrentFileAgain) {
    TempDir tmp;
    const std::string path = tmp.file("a.bin");
    WriteFile(path, "Rar!\x1A\x07\x00");
    Probe c;
    c.SetArcType(atZIP);
    EXPECT_EQ(c.ArcType(), atNA) << "no file named";
    c.SetArchiveFile(path);
    c.SetArcType(atZIP);
    EXPECT_EQ(c.ArcType(), atRAR);
    // The signature takes 4 bytes and the text after it 10, which gives the size of 14 expected
    // below.
    WriteFile(path, "PK\x03\x04 now a zip");
    c.SetArcType(atRAR);
    EXPECT_EQ(c.ArcType(), atZIP);
    EXPECT_EQ(c.ArcSize, 14);
}

// ---------------------------------------------------------------- failure table

TEST(Recognise, FailureTable) {
    TempDir tmp;
    std::filesystem::create_directory(PathOf(tmp.file("folder.rar")));
    // Windows keeps its pipes apart from folders: there the row reads \\.\pipe\….
    const testsupport::PipeNobodyWrites pipe(tmp.file("pipe.rar"));
    ASSERT_TRUE(pipe.Made());
    // The rows separate two kinds of failure. If the name cannot be opened as a file, offset and
    // size keep their earlier values. If it opens but holds fewer than 6 bytes, the type is also
    // atFileError, but offset 1 and the real size are already set. From 6 bytes on, a file without
    // a known signature is atUnknown, not an error.
    const struct {
        const char* what;
        const char* name;
        const char* bytes;  // nullptr: no file is written
        std::size_t length;
        TArcType type;
        std::int32_t offset, size;  // -7: left as it was
    } cases[] = {
        {"missing file", "missing.rar", nullptr, 0, atFileError, -7, -7},
        {"a folder", "folder.rar", nullptr, 0, atFileError, -7, -7},
        {"a named pipe, which nobody writes", "pipe.rar", nullptr, 0, atFileError, -7, -7},
        {"empty file", "empty.rar", "", 0, atFileError, 1, 0},
        {"5 bytes", "five.rar", "Rar!\x1A", 5, atFileError, 1, 5},
        {"6 bytes of RAR", "six.rar", "Rar!\x1A\x07", 6, atRAR, 1, 6},
        {"6 bytes, no signature", "six.dat", "abcdef", 6, atUnknown, 1, 6},
    };
    for (const auto& c : cases) {
        // The pipe gives its own path, since it need not lie in the temporary folder. The other
        // rows are ordinary names inside it.
        const std::string path = std::string(c.name) == "pipe.rar" ? pipe.Path() : tmp.file(c.name);
        if (c.bytes) WriteFile(path, std::string(c.bytes, c.length));
        // Counted after the test file has been written and just before recognition, so a
        // difference afterwards can come only from a descriptor that Recognise left open.
        const std::size_t fds = OpenDescriptors();
        const Recognised r = Recognise(path);
        EXPECT_EQ(r.type, c.type) << c.what;
        EXPECT_EQ(r.offset, c.offset) << c.what;
        EXPECT_EQ(r.size, c.size) << c.what;
        EXPECT_EQ(OpenDescriptors(), fds) << c.what << ": the file must be closed";
    }
}

// Signatures at the very start of a file. Offsets count from 1, so a match on the first byte gives
// 1. How much must match differs by type: "Ra" is enough for RAR, while "PK" without 03 04 is not
// enough for ZIP. The B7 DF row expects 7717 from a 7-byte file, so that offset is a fixed value
// belonging to the signature and not a position that was found.
TEST(Recognise, PlainFileStarts) {
    TempDir tmp;
    const struct {
        std::string bytes;
        TArcType type;
        std::int32_t offset;
    } cases[] = {
        {"PK\x03\x04rest", atZIP, 1},
        {"PKG4rest", atUnknown, 1},
        {"Ra whatever", atRAR, 1},
        {std::string("\x1F\x9D\x90\0\0\0", 6), atGZip, 1},
        {std::string("\xB7\xDF\0\0\0\0\0", 7), atArcExe, 7717},
        {std::string("MSCF\0\0\0\0", 8), atCAB, 1},
        {"RE~^\x1A\x07more", atRAR, 1},
    };
    for (const auto& c : cases) {
        WriteFile(tmp.file("x.bin"), c.bytes);
        const Recognised r = Recognise(tmp.file("x.bin"));
        EXPECT_EQ(r.type, c.type) << c.bytes;
        EXPECT_EQ(r.offset, c.offset) << c.bytes;
    }
}

// A stored ZIP entry appended to prefix, its offsets counted from the start
// of the whole file, as a self-extractor's archive is.
std::string AppendZip(std::string prefix, const std::string& comment, std::size_t trailing = 0) {
    // All offsets in the archive include the prefix. With a 700-byte prefix the local header is at
    // 700; it takes 30 + 5 + 5 = 40 bytes with name and data, so the central directory is at 740.
    // That takes 46 + 5 = 51 bytes, so the end record is at 791, and the file has 813 bytes if
    // there is no comment and nothing trails.
    const auto local = static_cast<std::uint32_t>(prefix.size());
    // The checksum and both sizes written into the headers belong to exactly this text, and the
    // name length 5 to "a.txt". Change them together.
    const std::string data = "hello";
    std::string zip = Le32(0x04034B50) + Le16(10) + Le16(0) + Le16(0) + Le32(0) + Le32(0x3610A686) + Le32(5) + Le32(5) +
                      Le16(5) + Le16(0) + "a.txt" + data;
    const auto central = static_cast<std::uint32_t>(local + zip.size());
    std::string cd = Le32(0x02014B50) + Le16(20) + Le16(10) + Le16(0) + Le16(0) + Le32(0) + Le32(0x3610A686) + Le32(5) +
                     Le32(5) + Le16(5) + Le16(0) + Le16(0) + Le16(0) + Le16(0) + Le32(0) + Le32(local) + "a.txt";
    std::string end = Le32(0x06054B50) + Le16(0) + Le16(0) + Le16(1) + Le16(1) +
                      Le32(static_cast<std::uint32_t>(cd.size())) + Le32(central) +
                      Le16(static_cast<unsigned>(comment.size())) + comment;
    // The trailing zero bytes lie outside the archive: the comment length in the end record does
    // not count them, unlike the comment itself.
    return prefix + zip + cd + end + std::string(trailing, '\0');
}

TEST(Recognise, FilesOfMoreThan2GiB) {
    TempDir tmp;
    // Sparse: they take no room on disk.
    const std::uintmax_t huge = std::uintmax_t{5} << 30;
    const std::string rar = tmp.file("huge.rar");
    WriteFile(rar, "Rar!\x1A\x07\x00"s);
    std::filesystem::resize_file(PathOf(rar), huge);
    const Recognised r = Recognise(rar);
    EXPECT_EQ(r.type, atRAR);
    // The size saturates. Cutting 5 GiB down to its low 32 bits would give 1 GiB, a believable but
    // wrong value, and this check would catch it.
    EXPECT_EQ(r.size, INT32_MAX) << "the size field keeps what fits";

    // A ZIP whose end record ends the 5 GiB file, its central directory near
    // the start: the tail is read at the real end, not at the cut size.
    const std::string zip = AppendZip(Mz(0, 0, 700), "");
    const std::string exe = tmp.file("huge.exe");
    // With no comment the end record is exactly the last 22 bytes. The rest is written first, the
    // file is stretched to 22 bytes short of 5 GiB, and the record is then appended, so it ends
    // the file while the offsets inside it still point near the start.
    WriteFile(exe, zip.substr(0, zip.size() - 22));
    std::filesystem::resize_file(PathOf(exe), huge - 22);
    std::ofstream(PathOf(exe), std::ios::binary | std::ios::app) << zip.substr(zip.size() - 22);
    const Recognised e = Recognise(exe);
    EXPECT_EQ(e.type, atZipExe);
    EXPECT_EQ(e.offset, 700);
    EXPECT_EQ(e.size, INT32_MAX);
}

// ---------------------------------------------------------------- MS-DOS image end

TEST(Recognise, EndOfTheMsDosImage) {
    TempDir tmp;
    const std::string ra = "Ra\x01\x02";  // RAR by the table, yet no marker block for the scan
    // The image end is e = (pages - 1) * 512 + lastPage, counted from 0. For 3 pages and 100 bytes
    // that is 2 * 512 + 100 = 1124, and the offset reported is e + 1 = 1125. A last page of 0 adds
    // nothing, giving 1024, and a page count of 0 gives 600 - 512 = 88, or -412 for 100 bytes. ARJ
    // may also start two bytes further on, at offset e + 3 = 1127, and that place is preferred if
    // both match. CAB and ARC 1A 1E do get an offset here, but their type is atNA.
    const struct {
        const char* what;
        unsigned lastPage, pages;
        std::size_t at;
        std::string bytes;
        TArcType type;
        std::int32_t offset;
    } cases[] = {
        {"3 pages, 100 bytes: e = 1124", 100, 3, 1124, ra, atRarExe, 1125},
        {"60 EA at e", 100, 3, 1124, std::string("\x60\xEA\x00\x00", 4), atArjExe, 1125},
        {"60 EA at e + 2", 100, 3, 1124, std::string("xx\x60\xEA\x00\x00", 6), atArjExe, 1127},
        {"60 EA at e and e + 2", 100, 3, 1124, std::string("\x60\xEA\x60\xEA", 4), atArjExe, 1127},
        {"60 EA at e + 2 wins over RAR at e", 100, 3, 1124, "Ra\x60\xEA", atArjExe, 1127},
        {"bytes in last page 0 is no full page", 0, 3, 1024, ra, atRarExe, 1025},
        {"... so nothing is found a page further", 0, 3, 1536, ra, atUnknown, 1537},
        {"page count 0: e = last - 512", 600, 0, 88, ra, atRarExe, 89},
        {"page count 0, e negative", 100, 0, 1124, ra, atUnknown, 1},
        {"CAB inside an executable", 100, 3, 1124, "MSCF", atNA, 1125},
        {"ARC 1A 1E inside an executable", 100, 3, 1124, std::string("\x1A\x1E\0\0", 4), atNA, 1125},
        {"B7 92 after the image", 100, 3, 1124, std::string("\xB7\x92\0\0", 4), atArcExe, 7717},
        {"LHA after the image", 100, 3, 1124, "\x20\x00-lh5-"s, atLhaExe, 1125},
    };
    for (const auto& c : cases) {
        std::string file = Mz(c.lastPage, c.pages, 2000);
        Put(file, c.at, c.bytes);
        WriteFile(tmp.file("x.exe"), file);
        const Recognised r = Recognise(tmp.file("x.exe"));
        EXPECT_EQ(r.type, c.type) << c.what;
        // Rows that find nothing make no promise about the offset, so their last column is a mere
        // filler.
        if (c.type != atUnknown) {
            EXPECT_EQ(r.offset, c.offset) << c.what;
        }
    }
}

TEST(Recognise, MsDosImageEndOutsideTheFileFindsNothing) {
    TempDir tmp;
    // e = 1124: a file of exactly that size, and one that ends inside the signature.
    for (const std::size_t size : {std::size_t{1124}, std::size_t{1126}}) {
        // The first size leaves no byte at e, the second just the two letters "Ra". In a longer
        // file the same two letters at e are enough for atRarExe, as the table above shows, so
        // here it is the end of the file that decides.
        std::string file = Mz(100, 3, size);
        Put(file, 1124, std::string("Ra", size - 1124));
        file.resize(size);
        WriteFile(tmp.file("x.exe"), file);
        EXPECT_EQ(Recognise(tmp.file("x.exe")).type, atUnknown) << size;
    }
}

// ---------------------------------------------------------------- ZIP tail scan

TEST(Recognise, ZipTailScan) {
    TempDir tmp;
    const std::string stub = Mz(0, 0, 700);  // e < 0: the image-end step finds nothing
    // What counts is how far before the end of the file the end record starts. At 22 bytes it is
    // found, and at 21, with its last byte cut off, as well. A one-byte comment moves it to 23 and
    // it is missed, as it is with a longer comment or padding. The offset expected for atZipExe is
    // 700, the stub's length: it counts from 0, unlike the offsets from 1 in the image-end table.
    const struct {
        const char* what;
        std::string file;
        TArcType type;
        std::int32_t offset;
    } cases[] = {
        {"end record ends the file", AppendZip(stub, ""), atZipExe, 700},
        {"one-byte comment", AppendZip(stub, "x"), atUnknown, 0},
        {"long comment", AppendZip(stub, std::string(40, 'c')), atUnknown, 0},
        {"padding after the end record", AppendZip(stub, "", 9), atUnknown, 0},
        // The end record one byte early: seen at tail position 2, read short.
        {"end record one byte before the end", AppendZip(stub, "").substr(0, AppendZip(stub, "").size() - 1), atZipExe,
         700},
        {"central directory offset pointing elsewhere",
         [&] {
             std::string f = AppendZip(stub, "");
             // The last 6 bytes of the end record are the 4-byte central directory offset and the
             // 2-byte comment length, so this overwrites just the offset. Byte 3 lies inside the
             // stub, where no central directory entry starts, so finding the end record alone must
             // not be enough.
             Put(f, f.size() - 6, Le32(3));
             return f;
         }(),
         atUnknown, 0},
        {"central directory offset past the end",
         [&] {
             std::string f = AppendZip(stub, "");
             // This offset lies far beyond the file and would be negative as a signed 32-bit
             // number. It must lead to atUnknown, not to a failed seek or read that escapes as an
             // error.
             Put(f, f.size() - 6, Le32(0xFFFFFFF0u));
             return f;
         }(),
         atUnknown, 0},
    };
    for (const auto& c : cases) {
        WriteFile(tmp.file("x.exe"), c.file);
        const Recognised r = Recognise(tmp.file("x.exe"));
        EXPECT_EQ(r.type, c.type) << c.what;
        if (c.type == atZipExe) {
            EXPECT_EQ(r.offset, c.offset) << c.what;
        }
    }
}

TEST(Recognise, SmallExecutableGetsNoTailScan) {
    TempDir tmp;
    // 22 bytes: "MZ" and an end record that would match at tail position 1
    // of a 23-byte file.
    std::string file = "MZ" + Le32(0x06054B50) + std::string(16, '\0');
    WriteFile(tmp.file("x.exe"), file);
    EXPECT_EQ(Recognise(tmp.file("x.exe")).type, atUnknown);
}

// ---------------------------------------------------------------- tar

// A tar header block; its checksum is written by format (printf style),
// followed by tail, and padded to 8 bytes with zero bytes.
std::string TarBlock(const std::string& name, char type, const char* format, const std::string& tail) {
    std::string b(512, '\0');
    Put(b, 0, name);
    Put(b, 100, std::string("0000644\0", 8));
    Put(b, 108, std::string("0000000\0", 8));
    Put(b, 116, std::string("0000000\0", 8));
    Put(b, 124, std::string("00000000005\0", 12));
    Put(b, 136, std::string("14000000000\0", 12));
    b[156] = type;
    // The literal is split because "\000" would be read as one octal escape, which would swallow
    // the two digits. Joined like this it is "ustar", a NUL and "00", 8 bytes in all.
    Put(b, 257,
        std::string("ustar\0"
                    "00",
                    8));
    unsigned sum = 0;
    // By the tar rule the 8 bytes of the checksum field, 148 to 155, count as blanks while the sum
    // is taken. They add 8 * 32 = 256, which is also the sum of a header that is entirely zero.
    // The other bytes are added as unsigned values.
    for (std::size_t i = 0; i < 512; ++i) sum += i >= 148 && i < 156 ? 32u : static_cast<unsigned char>(b[i]);
    char field[16] = {};
    std::snprintf(field, sizeof field, format, sum);
    std::string checksum = field + tail;
    // Brings the field to exactly 8 bytes whatever the format produced: "%06o" with no tail gets
    // two NUL bytes, while "%07o" with a blank already fills it.
    checksum.resize(8, '\0');
    Put(b, 148, checksum);
    return b;
}

TEST(Recognise, TarCheck) {
    TempDir tmp;
    const std::string data = "hello" + std::string(507, '\0');
    const std::string good = TarBlock("a.txt", '0', "%06o", "");
    std::string broken = good;
    // The name's first letter goes from 'a' to 'b', so the real sum is one higher than the stored
    // one. Everything else still looks like a tar header, which leaves the checksum as the sole
    // reason to refuse it.
    broken[0] = 'b';
    // A type 'V' block is not accepted by itself: the header in the next 512-byte block must pass
    // too, and the offset then points there, 512 + 1 = 513. In the files cut to 300 bytes, the
    // lost part of the header held nothing but zero bytes, so counting it as zero gives the same
    // sum.
    const struct {
        const char* what;
        const char* name;
        std::string file;
        TArcType type;
        std::int32_t offset;
    } cases[] = {
        {"six digits, NUL, blank", "x.tar", TarBlock("a.txt", '0', "%06o", "\0 "s) + data, atTAR, 1},
        {"padded with NUL bytes", "x.tar", good + data, atTAR, 1},
        {"padded with blanks", "x.tar", TarBlock("a.txt", '0', "%07o", " ") + data, atTAR, 1},
        {"leading blanks", "x.tar", TarBlock("a.txt", '0', "  %05o", " ") + data, atTAR, 1},
        {"wrong checksum", "x.tar", broken + data, atUnknown, 1},
        {"all zero header (Stored 0, Sum 256)", "x.tar", std::string(1024, '\0'), atUnknown, 1},
        {"volume header, then a good header", "x.tar", TarBlock("LABEL", 'V', "%06o", "") + good + data, atTAR, 513},
        {"volume header, then zeros", "x.tar", TarBlock("LABEL", 'V', "%06o", "") + std::string(1024, '\0'), atUnknown,
         1},
        {"volume header cut short: the rest counts as zero", "x.tar",
         TarBlock("LABEL", 'V', "%06o", "") + good.substr(0, 300), atTAR, 513},
        {"one short block", "x.tar", good.substr(0, 300), atTAR, 1},
        {"200 bytes is too small", "x.tar", good.substr(0, 200), atUnknown, 1},
        {"not asked for by the extension", "x.dat", good + data, atUnknown, 1},
        {"upper case extension", "X.TAR", good + data, atTAR, 1},
    };
    for (const auto& c : cases) {
        WriteFile(tmp.file(c.name), c.file);
        const Recognised r = Recognise(tmp.file(c.name));
        EXPECT_EQ(r.type, c.type) << c.what;
        EXPECT_EQ(r.offset, c.offset) << c.what;
        std::filesystem::remove(tmp.file(c.name));
    }
}

TEST(Recognise, TarArchivesMadeByTar) {
    TempDir tmp;
    WriteFile(tmp.file("in/a.txt"), std::string(3000, 'a'));
    // Checks the handmade blocks against the real program. With GNU tar, -V writes a volume header
    // block before the first member, hence the offset 513 for the labelled archive. The test needs
    // a tar on the path that knows this option.
    ASSERT_EQ(testsupport::Run("cd '" + tmp.str() +
                               "' && tar cf plain.tar -C in a.txt && tar cf labelled.tar -V "
                               "LABEL -C in a.txt && tar cf plain.t -C in a.txt"),
              0);
    EXPECT_EQ(Recognise(tmp.file("plain.tar")).type, atTAR);
    EXPECT_EQ(Recognise(tmp.file("plain.t")).type, atTAR);
    const Recognised labelled = Recognise(tmp.file("labelled.tar"));
    EXPECT_EQ(labelled.type, atTAR);
    EXPECT_EQ(labelled.offset, 513);
}

// ---------------------------------------------------------------- UUE

TEST(Recognise, TextCheckFindsBeginAtALineStartInTheFirst800Bytes) {
    TempDir tmp;
    // Builds text with a line feed at every 61st byte and puts word at pos. The byte before pos
    // becomes a line feed, so word starts a line; at pos 0 the start of the file serves instead.
    const auto at = [](std::size_t pos, const std::string& word, std::size_t size = 1200) {
        std::string s(size, 'x');
        for (std::size_t i = 60; i < size; i += 61) s[i] = '\n';  // ordinary lines
        if (pos > 0) s[pos - 1] = '\n';
        Put(s, pos, word);
        return s;
    };
    // The five letters must lie wholly within the first 800 bytes: 795 + 5 = 800 fits, 796 + 5 =
    // 801 does not. What follows them is not looked at, so "begin-base64" passes too. The row with
    // a leading blank puts "begin" at 301, after the blank and not after a line feed.
    const struct {
        const char* what;
        std::string file;
        TArcType type;
    } cases[] = {
        {"begin at 0", at(0, "begin 644 a.txt\n"), atUUE},
        {"after a line feed", at(300, "begin 644 a.txt\n"), atUUE},
        {"after CR LF", at(300, "begin 644 a.txt\r\n"), atUUE},
        {"at 795, the last place it fits", at(795, "begin"), atUUE},
        {"at 796, past the window", at(796, "begin"), atUnknown},
        {"capital B", at(300, "Begin 644 a.txt\n"), atUnknown},
        {"a longer word", at(300, "begin-base64 644 a.txt\n"), atUUE},
        {"not at a line start", at(300, " begin 644 a.txt\n"), atUnknown},
        {"a short file holding it at its very end", at(295, "begin", 300), atUUE},
        {"200 bytes is too small", at(0, "begin 644 a.txt\n", 200), atUnknown},
    };
    for (const auto& c : cases) {
        WriteFile(tmp.file("x.uue"), c.file);
        const Recognised r = Recognise(tmp.file("x.uue"));
        EXPECT_EQ(r.type, c.type) << c.what;
        if (c.type == atUUE) {
            EXPECT_EQ(r.offset, 1) << c.what;
        }
    }
}

// ---------------------------------------------------------------- extensions

TEST(Recognise, ExtensionChoosesTheCheckAsAPrefixOfAListEntry) {
    TempDir tmp;
    // Passes both checks: a good tar header whose name begins with "begin".
    const std::string both = TarBlock("begin.txt", '0', "%06o", "") + "hello" + std::string(507, '\0');
    // Since the content satisfies both checks, the result shows which one the extension picked. It
    // may be shortened, as in "x.t" or "x.u", and case does not matter, but it must not be longer
    // than the entry, so "uuencoded" fails. A dot with nothing after it counts as the start of an
    // entry and gives UUE, whereas a name without a dot gets neither check. A dot in the folder
    // part does not count.
    const struct {
        const char* name;
        TArcType type;
    } cases[] = {
        {"x.tar", atTAR},         {"x.t", atTAR},       {"x.Ta", atTAR},     {"x.uue", atUUE},
        {"x.u", atUUE},           {"x.e", atUUE},       {"x.enc", atUUE},    {"x.x", atUUE},
        {"x.XXE", atUUE},         {"x.", atUUE},        {"x.gz", atUnknown}, {"x.z", atUnknown},
        {"x.r", atUnknown},       {"x.dat", atUnknown}, {"x", atUnknown},    {"x.uuencoded", atUnknown},
        {"dir.tar/x", atUnknown},
    };
    for (const auto& c : cases) {
        WriteFile(tmp.file(c.name), both);
        EXPECT_EQ(Recognise(tmp.file(c.name)).type, c.type) << c.name;
    }
}

// ---------------------------------------------------------------- bad input

TEST(RecogniseBadInput, TruncatedHeadersNeverCrashAndAlwaysClose) {
    TempDir tmp;
    std::vector<std::string> files;
    const std::string zipExe = AppendZip(Mz(0, 0, 700), "");
    const std::string tar = TarBlock("LABEL", 'V', "%06o", "") + TarBlock("a", '0', "%06o", "");
    // Three cuts per step: the last 0 to 64 bytes of the executable, its first 700 to 764 bytes,
    // which end within the archive behind the stub, and the first 0 to 1024 bytes of the tar
    // blocks in steps of 16.
    for (std::size_t cut = 0; cut <= 64; ++cut) {
        files.push_back(zipExe.substr(zipExe.size() - std::min(zipExe.size(), cut)));  // tails
        files.push_back(zipExe.substr(0, cut + 700));
        files.push_back(tar.substr(0, cut * 16));
    }
    for (const std::string& f : files) {
        for (const char* name : {"x.exe", "x.tar", "x.uue"}) {
            WriteFile(tmp.file(name), f);
            const std::size_t fds = OpenDescriptors();
            const Recognised r = Recognise(tmp.file(name));
            // Whatever the content and extension, the size alone decides about atFileError: below
            // 6 bytes it must be reported, from 6 bytes on it must not.
            EXPECT_TRUE(f.size() < 6 ? r.type == atFileError : r.type != atFileError) << f.size();
            EXPECT_EQ(OpenDescriptors(), fds);
        }
    }
}

TEST(RecogniseBadInput, UnreadableFileIsAFileError) {
#ifdef _WIN32
    GTEST_SKIP() << "made unreadable through POSIX modes and a second user; Windows has neither here";
#else
    TempDir tmp;
    const std::string path = tmp.file("locked.rar");
    WriteFile(path, "Rar!\x1A\x07\x00");
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    // The child below runs as another user and needs to pass through this folder. Otherwise the
    // refusal could come from the folder, and the file's own mode would not be tested.
    ASSERT_EQ(chmod(tmp.str().c_str(), 0755), 0);
    if (!testsupport::IsRoot()) {
        EXPECT_EQ(Recognise(path).type, atFileError);
        return;
    }
    // Root reads everything: look at it as an ordinary user in a child process.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is changed first, because after setuid the process has no right left to change
        // it. The child leaves through _exit, so it runs neither the test framework's exit code
        // nor the destructor of tmp, which belongs to the parent.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
        // The type travels back as the exit status, which carries 8 bits, so the types must fit
        // into them and must not use 100, the sign for a failed change of user.
        _exit(static_cast<int>(Recognise(path).type));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "cannot become an unprivileged user to show refused access";
    EXPECT_EQ(WEXITSTATUS(status), atFileError);
#endif
}

TEST(RecogniseBadInput, ReadErrorIsPassedOnAfterClosing) {
    // A kernel attribute file: it reports 4096 bytes and every read fails.
    const std::string path = "/sys/devices/system/cpu/power/autosuspend_delay_ms";
    FileSystem::File probe;
    char byte = 0;
    // The test makes sense only if the file opens and its first read fails. A system without this
    // file, or one where the read succeeds, skips it.
    if (!probe.Open(path) || probe.Read(&byte, 1).has_value())
        GTEST_SKIP() << "no file here whose reads fail (" << path << ")";
    probe.Close();

    Probe c;
    const std::size_t fds = OpenDescriptors();
    // A failing read is not turned into atFileError but leaves SetArchiveFile as an exception. The
    // size was stored before the start block was read, so 4096 remains in ArcSize.
    EXPECT_THROW(c.SetArchiveFile(path), std::system_error);
    EXPECT_EQ(c.ArcType(), atNA) << "the start block could not be read";
    EXPECT_EQ(c.ArcSize, 4096);
    EXPECT_EQ(OpenDescriptors(), fds);
}

TEST(RecogniseBadInput, FileThatShrinksOrVanishesMeanwhile) {
    TempDir tmp;
    const std::string path = tmp.file("moving.exe");
    // The image end, 1124, falls inside the 5000-byte stub, where no signature stands, so the
    // complete file is recognised through its ZIP tail.
    const std::string full = AppendZip(Mz(100, 3, 5000), "");
    WriteFile(path, full);
    // Counted before the mover starts: its own writes open files.
    const std::size_t fds = OpenDescriptors();
    std::atomic<bool> stop{false};
    // Cuts, removes and rewrites the file while recognition runs on it.
    std::thread mover([&] {
        // With an error code the file calls report failure instead of throwing. An exception
        // leaving the thread function would end the whole test program.
        std::error_code ignored;
        for (unsigned i = 0; !stop; ++i) {
            switch (i % 4) {
                case 0:
                    // The new length is below 5000, so a cut removes the whole archive and part of
                    // the stub.
                    std::filesystem::resize_file(PathOf(path), i % 5000, ignored);
                    break;
                case 1:
                    std::filesystem::remove(PathOf(path), ignored);
                    break;
                default:
                    // Windows refuses to replace a file that is open.
                    WriteFile(path + ".new", full);
                    std::filesystem::rename(PathOf(path + ".new"), PathOf(path), ignored);
                    break;
            }
        }
    });
    for (int i = 0; i < 3000; ++i) {
        const TArcType t = Recognise(path).type;
        // The three states of the file allow three answers: atFileError if it is gone or under 6
        // bytes, atUnknown if it is cut, atZipExe if it is whole. A change between two reads must
        // end in one of these too, and not in an exception.
        EXPECT_TRUE(t == atFileError || t == atUnknown || t == atZipExe) << ArcTypeNames[t];
    }
    // The flag comes before the join, or the join would wait forever. Descriptors are compared
    // after it, when the mover can no longer have a file of its own open.
    stop = true;
    mover.join();
    EXPECT_EQ(OpenDescriptors(), fds);
}

}  // namespace
