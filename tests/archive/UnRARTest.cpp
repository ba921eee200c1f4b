// The UnRAR binding and TUnRAR on the real library, with archives made by the
// real `rar` at test time and compared with what `unrar x` extracts.

#include "archive/UnRAR.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <langinfo.h>
#include <sys/time.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <clocale>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "archive/PathNames.h"
#include "archive/UnRARTestSupport.h"
#include "platform/FileSystem.h"
#include "platform/PathStyle.h"
#include "platform/StringTable.h"
#include "support/RarFixtures.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace rarfixtures;
using testing::ElementsAre;
using testing::IsEmpty;
using unrartest::Recorder;

namespace {

// One extraction: a component with a recorder, a work folder, a destination
// inside a sandbox so that anything written beside it shows.
struct Extraction {
    // Declaration order matters: the paths below are built from tmp, so it has to be initialised
    // before them. Being destroyed last, it also outlives the component and the recorder that work
    // in its folders.
    testsupport::TempDir tmp;
    std::string work = tmp.file("work");
    std::string sandbox = tmp.file("sandbox");
    std::string dest = tmp.file("sandbox/dest");
    TUnRAR unrar{nullptr};
    Recorder rec;

    Extraction() {
        fs::create_directories(work);
        fs::create_directories(dest);
        // With the destination as prefix the recorded names come out relative, so a case can
        // expect "Begin|d/c.txt|3" although the temporary folder has another name in each run.
        rec.prefix = dest + "/";
        rec.Attach(unrar);
    }
    // Afterwards the archive's folder is the current one, because SetArchiveFile changes to it. A
    // case that needs another current folder during the extraction has to make these three calls
    // itself and change folder between them, as the missing-volume cases do.
    void Run(const std::string& archive) {
        unrar.SetArchiveFile(archive);
        unrar.SetExtractDir(dest);
        unrar.Extract();
    }
    // What exists in the sandbox besides the destination.
    std::vector<std::string> Strays() const {
        std::vector<std::string> strays;
        // ListAll writes folders with a trailing slash, so the destination itself appears as
        // "dest/" and is passed over together with all that lies below it. A file "evil.txt" or a
        // folder "other/" beside it would be returned.
        for (const auto& p : ListAll(sandbox))
            if (!p.starts_with("dest/")) strays.push_back(p);
        return strays;
    }
    // Extracts the same archive with the real tool into a folder of its own, outside the sandbox
    // so that Strays() does not see it. The folder is removed first, so that nothing from an
    // earlier call in the same extraction is mixed into the tree.
    Tree Reference(const std::string& archive, const std::string& password = "") {
        const std::string ref = tmp.file("reference");
        fs::remove_all(ref);
        UnrarX(archive, ref, password);
        return ReadTree(ref);
    }
};

std::string Code(int number) { return std::to_string(number); }

// Whether a tree holds a link, which the extraction makes.
bool HoldsLinks(const Tree& tree) {
    // A Tree maps a path to the file's bytes, and a link's value is "->" followed by its target.
    // The test is by that text alone, so a file whose contents began with "->" would count as a
    // link too.
    return std::any_of(tree.begin(), tree.end(), [](const auto& entry) { return entry.second.starts_with("->"); });
}
constexpr const char* kNoOwnLinks =
    "this system makes no symbolic links of its own (Wine says yes and makes none); cases that make links "
    "need a real Windows: ";

// ---------------------------------------------------------------------------
// Binding

TEST(UnRARBinding, RecordsHaveThePublishedLayoutTheLibraryFills) {
    testsupport::TempDir tmp;
    const std::string archive = MakeArchive(tmp.str(), "layout.rar", {{"file.bin", std::string(1234, 'x')}});
    // MakeArchive leaves the files it packed in "source-" plus the archive's name. The time is set
    // there and the archive packed anew below, so that the header holds a known time. Eight
    // seconds is an even number, which MS-DOS time can hold exactly, as it counts in steps of two.
    testsupport::Run("touch -d '2021-03-04 05:06:08' " + Quote(tmp.file("source-layout.rar/file.bin")));
    fs::remove(archive);
    RarAdd(tmp.file("source-layout.rar"), archive, "-m0", {"file.bin"});
    ASSERT_TRUE(UnRARLoaded());
    const auto& fn = UnRARFunctions();

    // Open record: the result lands at offset 12 (after a 64-bit pointer).
    {
        std::string missing = tmp.file("missing.rar");
        // The record is laid over a larger buffer filled with 0xAA, so that both a result at the
        // wrong offset and a write past the end show up as changed or unchanged bytes. The eight
        // extra bytes are the guard.
        unsigned char raw[sizeof(RAROpenArchiveData) + 8];
        std::memset(raw, 0xAA, sizeof raw);
        auto* data = reinterpret_cast<RAROpenArchiveData*>(raw);
        data->ArcName = missing.data();
        data->OpenMode = RAR_OM_EXTRACT;
        data->CmtBuf = nullptr;
        data->CmtBufSize = 0;
        EXPECT_EQ(fn.RAROpenArchive(data), nullptr);
        // The result is read from the raw bytes and not through the struct's field: a wrong
        // declaration would agree with itself. The pointer takes bytes 0 to 7 and the open mode 8
        // to 11, which puts the result at 12.
        unsigned int result;
        std::memcpy(&result, raw + 12, 4);
        EXPECT_EQ(result, unsigned{ERAR_EOPEN}) << "open result is not at offset 12";
        EXPECT_EQ(raw[sizeof(RAROpenArchiveData)], 0xAA) << "the library wrote past the open record";
    }

    RAROpenArchiveData open{};
    // The record declares the name as a plain char pointer, so the const has to be cast away. The
    // archive string must live on until the last open, since the record is used a second time
    // below for the extended header.
    open.ArcName = const_cast<char*>(archive.c_str());
    open.OpenMode = RAR_OM_EXTRACT;
    void* handle = fn.RAROpenArchive(&open);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(open.OpenResult, 0u);

    // Sixteen guard bytes follow the record here, and the fill has to be done before the header is
    // read, as the checks further down tell touched bytes from untouched ones by the 0xAA.
    unsigned char raw[sizeof(RARHeaderData) + 16];
    std::memset(raw, 0xAA, sizeof raw);
    auto* header = reinterpret_cast<RARHeaderData*>(raw);
    ASSERT_EQ(fn.RARReadHeader(handle, header), 0);
    EXPECT_STREQ(header->FileName, "file.bin");
    EXPECT_EQ(header->UnpSize, 1234u);
    EXPECT_EQ(header->HostOS, unsigned{HOST_UNIX});
    // The mask 0170000 keeps the file type of a Unix mode and drops the permissions, so the check
    // holds whatever umask the file was made under; 0100000 is a regular file.
    EXPECT_EQ(header->FileAttr & 0170000, 0100000u) << "attributes are Unix mode bits";
    // 2021-03-04 05:06:08 in MS-DOS form.
    EXPECT_EQ(header->FileTime, (41u << 25 | 3u << 21 | 4u << 16 | 5u << 11 | 6u << 5 | 4u));
    // The library clears the comment size and state at 568 and 572 and
    // leaves the comment pointer at 556 and everything after 576 alone.
    unsigned int cmtSize, cmtState;
    // Copied out by offset for the same reason as the open result. The comment pointer starts at
    // 556, which is no multiple of eight: the record has to be declared packed, or a 64-bit
    // compiler would move the pointer to 560 and shift all fields after it.
    std::memcpy(&cmtSize, raw + 568, 4);
    std::memcpy(&cmtState, raw + 572, 4);
    EXPECT_EQ(cmtSize, 0u);
    EXPECT_EQ(cmtState, 0u);
    // The pointer fills 556 to 563. The four bytes from 564 to 567, between it and the comment
    // size, are checked by neither loop.
    for (std::size_t i = 556; i < 564; ++i) EXPECT_EQ(raw[i], 0xAA) << "comment pointer touched at " << i;
    for (std::size_t i = 576; i < sizeof raw; ++i) EXPECT_EQ(raw[i], 0xAA) << "written past the record at " << i;
    fn.RARCloseArchive(handle);

    ASSERT_NE(fn.RARReadHeaderEx, nullptr);
    // The first handle has already moved past the header, so the archive is opened again to read
    // the same entry through the extended call.
    handle = fn.RAROpenArchive(&open);
    ASSERT_NE(handle, nullptr);
    auto ex = std::make_unique<RARHeaderDataEx>();
    std::memset(ex.get(), 0xAA, sizeof *ex);
    // These fields are input to the library, which may write through them. Left at the 0xAA fill
    // they would be wild pointers with a huge size, so they are cleared after the memset and
    // before the call.
    ex->CmtBuf = nullptr;
    ex->RedirName = nullptr;
    ex->RedirNameSize = 0;
    ASSERT_EQ(fn.RARReadHeaderEx(handle, ex.get()), 0);
    EXPECT_STREQ(ex->FileName, "file.bin");
    EXPECT_EQ(ex->UnpSize, 1234u);
    EXPECT_EQ(ex->UnpSizeHigh, 0u);
    EXPECT_EQ(ex->HostOS, unsigned{HOST_UNIX});
    EXPECT_EQ(ex->RedirType, unsigned{REDIR_NONE});
    fn.RARCloseArchive(handle);
}

TEST(UnRARBinding, LoadsFromTheProgramFolderFirst) {
#ifdef _WIN32
    GTEST_SKIP() << "unrar.dll lies beside the test program already; the Windows loader's order (program folder, "
                    "current folder, system) is the platform suite's SharedLibrary case";
#else
    // A name of this process's own: test programs run side by side, and one
    // must never replace a library another has mapped, nor be found by it.
    const std::string folder = fs::path(FileSystem::ExecutablePath()).parent_path().string();
    const std::string name = "libunrar-local-" + std::to_string(getpid()) + ".so";
    const std::string local = folder + "/" + name;
    // The copy is made under another name and then renamed, so that the library's real name never
    // stands for a half-written file. Both names lie in one folder, which lets the rename be a
    // single step. A system without the library at this path makes copy_file throw and the test
    // fail.
    fs::copy_file("/usr/lib/x86_64-linux-gnu/libunrar.so.5", local + ".part", fs::copy_options::overwrite_existing);
    fs::rename(local + ".part", local);
    // The first list holds the names tried before the second one. The system's library is there as
    // well and would load, so getting the local path back shows the order and not just that
    // something was found.
    UnRARStartUpFrom({name.c_str()}, {"libunrar.so.5"});
    const std::string from = UnRARLoadedFrom();
    // Linux keeps a mapped file's contents after its name is gone, so the library stays usable
    // until it is replaced. Start-up then runs with its usual lists, which also puts the system's
    // library back for the tests that follow.
    fs::remove(local);
    EXPECT_TRUE(UnRARLoaded());
    EXPECT_EQ(from, local);
    UnRARStartUp();
    EXPECT_TRUE(UnRARLoaded());
    EXPECT_EQ(UnRARLoadedFrom(), "libunrar.so.5");
#endif
}

TEST(UnRARBinding, MissingOrIncompleteLibraryLeavesFallbacksAndRefusesToRun) {
    struct Case {
        const char* name;
        const char* why;
    };
    const bool windows = NativePathStyle == PathStyle::Windows;
    // The two cases fail at different points: the first name cannot be loaded at all, while the
    // second library loads and then lacks the functions. With the first list empty, no good
    // library can step in for either.
    for (const Case c : {Case{windows ? "unrar-not-there.dll" : "libunrar-not-there.so", "no such library"},
                         Case{windows ? "kernel32.dll" : "libz.so.1", "a library without the seven functions"}}) {
        SCOPED_TRACE(c.why);
        UnRARStartUpFrom({}, {c.name});
        EXPECT_FALSE(UnRARLoaded());
        const auto& fn = UnRARFunctions();
        RAROpenArchiveData open{};
        // 77 is a marker: if a fallback filled in the record, even with zero, the value would
        // differ afterwards.
        open.OpenResult = 77;
        EXPECT_EQ(fn.RAROpenArchive(&open), nullptr);
        EXPECT_EQ(open.OpenResult, 77u) << "a fallback touched the record";
        // The fallbacks can be called with null and answer with fixed codes. Opening gives no
        // handle, reading and processing give errors, and closing gives 0, so code that calls
        // through the table needs no check of its own before each call.
        EXPECT_EQ(fn.RARReadHeader(nullptr, nullptr), ERAR_BAD_DATA);
        EXPECT_EQ(fn.RARProcessFile(nullptr, RAR_EXTRACT, nullptr, nullptr), ERAR_BAD_ARCHIVE);
        EXPECT_EQ(fn.RARCloseArchive(nullptr), 0);

        Extraction x;
        const std::string archive = MakeArchive(x.work, "a.rar", {{"a.txt", "a"}});
        x.Run(archive);
        // The run is refused before it starts: there is one error, named after the archive, and
        // neither Activate nor Deactivate.
        EXPECT_THAT(x.rec.events, ElementsAre("Error|a.rar|0|" + Code(errNoLibrary)));
    }
    // Shutting down is done here with no library loaded, since the last start-up failed. The
    // start-up after it must succeed, as the later tests use the library that this one took away.
    UnRARShutDown();
    EXPECT_FALSE(UnRARLoaded());
    UnRARStartUp();
    ASSERT_TRUE(UnRARLoaded());
}

TEST(UnRARBinding, NamesOutsideAsciiExtractWhateverLangSays) {
    testsupport::ScopedEnvironment environment;
    // The variables have to be gone and the locale reset before UnRARStartUp runs, because
    // start-up is what must bring a UTF-8 character type by itself. With the plain "C" locale left
    // in place, names such as "Über" could not be converted.
    for (const char* variable : {"LANG", "LC_ALL", "LC_CTYPE"}) environment.Unset(variable);
    std::setlocale(LC_CTYPE, "C");
    UnRARStartUp();
#ifndef _WIN32
    // Windows passes names as UTF-16, whatever the C library's locale.
    EXPECT_STREQ(nl_langinfo(CODESET), "UTF-8");
#endif

    Extraction x;
    const Tree tree = {{"Über/naïve 日本.txt", "unicode"}, {"ascii.txt", "plain"}};
    const std::string archive = MakeArchive(x.work, "names.rar", tree);
    x.Run(archive);
    EXPECT_EQ(ReadTree(x.dest), tree);
    EXPECT_THAT(x.rec.Only("Error"), IsEmpty());
}

TEST(UnRARBinding, StartUpKeepsTheTimeZoneOfHeaderTimes) {
#ifdef _WIN32
    GTEST_SKIP() << "about TZ and /etc/localtime as glibc reads them; unrar.dll takes the zone from Windows";
#else
    // The library hands back each entry's time as local time in MS-DOS form.
    testsupport::TempDir tmp;
    const std::string source = tmp.file("source");
    fs::create_directories(source);
    std::ofstream(source + "/file.txt") << "time";
    // In UTC this is day 14 at 22:13:20, late enough that a zone nine hours ahead also changes the
    // date. The 20 seconds are even, so halving them for MS-DOS time loses nothing.
    const std::time_t when = 1700000000;  // 2023-11-14 22:13:20 UTC
    const timeval times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimes((source + "/file.txt").c_str(), times), 0);
    const std::string archive = tmp.file("time.rar");
    RarAdd(source, archive, "", {"file.txt"});

