// The hand-made archives of the security tests are only worth something if
// the real UnRAR reads them as written; these cases show that it does.

#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "archive/UnRAR.h"
#include "support/Rar5Writer.h"
#include "support/RarFixtures.h"
#include "support/TestSupport.h"

namespace {

using rar5::Entry;
using rar5::Kind;
using rarfixtures::Quote;

#ifndef _WIN32
// What a finished command leaves behind. The status stays -1 unless the command ran and exited by
// itself, so -1 is never mistaken for an exit code, which lies between 0 and 255.
struct Output {
    int status = -1;
    std::string text;
};

// Runs the command through the shell and gathers everything it prints. The text is pasted into a
// shell line as it is, so callers must quote the paths in it, as the use of Quote below does.
Output Capture(const std::string& command) {
    Output out;
    FILE* pipe = popen(("LC_ALL=C.UTF-8 " + command + " 2>&1").c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    // Reading goes on to the end of the output before pclose waits for the command; otherwise a
    // command with much to say could be cut off by the closing pipe. append takes the count, so
    // NUL bytes survive.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.text.append(buffer, n);
    const int status = pclose(pipe);
    // A command ended by a signal has no exit code and is reported as -1, which a check for 0
    // fails just like an ordinary error.
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}
#endif

// The writer is checked against the Linux unrar's own extraction, into a
// tree that only Linux shows as it is: under Wine the host's unrar writes
// names with '\' and host links, which Windows cannot show as they are. The
// same archives reach unrar.dll in HeaderFieldsReachTheLibraryAsWritten.
[[maybe_unused]] constexpr const char* kLinuxTreeOnly =
    "checked by the Linux unrar's extraction into a Linux tree, which Windows cannot show as it is";

// What the UnRAR library reports of one entry's header: the fields the
// extractor decides on.
struct Fields {
    // The order of these members matters: the cases below fill them by position and leave the tail
    // to the defaults. {1, HOST_UNIX, 0100444} thus also expects no redirection, an empty target
    // and no folder flag.
    std::uint64_t size = 0;
    unsigned host = 0;
    unsigned attributes = 0;
    unsigned redirType = REDIR_NONE;
    std::string redirName{};
    bool dirTarget = false;
    // Compares member by member, so a field added here is checked at once, while the printer below
    // has to be extended by hand.
    bool operator==(const Fields&) const = default;
};

// Lets a failed comparison show readable values. Attributes are printed in octal to read as Unix
// modes, then the stream goes back to decimal for the redirection type. A 2000-character target is
// cut to 60 characters with its full length added.
std::ostream& operator<<(std::ostream& out, const Fields& f) {
    return out << "{size " << f.size << ", host " << f.host << ", attributes 0" << std::oct << f.attributes << std::dec
               << ", redirection " << f.redirType << " '" << f.redirName.substr(0, 60)
               << (f.redirName.size() > 60 ? "...' (" + std::to_string(f.redirName.size()) + " chars)" : "'")
               << (f.dirTarget ? ", to a folder" : "") << "}";
}

// Every entry's name and fields, listed through the library.
std::map<std::string, Fields> ListThroughLibrary(const std::string& archive) {
    std::map<std::string, Fields> listed;
    const TUnRARFunctions& fn = UnRARFunctions();
    if (!UnRARLoaded() || !fn.RARReadHeaderEx) {
        // ASSERT macros need a function returning void, so failures are recorded this way and an
        // empty map goes back.
        ADD_FAILURE() << "the UnRAR library is not loaded";
        return listed;
    }
    // ArcName takes a pointer to writable characters, hence a copy of the const argument.
    std::string name = archive;
    RAROpenArchiveData open{};
    open.ArcName = name.data();
    open.OpenMode = RAR_OM_LIST;
    void* handle = fn.RAROpenArchive(&open);
    if (!handle || open.OpenResult != ERAR_SUCCESS) {
        ADD_FAILURE() << "the library cannot open " << archive << ": " << open.OpenResult;
        return listed;
    }
    auto header = std::make_unique<RARHeaderDataEx>();
    // Room for more than the library ever hands out, so nothing is cut here.
    std::vector<wchar_t> redirName(8192);
    for (;;) {
        *header = {};
        // Clearing the header has also wiped the buffer pointer and its size, so both are set
        // again on each round. The size counts wide characters, not bytes.
        header->RedirName = redirName.data();
        header->RedirNameSize = static_cast<unsigned>(redirName.size());
        const int read = fn.RARReadHeaderEx(handle, header.get());
        if (read != ERAR_SUCCESS) {
            // The end of the archive is the one expected way out. Another code fails the test, but
            // the handle is still closed and the entries read so far are returned.
            EXPECT_EQ(read, ERAR_END_ARCHIVE) << "header not read after " << listed.size() << " entries";
            break;
        }
        // Entries are keyed by name, so names within one archive must differ: a repeated one would
        // land in the same record and have its target appended to the earlier one.
        Fields& f = listed[header->FileName];
        // The high half is widened before the shift, which would not fit in 32 bits. Two halves of
        // 0x7fffffff give 0x7fffffff7fffffff, the value expected for an unknown size.
        f.size = (std::uint64_t{header->UnpSizeHigh} << 32) | header->UnpSize;
        f.host = header->HostOS;
        f.attributes = header->FileAttr;
        f.redirType = header->RedirType;
        // The targets used here are ASCII.
        for (const wchar_t* c = header->RedirName; *c; ++c) f.redirName += static_cast<char>(*c);
        f.dirTarget = header->DirTarget != 0;
        // Skipping the data moves the library on to the next header; nothing is written, so no
        // destination is given.
        fn.RARProcessFile(handle, RAR_SKIP, nullptr, nullptr);
    }
    fn.RARCloseArchive(handle);
    return listed;
}

// Builds a relative path of exactly the given length. Each folder carries the length reached
// before it, which keeps the names distinct: "missing-folder-0/" has 17 characters, so
// "missing-folder-17/" follows.
std::string Target(std::size_t length) {
    // Folder after folder, none of which exist, so nothing may shorten it.
    std::string target;
    while (target.size() < length) target += "missing-folder-" + std::to_string(target.size()) + "/";
    // The last folder usually overshoots the length and is cut here.
    target.resize(length);
    return target;
}

TEST(Rar5Writer, FilesAndFoldersExtractByteForByte) {
#ifdef _WIN32
    GTEST_SKIP() << kLinuxTreeOnly;
#else
    testsupport::TempDir dir;
    const std::string archive = dir.file("files.rar");
    // The explicit length is needed because the first byte is NUL, where a plain literal would
    // end. The line-end and control bytes would show any text conversion.
    const std::string binary("\0\x01\xff\r\n\x1a tail", 11);
    rar5::Write(archive, {
                             {.kind = Kind::Folder, .name = "docs"},
                             {.name = "docs/readme.txt", .data = binary, .mtime = 1000000000},
                             {.name = " leading blank", .data = "lead"},
                             {.name = "trailing blank ", .data = "trail"},
                             {.name = "back\\slash", .data = "back"},
                             {.name = "empty"},
                         });

    // Tests the checksums without writing files, so a bad header is told apart from a failed
    // extraction; -p- keeps unrar from asking for a password.
    const Output test = Capture("unrar t -p- " + Quote(archive));
    EXPECT_EQ(test.status, 0) << "header or data checksums rejected:\n" << test.text;

    const std::string dest = dir.file("out");
    ASSERT_EQ(rarfixtures::UnrarX(archive, dest), 0);
    const rarfixtures::Tree expected = {
        {"docs/readme.txt", binary},
        {" leading blank", "lead"},
        {"trailing blank ", "trail"},
        {"back\\slash", "back"},
        {"empty", ""},
    };
    EXPECT_EQ(rarfixtures::ReadTree(dest), expected);
    // The tree compared above has no row for the folder, so it is looked up in the full listing,
    // where folder names end in '/'.
    const auto all = rarfixtures::ListAll(dest);
    EXPECT_NE(std::find(all.begin(), all.end(), "docs/"), all.end()) << "the folder entry made no folder";

    struct stat st {};
    ASSERT_EQ(stat((dest + "/docs/readme.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1000000000) << "the 32-bit time field was not taken as the modification time";
#endif
}

TEST(Rar5Writer, LinksAndCopiesAreMadeFromEarlierEntries) {
#ifdef _WIN32
    GTEST_SKIP() << kLinuxTreeOnly;
#else
    testsupport::TempDir dir;
    const std::string archive = dir.file("links.rar");
    // The file comes first because the hard link and the copy take their content from it. The
    // nested symlink needs "../../" since its target is read from deep/er.
    rar5::Write(archive, {
                             {.name = "a.txt", .data = "original"},
                             {.kind = Kind::UnixSymlink, .name = "link", .target = "a.txt"},
                             {.kind = Kind::UnixSymlink, .name = "deep/er/up", .target = "../../a.txt"},
                             {.kind = Kind::HardLink, .name = "hard.txt", .target = "a.txt"},
                             {.kind = Kind::FileCopy, .name = "copy.txt", .target = "a.txt"},
                         });

    const std::string dest = dir.file("out");
    ASSERT_EQ(rarfixtures::UnrarX(archive, dest), 0);
    const rarfixtures::Tree expected = {
        {"a.txt", "original"},    {"link", "->a.txt"},      {"deep/er/up", "->../../a.txt"},
        {"hard.txt", "original"}, {"copy.txt", "original"},
    };
    EXPECT_EQ(rarfixtures::ReadTree(dest), expected);

    // The hard link and the copy both read as "original" in the tree, so only the inode tells them
    // apart. A failed stat gives 0, but the tree comparison has already covered missing files.
    const auto inode = [&](const std::string& name) {
        struct stat st {};
        return stat((dest + "/" + name).c_str(), &st) == 0 ? st.st_ino : 0;
    };
    EXPECT_EQ(inode("hard.txt"), inode("a.txt")) << "the hard link entry made a separate file";
    EXPECT_NE(inode("copy.txt"), inode("a.txt")) << "the file copy entry made a link";
#endif
}

// Header fields that extraction does not show, as the library reads them.
TEST(Rar5Writer, HeaderFieldsReachTheLibraryAsWritten) {
    const std::string longTarget = Target(2000);
    constexpr std::uint64_t kSizeUnknown = 0x7fffffff7fffffff;  // the library's "not known"
    struct Case {
        Entry entry;
        Fields expected;
    };
    // Each row pairs an entry with the fields expected back. The first stores 3 bytes but claims
    // 100, and 100 must be reported. Rows without attributes expect defaults that follow host and
    // kind: 0100644 for a Unix file, 0120777 for a Unix symlink, 0x20 for a Windows file.
    const std::vector<Case> cases = {
        {{.name = "claims more", .data = "abc", .unpackedSize = 100}, {100, HOST_UNIX, 0100644}},
        {{.name = "claims nothing", .data = "abc", .unknownSize = true}, {kSizeUnknown, HOST_UNIX, 0100644}},
        {{.name = "windows", .data = "w", .unixHost = false}, {1, HOST_WIN32, 0x20}},
        {{.name = "read-only", .data = "r", .attributes = 0100444}, {1, HOST_UNIX, 0100444}},
        {{.kind = Kind::UnixSymlink, .name = "long", .target = longTarget},
         {0, HOST_UNIX, 0120777, REDIR_UNIXSYMLINK, longTarget}},
        {{.kind = Kind::WinSymlink, .name = "winlink", .target = "..\\x", .unixHost = false},
         {0, HOST_WIN32, 0x420, REDIR_WINSYMLINK, "..\\x"}},
        {{.kind = Kind::Junction,
          .name = "junction",
          .target = "\\??\\C:\\dir",
          .unixHost = false,
          .directoryTarget = true},
         {0, HOST_WIN32, 0x410, REDIR_JUNCTION, "\\??\\C:\\dir", true}},
        {{.kind = Kind::HardLink, .name = "hard", .target = "../up/file"},
         {0, HOST_UNIX, 0100644, REDIR_HARDLINK, "../up/file"}},
        {{.kind = Kind::FileCopy, .name = "copy", .target = "x"}, {0, HOST_UNIX, 0100644, REDIR_FILECOPY, "x"}},
    };

    testsupport::TempDir dir;
    const std::string archive = dir.file("fields.rar");
    std::vector<Entry> entries;
    for (const Case& c : cases) entries.push_back(c.entry);
    rar5::Write(archive, entries);

    const auto listed = ListThroughLibrary(archive);
    for (const Case& c : cases) {
        const auto found = listed.find(c.entry.name);
        // Stops the test here, since the next line would otherwise dereference the end iterator.
        ASSERT_NE(found, listed.end()) << "entry '" << c.entry.name << "' not listed";
        EXPECT_EQ(found->second, c.expected) << "entry '" << c.entry.name << "'";
    }
}

}  // namespace