    {
        // The inner block ends before the last start-up of this test, so the environment is put
        // back first and the library then starts with the zone the test program came with.
        testsupport::ScopedEnvironment environment;
        struct Case {
            const char* tz;
            const char* why;
        };
        // The POSIX form "JST-9" means nine hours ahead of UTC, the sign being the reverse of the
        // usual one: the expected time becomes day 15, 07:13:20. An empty TZ is not the same as an
        // unset one, which is why the first case is a null pointer and is removed, not set.
        for (const Case c : {Case{nullptr, "unset: the system's zone"}, Case{"JST-9", "the user's own zone"},
                             Case{"", "set but empty: UTC"}}) {
            SCOPED_TRACE(c.why);
            if (c.tz)
                environment.Set("TZ", c.tz);
            else
                environment.Unset("TZ");
            // localtime_r need not look at TZ again by itself, so the change is made known with
            // tzset first. The expected value is worked out before the library starts, and so does
            // not depend on what start-up does to the zone.
            tzset();
            std::tm local{};
            localtime_r(&when, &local);
            // tm_year counts from 1900 and MS-DOS time from 1980, hence the 80: 2023 is 123 there
            // and 43 here. tm_mon counts from 0, so November is 10 and becomes 11. For UTC the
            // remaining fields are 14, 22, 13 and 20 / 2 = 10.
            const unsigned expected = unsigned(local.tm_year - 80) << 25 | unsigned(local.tm_mon + 1) << 21 |
                                      unsigned(local.tm_mday) << 16 | unsigned(local.tm_hour) << 11 |
                                      unsigned(local.tm_min) << 5 | unsigned(local.tm_sec / 2);

            UnRARStartUp();
            ASSERT_TRUE(UnRARLoaded());
            if (c.tz) {
                EXPECT_STREQ(std::getenv("TZ"), c.tz) << "a TZ the user set was changed";
            }
            const auto& fn = UnRARFunctions();
            RAROpenArchiveData open{};
            open.ArcName = const_cast<char*>(archive.c_str());
            open.OpenMode = RAR_OM_EXTRACT;
            void* handle = fn.RAROpenArchive(&open);
            ASSERT_NE(handle, nullptr);
            // Being static, the record starts out all zero, so its buffer pointers are null and
            // the library has nowhere to write a comment or a link target. It is large, too, and
            // stays off the stack this way. Each round overwrites what the one before it left.
            static RARHeaderDataEx header;
            EXPECT_EQ(fn.RARReadHeaderEx(handle, &header), 0);
            EXPECT_EQ(header.FileTime, expected);
            fn.RARCloseArchive(handle);
        }
    }
    // Started again with the zone the test found.
    UnRARStartUp();
#endif
}

// ---------------------------------------------------------------------------
// What lands on disk

struct LandingCase {
    // One archive to make and extract. The tree is both what gets packed and what must land, so a
    // case cannot describe an archive that leaves something out.
    const char* what;
    Tree tree;
    std::string switches;
    std::string first;  // the volume to open, when not the archive's own name
    bool dosStub = false;
    bool groupWritable = false;
};

TEST(UnRARExtract, LandsExactlyWhatUnrarXExtracts) {
    // 346 characters in all, more than the 260 of the basic header record, while each part stays
    // below the 255 that file systems commonly allow for one name. The name is cut short unless it
    // is taken from the extended header.
    const std::string longName =
        std::string(120, 'a') + "/" + std::string(120, 'b') + "/" + std::string(100, 'c') + ".txt";
    const std::vector<LandingCase> cases = {
        {"plain, packed", {{"a.txt", Compressible(70000, 1)}, {"b.bin", Incompressible(50000, 2)}}, "", ""},
        {"stored", {{"a.txt", Compressible(70000, 1)}}, "-m0", ""},
        {"solid", {{"x/1.txt", Compressible(9000, 3)}, {"x/2.txt", Compressible(9000, 4)}}, "-s", ""},
        {"folders and empty files", {{"d/e/f.txt", "deep"}, {"d/empty.txt", ""}, {"top.txt", "t"}}, "", ""},
        // Unix mode 0664 has bit 0x10 set; such files must not pass for folders.
        {"group-writable files", {{"shared.txt", "group writable"}, {"sub/also.txt", "too"}}, "", "", false, true},
        {"name longer than the basic record holds", {{longName, "long"}}, "", ""},
        {"names outside ASCII", {{"Über/naïve 日本.txt", "u"}}, "", ""},
        {"multi-volume", {{"big.bin", Incompressible(150000, 5)}, {"small.txt", "s"}}, "-v40k", "mv.part1.rar"},
        {"self-extractor with an MS-DOS image", {{"a.txt", "sfx content"}}, "", "", true},
        {"self-extractor made by rar -sfx", {{"a.txt", "sfx content"}}, "-sfx", "arc.sfx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Extraction x;
        // MakeArchive is given the name rar writes to, which is not always the one to open:
        // splitting "mv.rar" gives "mv.part1.rar", and -sfx turns "arc.rar" into "arc.sfx". The
        // next lines switch to the name that exists.
        const std::string name = c.first.empty() || c.first == "arc.sfx" ? "arc.rar" : "mv.rar";
        std::string archive = MakeArchive(x.work, name, c.tree, c.switches);
        if (!c.first.empty()) archive = x.work + "/" + c.first;
        if (c.dosStub) PrependDosStub(archive);
        if (c.groupWritable) {
            // rar keeps the mode: pack the files again as 0664.
            const std::string source = x.work + "/source-" + name;
            for (const auto& [path, _] : c.tree) testsupport::Run("chmod 664 " + Quote(source + "/" + path));
            // The archive made above still holds the old modes. It is removed so that rar makes a
            // new one and does not add to it.
            fs::remove(archive);
            RarAdd(source, archive, "-r", {"*"});
        }
        x.Run(archive);
        EXPECT_THAT(x.rec.Only("Error"), IsEmpty());
        for (const auto& e : x.rec.Only("End")) EXPECT_TRUE(e.ends_with("|ok")) << e;
        const Tree ours = ReadTree(x.dest);
        // Two comparisons with different reach: the first shows that the component agrees with the
        // real tool, the second that the contents are those that were packed, which the first
        // alone would miss if both were wrong in the same way.
        EXPECT_EQ(ours, x.Reference(archive));
        EXPECT_EQ(ours, c.tree);
        EXPECT_THAT(x.Strays(), IsEmpty());
    }
}

// Naming the archive makes its folder the current one; a relative name with
// a folder part still leads to it afterwards, volumes included, and
// ArchiveFile() gives the name back as it was given.
TEST(UnRARExtract, ARelativeArchiveNameIsOpenedAfterItsFolderBecameCurrent) {
    Extraction x;
    const Tree tree = {{"big.bin", Incompressible(150000, 5)}, {"small.txt", "s"}};
    MakeArchive(x.work + "/rel", "mv.rar", tree, "-v40k");
    // The name is given relative to the work folder, and SetArchiveFile then moves the current
    // folder to work/rel. Read again from there, "rel/mv.part1.rar" would mean
    // work/rel/rel/mv.part1.rar, so the place has to be settled before the folder changes.
    ASSERT_TRUE(FileSystem::SetCurrentDir(x.work));
    const std::string name = SlashToBackslash("rel/mv.part1.rar", NativePathStyle);
    x.unrar.SetArchiveFile(name);
    EXPECT_EQ(FileSystem::CurrentDir(), (fs::path(x.work) / "rel").string());
    EXPECT_EQ(x.unrar.ArchiveFile(), name);
    // The survey opens the archive once and Extract opens it again, both after the change of
    // folder. big.bin is spread over several volumes and still counts as one file, which makes two
    // with small.txt.
    const auto totals = x.unrar.Survey();
    ASSERT_TRUE(totals.has_value());
    EXPECT_EQ(totals->Files, 2u);
    x.unrar.SetExtractDir(x.dest);
    x.unrar.Extract();
    EXPECT_THAT(x.rec.Only("Error"), IsEmpty());
    EXPECT_EQ(ReadTree(x.dest), tree);
    EXPECT_EQ(x.unrar.ArchiveFile(), name);
}

// A release whose program expects an empty saves/ folder gets it, with its
// stored time; folders are no files for the events.
TEST(UnRARExtract, FolderEntriesMakeEmptyFoldersAsUnrarXDoes) {
    Extraction x;
    const Tree tree = {{"empty/", ""}, {"nested/a/b/", ""}, {"full/f.txt", "f"}, {"full/sub/", ""}};
    WriteTree(x.work + "/source-dirs.rar", tree);
    // The times are set after the tree is written, as making an entry in a folder changes the
    // folder's own time. "full" is the harder of the two for the same reason: f.txt and sub land
    // in it during the extraction, and its time must still come out as stored.
    testsupport::Run("touch -d '2020-02-03 04:05:06' " + Quote(x.work + "/source-dirs.rar/empty") + " " +
                     Quote(x.work + "/source-dirs.rar/full"));
    RarAdd(x.work + "/source-dirs.rar", x.work + "/dirs.rar", "-r", {"empty", "nested", "full"});
    x.Run(x.work + "/dirs.rar");
    const std::string reference = x.tmp.file("reference");
    UnrarX(x.work + "/dirs.rar", reference);
    EXPECT_EQ(ListAll(x.dest), ListAll(reference));
    EXPECT_THAT(ListAll(x.dest), testing::Contains("nested/a/b/"));
    for (const char* folder : {"empty", "full"})
        EXPECT_EQ(fs::last_write_time(x.dest + "/" + folder), fs::last_write_time(reference + "/" + folder))
            << folder << ": its stored time, set after what lies in it";
    // The number is 1 although folders are in the archive as well, so folder entries do not move
    // the file counter.
    EXPECT_THAT(x.rec.Only("Begin"), ElementsAre("Begin|full/f.txt|1"));
    EXPECT_THAT(x.rec.Only("Error"), IsEmpty());
}

// ---------------------------------------------------------------------------
// Events

TEST(UnRARExtract, EventsComeInOrderWithTheirArguments) {
    Extraction x;
    const std::string archive =
        MakeArchive(x.work, "ev.rar", {{"a.txt", "alpha"}, {"b.txt", ""}, {"d/c.txt", "gamma"}}, "-m0");
    x.Run(archive);
    // Stored files this small arrive in one block and give a single Progress at 100. The empty
    // b.txt has no data and so no Progress, but it still has its Begin and End and takes number 2.
    EXPECT_THAT(x.rec.events,
                ElementsAre("Activate", "Begin|a.txt|1", "Progress|a.txt|100", "End|a.txt|ok", "Begin|b.txt|2",
                            "End|b.txt|ok", "Begin|d/c.txt|3", "Progress|d/c.txt|100", "End|d/c.txt|ok", "Deactivate"));
}

TEST(UnRARExtract, ProgressStepsFollowProgressNotify) {
    Extraction x;
    // Packed data arrive in several blocks; every step fires once, then 100.
    const std::string archive = MakeArchive(x.work, "p.rar", {{"big.txt", Compressible(8 << 20, 7)}});
    // Only percentages that are multiples of 25 may be told, which leaves 25, 50, 75 and 100 and
    // so at most four events. Fewer are allowed, because a block that carries the count from 24 to
    // 26 passes a step without landing on it.
    x.unrar.ProgressNotify = TwentyFive;
    x.Run(archive);
    const auto progress = x.rec.Only("Progress");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), "Progress|big.txt|100");
    for (const auto& p : progress) {
        const int percent = std::stoi(p.substr(p.rfind('|') + 1));
        EXPECT_EQ(percent % 25, 0) << p;
    }
    EXPECT_LE(progress.size(), 4u);
}

TEST(UnRARExtract, FileSpecWithoutWildcardsTakesTheFirstMatchOnly) {
    struct Case {
        const char* spec;
        bool veto;
        std::vector<std::string> events;
    };
    // A plain name is used up by its first match even when OnBegin refuses it, so the second case
    // ends there. A pattern goes on: a.txt is refused and b.txt is still offered, as number 2,
    // since a refused entry has been counted. A refused entry gets no End, and a spec that matches
    // nothing is no error.
    const std::vector<Case> cases = {
        {"b.txt", false, {"Activate", "Begin|b.txt|1", "Progress|b.txt|100", "End|b.txt|ok", "Deactivate"}},
        {"b.txt", true, {"Activate", "Begin|b.txt|1", "Deactivate"}},
        {"*.txt", true, {"Activate", "Begin|a.txt|1", "Begin|b.txt|2", "Deactivate"}},
        {"none.txt", false, {"Activate", "Deactivate"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.spec) + (c.veto ? " vetoed" : ""));
        Extraction x;
        const std::string archive = MakeArchive(x.work, "s.rar", {{"a.txt", "a"}, {"b.txt", "b"}}, "-m0");
        x.unrar.SetFileSpec(c.spec);
        if (c.veto) x.rec.begin = [](const std::string&, bool& extract) { extract = false; };
        x.Run(archive);
        EXPECT_EQ(x.rec.events, c.events);
    }
}

TEST(UnRARExtract, ExistingTargetIsOfferedToOnFileExists) {
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "accepted" : "refused");
        Extraction x;
        const std::string archive = MakeArchive(x.work, "e.rar", {{"a.txt", "new"}}, "-m0");
        testsupport::WriteFile(x.dest + "/a.txt", "old");
        // The question comes before OnBegin. A refusal therefore leaves neither Begin nor End
        // behind, and the old bytes stay; an entry refused in OnBegin, by contrast, has had its
        // Begin.
        x.rec.exists = [accept](const std::string&, bool& a) { a = accept; };
        x.Run(archive);
        if (accept) {
            EXPECT_THAT(x.rec.events, ElementsAre("Activate", "Exists|a.txt", "Begin|a.txt|1", "Progress|a.txt|100",
                                                  "End|a.txt|ok", "Deactivate"));
            EXPECT_EQ(testsupport::ReadFile(x.dest + "/a.txt"), "new");
        } else {
            EXPECT_THAT(x.rec.events, ElementsAre("Activate", "Exists|a.txt", "Deactivate"));
            EXPECT_EQ(testsupport::ReadFile(x.dest + "/a.txt"), "old");
        }
    }
}

TEST(UnRARExtract, WhatTheRunMadeInAFolderItCreatedCountsAsExisting) {
    // The destination's new folders are not looked at again: what is below
    // them the run knows it made itself.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;  // packed in this order
        std::pair<std::string, std::string> rename;
        const char* offered;
    };
    // The destination is empty at the start, so the "new" folder is made by the run and a later
    // clash can only be with something the same run wrote. In the first case two entries end up
    // with one name; in the second a file takes the name of a folder that holds 1.txt.
    const Case cases[] = {
        {"the same name twice",
         {{"new/a.txt", "first"}, {"new/b.txt", "second"}},
         {"new/b.txt", "new/a.txt"},
         "Exists|new/a.txt"},
        {"a file named like a folder made before",
         {{"new/sub/deep/1.txt", "one"}, {"new/z.txt", "z"}},
         {"new/z.txt", "new/sub/deep"},
         "Exists|new/sub/deep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Extraction x;
        std::vector<std::string> names;
        for (const auto& [name, bytes] : c.files) {
            fs::create_directories(testsupport::PathOf(x.work + "/src/" + name).parent_path());
            testsupport::WriteFile(x.work + "/src/" + name, bytes);
            names.push_back(name);
        }
        const std::string archive = x.work + "/made.rar";
        RarAdd(x.work + "/src", archive, "-m0", names);
        // The clash is put in afterwards by renaming the stored entry, because one source folder
        // cannot hold two files of the same name, nor a file and a folder.
        RarRename(archive, c.rename.first, c.rename.second);
        x.Run(archive);
        EXPECT_THAT(x.rec.Only("Exists"), ElementsAre(c.offered));
    }
}

TEST(UnRARExtract, ADestinationReachedThroughALinkStaysALink) {
    testsupport::TempDir tmp;
    fs::create_directories(testsupport::PathOf(tmp.file("real/dest")));
    // The link stands above the destination, not in it. That part of the path is the user's own
    // choice and is followed, whereas a link found below the destination on an entry's way is
    // refused, as LinksAlreadyInTheDestinationAreNotWrittenThrough expects.
    const testsupport::MadeLink via = testsupport::MakeLink(tmp.file("via"), "real", true);
    if (!via.made) GTEST_SKIP() << via.why;
    const Tree tree = {{"a.txt", "a"}, {"d/b.txt", "b"}};
    const std::string archive = MakeArchive(tmp.str(), "t.rar", tree);
    TUnRAR unrar(nullptr);
    Recorder rec;
    rec.Attach(unrar);
    unrar.SetArchiveFile(archive);
    unrar.SetExtractDir(tmp.file("via/dest"));
    unrar.Extract();
    EXPECT_THAT(rec.Only("Error"), IsEmpty());
    // Wine shows a host link as what it leads to.
    if (!via.followedAnyway) {
        EXPECT_TRUE(fs::is_symlink(testsupport::PathOf(tmp.file("via"))));
    }
    EXPECT_EQ(ReadTree(tmp.file("real/dest")), tree);
}

TEST(UnRARExtract, AbortTakesEffectAfterTheEntryInWork) {
    Extraction x;
    const std::string archive = MakeArchive(x.work, "ab.rar", {{"a.txt", "a"}, {"b.txt", "b"}}, "-m0");
    // The handler runs while a.txt is in work, yet a.txt still gets its End with "ok" and stays on
    // disk. The flag is looked at between entries, and b.txt never begins.
    x.rec.progress = [&x](const std::string&, std::uint8_t) { x.unrar.SetAbort(true); };
    x.Run(archive);
    EXPECT_THAT(x.rec.events,
                ElementsAre("Activate", "Begin|a.txt|1", "Progress|a.txt|100", "End|a.txt|ok", "Deactivate"));
    EXPECT_EQ(ReadTree(x.dest), (Tree{{"a.txt", "a"}}));
}

// Abort lets the entry in work finish; StopAtOnce cuts it short, removes
// what of it was written, reports no error for it and reads nothing after it.
TEST(UnRARExtract, StopAtOnceCutsTheEntryInWorkShortWhereAbortLetsItFinish) {
    struct Case {
        const char* what;
        bool atOnce;
        std::vector<std::string> ends;
        Tree installed;
    };
    // Stored without packing, eight million bytes come in many blocks, so Progress is heard while
    // most of the file is still to come. With a small file the first Progress would be the one at
    // 100 and there would be nothing left to cut short.
    const std::string big = Incompressible(8'000'000, 3);
    const Case cases[] = {
        {"abort", false, {"End|a.txt|ok", "End|big.bin|ok"}, {{"a.txt", "a"}, {"big.bin", big}}},
        {"stop at once", true, {"End|a.txt|ok", "End|big.bin|failed"}, {{"a.txt", "a"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Extraction x;
        const std::string archive =
            MakeArchive(x.work, "big.rar", {{"a.txt", "a"}, {"big.bin", big}, {"z.txt", "z"}}, "-m0");
        x.rec.progress = [&](const std::string& fn, std::uint8_t) {
            // a.txt is let through untouched, so that each case has one finished entry before the
            // stop and z.txt after it to show that nothing more is read.
            if (!fn.ends_with("big.bin")) return;
            if (c.atOnce)
                x.unrar.StopAtOnce();
            else
                x.unrar.SetAbort(true);
        };
        std::vector<bool> stopped;
        // The recorder already holds OnEnd, so its handler is kept and called from the new one;
        // without that call the End events expected below would be missing. EntryStopped() has to
        // be asked inside the handler, as it is false again once the run is over.
        const auto end = x.unrar.OnEnd;
        x.unrar.OnEnd = [&](TObject* s, const std::string& fn, bool ok) {
            stopped.push_back(x.unrar.EntryStopped());
            end(s, fn, ok);
        };
        x.Run(archive);
        EXPECT_EQ(x.rec.Only("End"), c.ends);
        EXPECT_EQ(stopped, (std::vector<bool>{false, c.atOnce}));
        EXPECT_THAT(x.rec.Only("Error"), IsEmpty()) << "a stop is no fault of the archive";
        EXPECT_THAT(x.rec.Only("Begin"), testing::Not(testing::Contains(testing::HasSubstr("z.txt"))));
        EXPECT_EQ(ReadTree(x.dest), c.installed) << "no part of a file cut short stays";
        EXPECT_THAT(x.Strays(), IsEmpty());
        EXPECT_FALSE(x.unrar.EntryStopped()) << "only while the entry ends";
    }
}

TEST(UnRARExtract, RefusedRunsReportBeforeActivating) {
    struct Case {
        const char* what;
        std::function<std::string(Extraction&)> archive;
        std::vector<std::string> events;
    };
    // The first three are turned away before the run starts and give one bare error. The last
    // begins with a RAR signature and so passes the first look; it fails when the library opens
    // it, by which time the run is active and has to be closed with Deactivate.
    const std::vector<Case> cases = {
        {"no archive named", [](Extraction&) { return std::string(); }, {"Error||0|" + Code(errNoArchive)}},
        {"not an archive",
         [](Extraction& x) {
             testsupport::WriteFile(x.work + "/text.rar", "just some text, no archive");
             return x.work + "/text.rar";
         },
         {"Error|text.rar|0|" + Code(errBadArchive)}},
        {"missing file",
         [](Extraction& x) { return x.work + "/gone.rar"; },
         {"Error|gone.rar|0|" + Code(errBadArchive)}},
        {"library cannot open what looks like RAR",
         [](Extraction& x) {
             testsupport::WriteFile(x.work + "/fake.rar", "Rar!\x1a\x07 this is not really one");
             return x.work + "/fake.rar";
         },
         {"Activate", "Error|fake.rar|0|" + Code(errBadArchive), "Deactivate"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Extraction x;
        x.Run(c.archive(x));
        EXPECT_EQ(x.rec.events, c.events);
        EXPECT_THAT(ListAll(x.dest), IsEmpty());
    }
}

TEST(UnRARExtract, DamagedArchivesReportTheDamageAndKeepTheSoundEntries) {
    struct Case {
        const char* what;
        std::function<void(const std::string& archive)> damage;
        std::optional<Tree> kept;  // empty: a name made of damaged bytes, not compared
        std::vector<std::string> errors;
    };
    // Random bytes stored with -m0 appear in the archive as they are, so a 16-byte piece of the
    // contents leads Find straight to a chosen place in the entry's data. Two seeds keep the
    // pieces of one file from being found in the other.
    const std::string first = Incompressible(30000, 11);
    const std::string second = Incompressible(30000, 12);
    // A damaged or cut entry costs only itself: one.txt stays. Damage to the main header, whose
    // check follows the eight bytes of the RAR 5 signature, harms neither file, and the single
    // error is told under the last entry's name. A cut before the first entry is complete leaves
    // no entry to name, so the archive itself is named.
    const std::vector<Case> cases = {
        {"data overwritten in the second entry",
         [&](const std::string& a) { Overwrite(a, Find(a, second.substr(20000, 16)), "XXXXXXXXXXXXXXXX"); },
         Tree{{"one.txt", first}},
         {"Error|two.txt|0|" + Code(errBadData)}},
        {"cut inside the second entry's data",
         [&](const std::string& a) { Truncate(a, Find(a, second.substr(10000, 16))); },
         Tree{{"one.txt", first}},
         {"Error|two.txt|0|" + Code(errBadData)}},
        {"main header's check overwritten",
         [&](const std::string& a) { Overwrite(a, 8, "\xff\xff\xff\xff"); },
         Tree{{"one.txt", first}, {"two.txt", second}},
         {"Error|two.txt|0|" + Code(errBadData)}},
        {"first entry's header overwritten",
         [&](const std::string& a) { Overwrite(a, Find(a, "one.txt") - 1, "\xff"); },
         std::nullopt,
         {"Error|two.txt|0|" + Code(errBadData)}},
        {"cut inside the first header",
         [&](const std::string& a) { Truncate(a, Find(a, "one.txt") - 1); },
         Tree{},
         {"Error|dmg.rar|0|" + Code(errNoEntries)}},
    };
    // In a folder the run makes, the damaged entry fails inside that folder.
    const auto check = [&](const Case& c, const std::string& folder) {
        SCOPED_TRACE(c.what + (" in '" + folder + "'"));
        Extraction x;
        // -qo- keeps rar from adding its quick open record, which repeats file headers. Without it
        // the names could stand in the archive twice, and damage to one copy would not be the
        // whole damage.
        const std::string archive =
            MakeArchive(x.work, "dmg.rar", {{folder + "one.txt", first}, {folder + "two.txt", second}}, "-m0 -qo-");
        c.damage(archive);
        x.Run(archive);
        const Tree ours = ReadTree(x.dest);
        if (c.kept) {
            Tree kept;
            for (const auto& [path, bytes] : *c.kept) kept[folder + path] = bytes;
            // The trees are compared inside EXPECT_TRUE, so a failure prints the list of paths and
            // not 30000 random bytes per file. All kept paths get the folder in front, the empty
            // one for the plain cases.
            EXPECT_TRUE(ours == kept) << testing::PrintToString(ListAll(x.dest));
            // Nothing that unrar x keeps is lost, nothing broken is kept.
            EXPECT_TRUE(ours == x.Reference(archive));
        }
        EXPECT_THAT(x.Strays(), IsEmpty());
        auto errors = x.rec.Only("Error");
        // A name made of damaged bytes holds control characters, which
        // Windows forbids in names: there that entry is refused first.
        if (!c.kept && NativePathStyle == PathStyle::Windows && errors.size() == c.errors.size() + 1 &&
            errors.front().ends_with("|0|" + Code(errNameNotHeld)))
            errors.erase(errors.begin());
        EXPECT_EQ(errors, c.errors) << testing::PrintToString(x.rec.events);
        EXPECT_EQ(x.rec.events.front(), "Activate");
        EXPECT_EQ(x.rec.events.back(), "Deactivate");
    };
    for (const auto& c : cases) check(c, "");
    // Only the first case is repeated in a folder. Its damage is placed by the file's data, while
    // the cases that look for "one.txt" and step back one byte would hit the slash of
    // "game/one.txt" and not the header byte they are after.
    check(cases.front(), "game/");
}

// ---------------------------------------------------------------------------
// Passwords

TEST(UnRARPasswords, EachEncryptedEntryAsksWithThePreviousAnswer) {
    Extraction x;
    const std::string src = x.work + "/src";
    WriteTree(src, {{"plain.txt", "p"}, {"one.txt", "1"}, {"two.txt", "2"}});
    const std::string archive = x.work + "/pw.rar";
    // Three separate calls add to one archive, which lets one file stay open and the other two
    // have different passwords.
    RarAdd(src, archive, "-m0", {"plain.txt"});
    RarAdd(src, archive, "-m0 -pfirst", {"one.txt"});
    RarAdd(src, archive, "-m0 -psecond", {"two.txt"});
    x.rec.password = [](const std::string& fn, std::string& pw, bool&) { pw = fn == "one.txt" ? "first" : "second"; };
    x.Run(archive);
    // The text after the name is the password held when the question is asked: empty at first,
    // then "first" as left by one.txt. The component asks again for each encrypted entry and does
    // not just try the old answer, which would fail for two.txt. plain.txt asks nothing.
    EXPECT_THAT(x.rec.Only("Password"), ElementsAre("Password|one.txt|", "Password|two.txt|first"));
    EXPECT_THAT(x.rec.Only("Error"), IsEmpty());
    EXPECT_EQ(ReadTree(x.dest), (Tree{{"plain.txt", "p"}, {"one.txt", "1"}, {"two.txt", "2"}}));
    EXPECT_EQ(x.unrar.Password, "second");
}

TEST(UnRARPasswords, WantingOrWrongPasswordsAreReported) {
    struct Case {
        const char* what;
        std::string preset;
        bool handler;
        std::function<void(const std::string&, std::string&, bool&)> answer;
        std::vector<std::string> events;
        Tree kept;
    };
    const std::string noPw = Code(errNoPassword);
    const std::string badPw = Code(errBadPassword);
    // The question comes before OnBegin, so a run that ends for want of a password shows no Begin
    // for b.txt and does not go on to c.txt. A wrong password is found out only on extraction:
    // b.txt has begun, fails with its own error and End, and c.txt follows as number 3.
    const std::vector<Case> cases = {
        {"no handler, no password",
         "",
         false,
         nullptr,
         {"Activate", "Begin|a.txt|1", "Progress|a.txt|100", "End|a.txt|ok", "Error|b.txt|0|" + noPw, "Deactivate"},
         {{"a.txt", "a"}}},
        // The handler's own user knows why: the run ends without a word.
        {"handler gives up",
         "",
         true,
         [](const std::string&, std::string&, bool& again) { again = false; },
         {"Activate", "Begin|a.txt|1", "Progress|a.txt|100", "End|a.txt|ok", "Password|b.txt|", "Deactivate"},
         {{"a.txt", "a"}}},
        {"handler gives no password",
         "",
         true,
         nullptr,
         {"Activate", "Begin|a.txt|1", "Progress|a.txt|100", "End|a.txt|ok", "Password|b.txt|", "Error|b.txt|0|" + noPw,
          "Deactivate"},
         {{"a.txt", "a"}}},
        {"wrong password set beforehand",
         "wrong",
         false,
         nullptr,
         {"Activate", "Begin|a.txt|1", "Progress|a.txt|100", "End|a.txt|ok", "Begin|b.txt|2", "Error|b.txt|0|" + badPw,
          "End|b.txt|failed", "Begin|c.txt|3", "Progress|c.txt|100", "End|c.txt|ok", "Deactivate"},
         {{"a.txt", "a"}, {"c.txt", "c"}}},
        {"right password set beforehand",
         "secret",
         false,
         nullptr,
         {"Activate", "Begin|a.txt|1", "Progress|a.txt|100", "End|a.txt|ok", "Begin|b.txt|2", "Progress|b.txt|100",
          "End|b.txt|ok", "Begin|c.txt|3", "Progress|c.txt|100", "End|c.txt|ok", "Deactivate"},
         {{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Extraction x;
        const std::string src = x.work + "/src";
        WriteTree(src, {{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}});
        const std::string archive = x.work + "/pw.rar";
        RarAdd(src, archive, "-m0", {"a.txt"});
        RarAdd(src, archive, "-m0 -psecret", {"b.txt"});
        RarAdd(src, archive, "-m0", {"c.txt"});
        // Attach has already set the recorder's handler, so leaving the answer empty would not be
        // enough: "no handler" and "handler without an answer" are different cases with different
        // events.
        if (!c.handler) x.unrar.OnGetPassword = nullptr;
        x.rec.password = c.answer;
        x.unrar.Password = c.preset;
        x.Run(archive);
        EXPECT_EQ(x.rec.events, c.events);
        EXPECT_EQ(ReadTree(x.dest), c.kept);
    }
}

TEST(UnRARPasswords, EncryptedHeadersAskForTheArchivePasswordFirst) {
    struct Case {
        const char* what;
        std::vector<std::string> answers;  // successive answers of the handler
        bool handler;
        std::vector<std::string> asked;
        std::vector<std::string> errors;
        bool extracted;
    };
    // A wrong answer is asked about again with that answer passed back, and the third one ends the
    // run with errBadPassword. An empty answer ends it at once with errNoPassword, and declining
    // ends it without an error. "<decline>" is this test's own marker and never reaches the
    // component's password check as an answer to go on with.
    const std::vector<Case> cases = {
        {"right at once", {"secret"}, true, {"Password|hp.rar|"}, {}, true},
        {"wrong, then right", {"wrong", "secret"}, true, {"Password|hp.rar|", "Password|hp.rar|wrong"}, {}, true},
        {"always wrong",
         {"w1", "w2", "w3"},
         true,
         {"Password|hp.rar|", "Password|hp.rar|w1", "Password|hp.rar|w2"},
         {"Error|hp.rar|0|" + Code(errBadPassword)},
         false},
        {"no answer", {""}, true, {"Password|hp.rar|"}, {"Error|hp.rar|0|" + Code(errNoPassword)}, false},
        {"declined", {"<decline>"}, true, {"Password|hp.rar|"}, {}, false},
        {"no handler", {}, false, {}, {"Error|hp.rar|0|" + Code(errNoPassword)}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Extraction x;
        const Tree tree = {{"in/a.txt", "hidden a"}, {"b.txt", "hidden b"}};
        // -hp encrypts the headers too, so no entry's name can be read before the password is
        // known. That is why the question carries the archive's name.
        const std::string archive = MakeArchive(x.work, "hp.rar", tree, "-hpsecret");
        std::size_t next = 0;
        x.rec.password = [&](const std::string& fn, std::string& pw, bool& again) {
            if (fn != "hp.rar") return;  // entries ask with their own names
            pw = next < c.answers.size() ? c.answers[next++] : "";
            if (pw == "<decline>") again = false;
        };
        if (!c.handler) x.unrar.OnGetPassword = nullptr;
        x.Run(archive);
        std::vector<std::string> asked;
        for (const auto& e : x.rec.Only("Password"))
            if (e.starts_with("Password|hp.rar|")) asked.push_back(e);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(x.rec.Only("Error"), c.errors);
        // Event 0 is Activate, so the archive's question has to be event 1.
        if (!c.asked.empty()) {
            EXPECT_EQ(x.rec.events[1], c.asked.front()) << "asked before the first entry";
        }
        EXPECT_EQ(ReadTree(x.dest), c.extracted ? tree : Tree{});
        EXPECT_EQ(x.rec.events.back(), "Deactivate");
    }
}

// ---------------------------------------------------------------------------
// Nothing lands outside the destination

TEST(UnRARSafety, HostileNamesAndLinksAreRefusedAndTheRunGoesOn) {
    struct Case {
        const char* what;
        Tree tree;                                                 // packed with -ol
        std::vector<std::pair<std::string, std::string>> renames;  // stored names no packer writes
        Tree kept;
        std::vector<std::string> errors;
    };
    const std::string unsafeName = Code(errUnsafeName);
    const std::string unsafeLink = Code(errUnsafeLink);
    // Whether a link leads out is judged from the folder it lies in: "../f.txt" in sub/ ends in
    // the destination and is kept, while "../../x" from the same folder goes one level above it
    // and is refused. Refused entries do not stop the run; what follows them is still extracted.
    const std::vector<Case> cases = {
        {"parent folder names",
         {{"a.txt", "a"}, {"evil.txt", "evil"}, {"z.txt", "z"}},
         {{"evil.txt", "../../evil.txt"}},
         {{"a.txt", "a"}, {"z.txt", "z"}},
         {"Error|evil.txt|0|" + unsafeName}},
        // The root is cut off, as unrar x does.
        {"absolute name",
         {{"a.txt", "a"}, {"abs.txt", "abs"}},
         {{"abs.txt", "/tmp/unrar-test-absolute-evil.txt"}},
         {{"a.txt", "a"}, {"tmp/unrar-test-absolute-evil.txt", "abs"}},
         {}},
        {"links inside are kept",
         {{"f.txt", "f"}, {"sub/g.txt", "g"}, {"sub/up", "->../f.txt"}, {"flat", "->f.txt"}},
         {},
         {{"f.txt", "f"}, {"sub/g.txt", "g"}, {"sub/up", "->../f.txt"}, {"flat", "->f.txt"}},
         {}},
        {"links pointing out",
         {{"f.txt", "f"}, {"out", "->../../outside.txt"}, {"abs", "->/etc/passwd"}, {"sub/deep", "->../../x"}},
         {},
         {{"f.txt", "f"}},
         {"Error|abs|0|" + unsafeLink, "Error|out|0|" + unsafeLink, "Error|deep|0|" + unsafeLink}},
        {"a link to the destination's parent, then a file through it",
         {{"up", "->.."}, {"z.txt", "z"}},
         {},
         {{"z.txt", "z"}},
         {"Error|up|0|" + unsafeLink}},
    };
    std::vector<std::string> notRun;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only cases that must end with a link on disk depend on the system making one. Those in
        // which the links are refused run everywhere.
        if (HoldsLinks(c.kept) && !testsupport::MakesOwnLinks()) {
            notRun.push_back(c.what);
            continue;
        }
        Extraction x;
        const std::string archive = MakeArchive(x.work, "h.rar", c.tree, "-ol");
        for (const auto& [from, to] : c.renames) RarRename(archive, from, to);
        x.Run(archive);
        EXPECT_EQ(ReadTree(x.dest), c.kept) << testing::PrintToString(x.rec.events);
        auto errors = x.rec.Only("Error");
        // Errors come in the order rar packed the entries, which is not fixed here, so both lists
        // are sorted before they are compared.
        std::sort(errors.begin(), errors.end());
        auto expected = c.errors;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(errors, expected);
        for (const auto& e : x.rec.Only("End"))
            if (!e.ends_with("|ok")) {
                EXPECT_TRUE(e.ends_with("|failed")) << e;
            }
        // Each entry ends exactly once, refused or not. For the links pointing out that is one
        // file kept and three links refused, four End events in all.
        EXPECT_EQ(x.rec.Only("End").size(), c.kept.size() + c.errors.size());
        EXPECT_THAT(x.Strays(), IsEmpty());
        EXPECT_FALSE(fs::exists("/tmp/unrar-test-absolute-evil.txt"));
    }
    // The skip is told after the loop, so the cases that can run here have run and their failures
    // still count.
    if (!notRun.empty()) GTEST_SKIP() << kNoOwnLinks << testing::PrintToString(notRun);
}

TEST(UnRARSafety, LinksAlreadyInTheDestinationAreNotWrittenThrough) {
    if (!testsupport::MakesOwnLinks()) GTEST_SKIP() << kNoOwnLinks << "every case here";
    struct Case {
        const char* what;
        Tree existing;  // links placed in the destination before the run
        Tree archive;
        std::vector<std::string> errors;
        Tree after;  // the destination afterwards
    };
    const std::string unsafeName = Code(errUnsafeName);
    // A link in the last place of the path is taken away and a real file put there, whereas a link
    // used as a folder on the way refuses the entry. In the last case that holds even though the
    // link stays inside: f.txt must not turn up as real/f.txt, and real/ is not in the expected
    // tree because it stays empty.
    const std::vector<Case> cases = {
        {"folder link pointing out",
         {{"sub", "->../../outside"}},
         {{"sub/f.txt", "f"}},
         {"Error|f.txt|0|" + unsafeName},
         {{"sub", "->../../outside"}}},
        // A link in the entry's own place is replaced, never written through.
        {"file link pointing out", {{"f.txt", "->../outside/f.txt"}}, {{"f.txt", "f"}}, {}, {{"f.txt", "f"}}},
        {"dangling link pointing out", {{"g.txt", "->../outside/new.txt"}}, {{"g.txt", "g"}}, {}, {{"g.txt", "g"}}},
        // Whatever it points at, a link on the way is not followed.
        {"link inside",
         {{"alias", "->real/"}, {"real/", ""}},
         {{"alias/f.txt", "f"}},
         {"Error|f.txt|0|" + unsafeName},
         {{"alias", "->real/"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Extraction x;
        fs::create_directories(x.sandbox + "/outside");
        testsupport::WriteFile(x.sandbox + "/outside/f.txt", "outside");
        WriteTree(x.dest, c.existing);
        const std::string archive = MakeArchive(x.work, "l.rar", c.archive);
        x.Run(archive);
        EXPECT_EQ(x.rec.Only("Error"), c.errors) << testing::PrintToString(x.rec.events);
        // Two ways of writing through a link are told apart: the folder's list would show a new
        // file such as new.txt, and the next check would show f.txt overwritten in place.
        EXPECT_THAT(ListAll(x.sandbox + "/outside"), ElementsAre("f.txt"));
        EXPECT_EQ(testsupport::ReadFile(x.sandbox + "/outside/f.txt"), "outside");
        // Each archive here holds a single entry, so one outcome per case is enough to describe
        // all its End events.
        EXPECT_THAT(x.rec.Only("End"), testing::Each(testing::EndsWith(c.errors.empty() ? "|ok" : "|failed")));
        EXPECT_EQ(ReadTree(x.dest), c.after);
    }
}

// ---------------------------------------------------------------------------
// Handlers that throw, a second run, missing volumes

struct HandlerFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

TEST(UnRARExtract, ExceptionsFromHandlersReachTheCallerAfterTheRunIsClosed) {
    struct Case {
        const char* what;
        std::function<void(Extraction&)> arm;
        const char* lastBefore;  // the last event before Deactivate
    };
    // The archive is encrypted so that the password question and the wrong password can be reached
    // at all. In the last case the replaced OnError throws without recording anything, which is
    // why Begin and not Error is the last event before Deactivate.
    const std::vector<Case> cases = {
        {"OnProgress, inside the library's callback",
         [](Extraction& x) {
             x.rec.progress = [](const std::string&, std::uint8_t) { throw HandlerFailure("progress"); };
         },
         "Progress|a.txt|100"},
        {"OnBegin",
         [](Extraction& x) { x.rec.begin = [](const std::string&, bool&) { throw HandlerFailure("begin"); }; },
         "Begin|a.txt|1"},
        {"OnGetPassword",
         [](Extraction& x) {
             x.unrar.Password.clear();
             x.rec.password = [](const std::string&, std::string&, bool&) { throw HandlerFailure("password"); };
         },
         "Password|a.txt|"},
        {"OnError (a component error is not swallowed either)",
         [](Extraction& x) {
             x.unrar.OnError = [](TObject*, const std::string&, const std::string&, int) { throw E_RAISE(errBadData); };
             x.unrar.Password = "wrong";
         },
         "Begin|a.txt|1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Extraction x;
        const std::string archive = MakeArchive(x.work, "x.rar", {{"a.txt", "a"}, {"b.txt", "b"}}, "-m0 -psecret");
        // The right password has to be set before arm is called, because two of the cases clear or
        // replace it there.
        x.unrar.Password = "secret";
        c.arm(x);
        // Any type is accepted, as the cases throw both the test's own exception and the
        // component's. Deactivate must already have been recorded when the exception arrives here,
        // and no run may be marked as in progress.
        EXPECT_ANY_THROW(x.Run(archive));
        ASSERT_GE(x.rec.events.size(), 2u);
        EXPECT_EQ(x.rec.events.back(), "Deactivate");
        EXPECT_EQ(x.rec.events[x.rec.events.size() - 2], c.lastBefore);
        EXPECT_FALSE(TUnRAR::Running());

        // The library was left in order: the next run works.
        Extraction again;
        again.unrar.Password = "secret";
        again.Run(archive);
        EXPECT_EQ(ReadTree(again.dest), (Tree{{"a.txt", "a"}, {"b.txt", "b"}}));
    }
}

TEST(UnRARExtract, SecondRunWhileOneIsInProgressIsRefused) {
    Extraction x;
    Extraction other;
    const std::string archive = MakeArchive(x.work, "r.rar", {{"a.txt", "a"}, {"b.txt", "b"}}, "-m0");
    other.unrar.SetArchiveFile(archive);
    other.unrar.SetExtractDir(other.dest);
    // The second component is started from inside the first one's callback, while the library is
    // in the middle of an entry. Two small stored files give one Progress each, hence two
    // refusals, both without Activate, and the first run goes on undisturbed.
    x.rec.progress = [&](const std::string&, std::uint8_t) { other.unrar.Extract(); };
    x.Run(archive);
    EXPECT_THAT(other.rec.events, testing::Each("Error|r.rar|0|" + Code(errBusy)));
    EXPECT_EQ(other.rec.events.size(), 2u);
    EXPECT_THAT(x.rec.Only("Error"), IsEmpty());
    EXPECT_EQ(ReadTree(x.dest), (Tree{{"a.txt", "a"}, {"b.txt", "b"}}));
    EXPECT_THAT(ListAll(other.dest), IsEmpty());
}

TEST(UnRARVolumes, MissingVolumesEndInAnErrorOrAreFound) {
    struct Case {
        const char* what;
        bool handler;
        // Where the second volume goes: "gone", "elsewhere" (found by the
        // handler), "current" (in the current folder, not the archive's),
        // "deep" (current folder whose path does not fit the library's buffer).
        std::string place;
        bool extracted;
        bool volumeError;
    };
    // The handler for "current" and "deep" would cancel. So "current" can succeed only if the
    // volume is found without its help, and "deep" shows that a path too long to hand back is an
    // error of its own and not passed off as the handler's cancelling.
    const std::vector<Case> cases = {
        {"gone, no handler", false, "gone", false, true},
        {"gone, handler cancels", true, "gone", false, false},
        {"moved, handler points to it", true, "elsewhere", true, false},
        {"in the current folder", true, "current", true, false},
        {"in a current folder too long to hand back", true, "deep", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Windows keeps no current folder past its old path limit.
        if (c.place == "deep" && NativePathStyle == PathStyle::Windows) continue;
        Extraction x;
        const Tree tree = {{"big.bin", Incompressible(120000, 9)}};
        MakeArchive(x.work, "v.rar", tree, "-m0 -v50k");
        const std::string first = x.work + "/v.part1.rar";
        const std::string second = x.work + "/v.part2.rar";
        std::string folder = x.tmp.file("elsewhere");
        if (c.place == "deep") {
            folder = x.tmp.str();
            // Twelve parts of 100 characters with their slashes add 1212 to the path, while each
            // single name stays within what the file system takes.
            for (int i = 0; i < 12; ++i) folder += "/" + std::string(100, 'd');
        }
        fs::create_directories(folder);
        if (c.place != "gone")
            for (const char* later : {"v.part2.rar", "v.part3.rar"})
                fs::rename(x.work + "/" + later, folder + "/" + later);
        if (c.place == "gone") fs::remove(second);
        if (c.handler) {
            // The recorder's Attach does not set this handler, so the case without one only has to
            // leave this call out. The name passed in is left alone: giving the folder, with its
            // separator at the end, is enough to lead to the volume.
            x.rec.AttachNextVolume(x.unrar);
            x.rec.nextVolume = [&](std::string& dir, std::string&, bool& cancel) {
                if (c.place == "elsewhere")
                    dir = folder + Separator(NativePathStyle);
                else
                    cancel = true;
            };
        }
        x.unrar.SetArchiveFile(first);
        x.unrar.SetExtractDir(x.dest);
        // This has to come after SetArchiveFile, which makes the archive's folder the current one
        // and would undo an earlier change. For that reason Run() is not used here.
        if (c.place == "current" || c.place == "deep") FileSystem::SetCurrentDir(folder);
        x.unrar.Extract();
        EXPECT_EQ(ReadTree(x.dest), c.extracted ? tree : Tree{});
        const auto errors = x.rec.Only("Error");
        // The volume error is counted under the first volume's name and at most once per run. When
        // the handler cancels there is none, yet the entry that was cut off still fails with
        // errOpen below, as its data never came in full.
        EXPECT_EQ(std::count(errors.begin(), errors.end(), "Error|v.part1.rar|0|" + Code(errNextVolume)),
                  c.volumeError ? 1 : 0)
            << testing::PrintToString(x.rec.events);
        if (!c.extracted) {
            // The entry the volume cut off fails through its own error.
            EXPECT_EQ(std::count(errors.begin(), errors.end(), "Error|big.bin|0|" + Code(errOpen)), 1)
                << testing::PrintToString(x.rec.events);
            EXPECT_THAT(x.rec.Only("End"), ElementsAre("End|big.bin|failed"));
        }
        EXPECT_EQ(x.rec.events.back(), "Deactivate");
    }
}

// ---------------------------------------------------------------------------
// Tables

TEST(UnRARTables, PercentageTest) {
    struct Case {
        std::uint64_t total, processed;
        std::uint8_t before;
        int step;
        bool due;
        std::uint8_t after;
    };
    // "before" and "after" are the last percentage the function keeps for its caller. It moves on
    // even when no event is due: 140 of 1000 is 14, no multiple of 10, so nothing fires but 14 is
    // kept. 105 of 1000 is still 10 and does not fire twice. In the last row multiplying by 100
    // first would overflow 64 bits; the exact share is a hair below 50 and 50 is expected, so an
    // exact rounding down would fail it.
    const std::vector<Case> cases = {
        {100, 0, 40, 10, false, 40},     // nothing processed
        {0, 5, 40, 10, false, 40},       // empty entry
        {100, 100, 100, 10, true, 100},  // the end always fires
        {1000, 100, 0, 10, true, 10},    // a step
        {1000, 105, 10, 10, false, 10},  // same percentage again
        {1000, 70, 0, 10, false, 7},     // not a multiple
        {1000, 140, 7, 10, false, 14},
        {1000, 210, 14, 10, false, 21},
        {1000, 300, 21, 10, true, 30},
        {1000, 250, 0, 25, true, 25},               // TwentyFive
        {1000, 150, 0, 5, true, 15},                // Five
        {6ull << 30, 3ull << 30, 0, 10, true, 50},  // beyond 4 GiB
        {~0ull, ~0ull / 2, 0, 10, true, 50},        // no overflow at the top
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.total) + " " + std::to_string(c.processed));
        // Passed by reference and changed by the call, so each case starts from its own copy.
        std::uint8_t last = c.before;
        EXPECT_EQ(ProgressEventDue(c.total, c.processed, last, c.step), c.due);
        EXPECT_EQ(last, c.after);
    }
}

TEST(UnRARTables, ResultCodesMapToErrorNumbersWithTexts) {
    // Codes 0 and 10, success and the end of the archive, are no errors and give 0. Several codes
    // share one number, such as 13 and 14 or 16 and 19, so the number cannot be turned back into
    // the code. 99 shows what a code without a meaning of its own becomes.
    const std::vector<std::pair<int, int>> cases = {
        {0, 0},
        {10, 0},
        {11, errNoMemory},
        {12, errBadData},
        {13, errBadArchive},
        {14, errBadArchive},
        {15, errOpen},
        {16, errCreate},
        {17, errClose},
        {18, errRead},
        {19, errCreate},
        {20, errLibraryFailure},
        {21, errLibraryFailure},
        {22, errNoPassword},
        {23, errLinkSource},
        {24, errBadPassword},
        {25, errLibraryFailure},
        {99, errLibraryFailure},
    };
    for (const auto& [code, number] : cases) {
        EXPECT_EQ(UnRARErrorNumber(code), number) << "result code " << code;
        // Zero stands for "no error" and needs no text, so the lookup and the range are checked
        // for real errors only.
        if (number != 0) {
            EXPECT_TRUE(StringTable::Has(number)) << number;
            EXPECT_GE(number, 25100);
            EXPECT_LE(number, 25350);
        }
    }
    // These three come from no result code in the table above, so the loop does not reach them and
    // their texts are checked one by one.
    EXPECT_TRUE(StringTable::Has(errUnsafeName));
    EXPECT_TRUE(StringTable::Has(errUnsafeLink));
    EXPECT_TRUE(StringTable::Has(errBusy));
}

}  // namespace
