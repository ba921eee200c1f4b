// Recognition of real archives: self-extractors made here by `rar -sfx` and
// by joining mingw-built executables with archives made by `rar`, and every
// file of the shared corpus. Whatever recognition accepts as RAR must open
// in the real UnRAR library.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "archive/AwkMain.h"
#include "archive/DetectTestSupport.h"
#include "platform/PathStyle.h"
#include "platform/PeResourcesFixtures.h"
#include "platform/SharedLibrary.h"
#include "support/TestSupport.h"

namespace {

using namespace detecttest;
using namespace std::string_literals;
using testsupport::ReadFile;
using testsupport::Run;
using testsupport::TempDir;
using testsupport::WriteFile;

// ---------------------------------------------------------------- UnRAR

// Just enough of the library's documented interface to open an archive
// for listing; the program's own binding lives elsewhere.
#pragma pack(push, 1)
struct RAROpenArchiveDataEx {
    char* ArcName;
    wchar_t* ArcNameW;
    unsigned OpenMode;
    unsigned OpenResult;
    char* CmtBuf;
    unsigned CmtBufSize;
    unsigned CmtSize;
    unsigned CmtState;
    unsigned Flags;
    void* Callback;
    std::intptr_t UserData;
    unsigned OpFlags;
    wchar_t* CmtBufW;
    unsigned Reserved[25];
};
#pragma pack(pop)

constexpr unsigned kListMode = 0;
constexpr unsigned kMissingPassword = 22;

constexpr const char* kLibraryName = NativePathStyle == PathStyle::Windows ? "unrar.dll" : "libunrar.so.5";

class UnrarLibrary {
public:
    UnrarLibrary() {
        if (!library_.Load({kLibraryName}, {kLibraryName})) return;
        open_ = reinterpret_cast<Open>(library_.Symbol("RAROpenArchiveEx"));
        close_ = reinterpret_cast<Close>(library_.Symbol("RARCloseArchive"));
    }
    bool Loaded() const { return open_ && close_; }

    // The library's open result for listing path (0 is success).
    unsigned OpenResult(const std::string& path) const {
        RAROpenArchiveDataEx data{};
        std::string name = path;
        // Windows reads the narrow name in the ANSI code page: the wide one there.
        std::wstring wide = NativePathStyle == PathStyle::Windows ? testsupport::PathOf(path).wstring() : L"";
        data.ArcName = name.data();
        if (!wide.empty()) data.ArcNameW = wide.data();
        data.OpenMode = kListMode;
        void* archive = open_(&data);
        if (archive) close_(archive);
        return archive ? data.OpenResult : (data.OpenResult ? data.OpenResult : 1000);
    }

private:
    using Open = void* (*)(RAROpenArchiveDataEx*);
    using Close = int (*)(void*);
    SharedLibrary library_;
    Open open_ = nullptr;
    Close close_ = nullptr;
};

const UnrarLibrary& Unrar() {
    static const UnrarLibrary library;
    return library;
}

// ---------------------------------------------------------------- fixtures

bool HaveRar() { return Run("command -v rar >/dev/null") == 0; }

// A RAR archive made by rar from a few small files; returns its bytes.
std::string MakeRar(const TempDir& tmp, const std::string& name, const std::string& switches = "") {
    WriteFile(tmp.file("payload/readme.txt"), "read me\n");
    WriteFile(tmp.file("payload/data.bin"), std::string(5000, 'd'));
    const std::string archive = tmp.file(name);
    EXPECT_EQ(Run("cd '" + tmp.file("payload") + "' && rar a -idq -ep1 " + switches + " '" + archive +
                  "' readme.txt "
                  "data.bin >/dev/null"),
              0);
    return ReadFile(archive);
}

// What recognition says of bytes written under name, and whether the
// library opens the file.
struct Seen {
    Recognised r;
    unsigned unrar;
};
Seen Look(const TempDir& tmp, const std::string& name, const std::string& bytes) {
    WriteFile(tmp.file(name), bytes);
    return {Recognise(tmp.file(name)), Unrar().OpenResult(tmp.file(name))};
}

class RealArchives : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Unrar().Loaded()) GTEST_SKIP() << kLibraryName << " is not installed";
        if (!HaveRar()) GTEST_SKIP() << "the rar program is not installed";
    }
    TempDir tmp_;
};

// ---------------------------------------------------------------- self-extractors

TEST_F(RealArchives, SelfExtractorsWrittenByRarOnLinux) {
    const struct {
        const char* what;
        const char* switches;
    } cases[] = {
        {"RAR5", ""},
        {"solid, with a recovery record", "-s -rr5%"},
        {"encrypted headers", "-hpsecret"},
    };
    for (const auto& c : cases) {
        const std::string sfx = MakeRar(tmp_, "x.sfx", "-sfx "s + c.switches);
        // rar names the result itself.
        ASSERT_EQ(sfx.substr(0, 4),
                  "\x7F"
                  "ELF")
            << c.what;
        const Recognised r = Recognise(tmp_.file("x.sfx"));
        EXPECT_EQ(r.type, atRarExe) << c.what;
        EXPECT_EQ(sfx.substr(static_cast<std::size_t>(r.offset - 1), 7), "Rar!\x1A\x07\x01"s) << c.what;
        const unsigned opened = Unrar().OpenResult(tmp_.file("x.sfx"));
        EXPECT_TRUE(opened == 0 || (opened == kMissingPassword && std::string(c.switches).starts_with("-hp")))
            << c.what << ": UnRAR says " << opened;
        std::filesystem::remove(tmp_.file("x.sfx"));
    }
}

TEST_F(RealArchives, ElfImageEndIsWhereTheArchiveStarts) {
    // 32-bit and 64-bit programs with an archive joined to their end, which
    // the library opens too.
    WriteFile(tmp_.file("plain.c"), "int main(void) { return 0; }\n");
    const std::string rar = MakeRar(tmp_, "a.rar");
    for (const char* build : {"cc -O0", "cc -m32 -nostdlib -static -Wl,-e,main"}) {
        ASSERT_EQ(
            testsupport::Run(std::string(build) + " -o '" + tmp_.file("plain") + "' '" + tmp_.file("plain.c") + "'"), 0)
            << build;
        const std::string elf = ReadFile(tmp_.file("plain"));
        const Seen joined = Look(tmp_, "joined.bin", elf + rar);
        EXPECT_EQ(joined.r.type, atRarExe) << build;
        EXPECT_EQ(joined.r.offset, static_cast<std::int32_t>(elf.size()) + 1) << build;
        EXPECT_EQ(joined.unrar, 0u) << build;
        // Found by the image end, not by the marker scan: "Ra" holds no marker.
        const Seen ra = Look(tmp_, "ra.bin", elf + "Ra\x01\x02" + std::string(100, '\0'));
        EXPECT_EQ(ra.r.type, atRarExe) << build;
        EXPECT_EQ(ra.r.offset, static_cast<std::int32_t>(elf.size()) + 1) << build;
    }
}

TEST_F(RealArchives, ElfImageEndWinsOverAMarkerInsideTheProgram) {
    // A Linux program that carries the RAR marker in its own data; the
    // archive joined to its end is found there, not the marker inside. The
    // library takes the first marker it meets and cannot open this file: a
    // limit of the image-end rule that real self-extractors, which carry no
    // marker of their own, do not meet.
    WriteFile(tmp_.file("prog.c"),
              "const char marker[] = \"Rar!\\x1a\\x07\\x01\";\nint main(void) { return marker[0]; }\n");
    ASSERT_EQ(testsupport::Run("cc -O0 -o '" + tmp_.file("prog") + "' '" + tmp_.file("prog.c") + "'"), 0);
    const std::string elf = ReadFile(tmp_.file("prog"));
    const std::string rar = MakeRar(tmp_, "a.rar");
    ASSERT_NE(elf.find("Rar!\x1A\x07\x01"s), std::string::npos);

    const Seen joined = Look(tmp_, "joined.bin", elf + rar);
    EXPECT_EQ(joined.r.type, atRarExe);
    EXPECT_EQ(joined.r.offset, static_cast<std::int32_t>(elf.size()) + 1);

    // Something else after the image: on to the executable steps and the scan.
    const Seen other = Look(tmp_, "other.bin", elf + "PK\x03\x04" + std::string(100, '\0'));
    EXPECT_EQ(other.r.type, atRarExe);
    EXPECT_EQ(elf.substr(static_cast<std::size_t>(other.r.offset - 1), 7), "Rar!\x1A\x07\x01"s);

    // A cut image whose tables run past its end is no ELF image to measure.
    const Seen cut = Look(tmp_, "cut.bin", elf.substr(0, 64));
    EXPECT_EQ(cut.r.type, atUnknown);
}

TEST_F(RealArchives, WindowsExecutableWithAnArchiveJoinedToIt) {
    if (!pefixtures::ToolsPresent()) GTEST_SKIP() << "the mingw-w64 tools are missing";
    const std::string pe = ReadFile(pefixtures::BuildPe(tmp_.str(), "stub", ""));
    ASSERT_FALSE(pe.empty());
    const std::string rar = MakeRar(tmp_, "a.rar");

    const Seen sfx = Look(tmp_, "setup.exe", pe + rar);
    EXPECT_EQ(sfx.r.type, atRarExe);
    EXPECT_EQ(sfx.r.offset, static_cast<std::int32_t>(pe.size()) + 1);
    EXPECT_EQ(sfx.unrar, 0u);
}

TEST_F(RealArchives, MarkerScanLooksWhereTheLibraryLooks) {
    const std::string rar = MakeRar(tmp_, "a.rar");
    const std::size_t window = 2 << 20;
    const struct {
        const char* what;
        std::size_t at;      // where the archive is joined
        std::string before;  // bytes at 500, before it
        bool found;
    } cases[] = {
        {"inside the first 7 bytes, which the library takes whole", 2, "", false},
        {"at 6", 6, "", false},
        {"at 7, the first place the library looks", 7, "", true},
        {"at 1000", 1000, "", true},
        {"the last start the library accepts", window - 16, "", true},
        {"one byte further", window - 15, "", false},
        {"past the window", window + 100, "", false},
        {"after the marker of a later format, where the library stops", 1000, "Rar!\x1A\x07\x02"s, false},
        {"after a RAR 5 marker with a wrong last byte", 1000, "Rar!\x1A\x07\x01\x05"s, false},
        {"after a marker of no known version, which the library passes", 1000, "Rar!\x1A\x07\x05"s, true},
    };
    for (const auto& c : cases) {
        std::string exe = Mz(0, 0, c.at);
        if (!c.before.empty()) Put(exe, 500, c.before);
        const Seen seen = Look(tmp_, "big.exe", exe + rar);
        EXPECT_EQ(seen.r.type, c.found ? atRarExe : atUnknown) << c.what;
        if (c.found) {
            EXPECT_EQ(seen.r.offset, static_cast<std::int32_t>(c.at) + 1) << c.what;
        }
        EXPECT_EQ(seen.unrar == 0, c.found) << c.what << ": UnRAR says " << seen.unrar;
    }
}

TEST_F(RealArchives, ScanOnlyLooksInsideExecutables) {
    const std::string rar = MakeRar(tmp_, "a.rar");
    // The library opens these too, but they are no executables.
    EXPECT_EQ(Look(tmp_, "picture.jpg", "\xFF\xD8\xFF\xE0" + std::string(3000, 'j') + rar).r.type, atUnknown);
    EXPECT_EQ(Look(tmp_, "blank.sfx", std::string(3000, '\0') + rar).r.type, atUnknown);
}

// ---------------------------------------------------------------- string resources

TEST_F(RealArchives, PositionsNamedByStringResources) {
    if (!pefixtures::ToolsPresent()) GTEST_SKIP() << "the mingw-w64 tools are missing";
    const std::string arj = "\x60\xEA\x2A\x00"s;  // found by no other step
    const struct {
        const char* what;
        const char* strings;  // STRINGTABLE lines
        std::string bytes;    // placed at `at`
        TArcType type;
        std::int32_t offset;
        std::size_t at = 12345;
        std::size_t imageEnd = 0;  // where the MS-DOS header says its image ends; 0: as built
    } cases[] = {
        {"12345", R"(1, "12345")", arj, atArjExe, 12346},
        {"123456 is read as 12345", R"(1, "123456")", arj, atArjExe, 12346},
        {"hexadecimal", R"(1, "$3039")", arj, atArjExe, 12346},
        {"letters end the step", R"(1, "abc"
                                    2, "12345")",
         arj, atUnknown, 0},
        {"after letters the image end is looked at", R"(1, "abc")", arj, atArjExe, 12346, 12345, 12345},
        {"a zero character ends the text", R"(1, "1234\0009")", arj, atArjExe, 1235, 1234},
        {"an empty string ends the step", R"(1, ""
                                             2, "12345")",
         arj, atUnknown, 0},
        {"a number not below the size ends the step", R"(1, "99999"
                                                         2, "12345")",
         arj, atUnknown, 0},
        {"a negative number passes to the next identifier", R"(1, "-5"
                                                               2, "12345")",
         arj, atArjExe, 12346},
        {"nothing at the first place, found at the fourth", R"(1, "100"
                                                               2, "200"
                                                               3, "300"
                                                               4, "12345")",
         arj, atArjExe, 12346},
        {"identifier 5 is not asked", R"(1, "100"
                                         2, "200"
                                         3, "300"
                                         4, "400"
                                         5, "12345")",
         arj, atUnknown, 0},
        {"row 14: 7717, then 1 more", R"(1, "12345")", "\xB7\xDF\0\0"s, atArcExe, 7718},
        {"CAB inside an executable", R"(1, "12345")", "MSCF"s, atNA, 12346},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string rc = "STRINGTABLE\nBEGIN\n"s + c.strings + "\nEND\n";
        const std::string exe = pefixtures::BuildPe(tmp_.str(), "res" + std::to_string(n++), rc);
        ASSERT_FALSE(exe.empty()) << c.what;
        std::string file = ReadFile(exe);
        ASSERT_LT(file.size(), 12345u);
        // Inside the image the bytes may only land on unused zero bytes.
        const std::size_t inside = c.at < file.size() ? std::min(c.bytes.size(), file.size() - c.at) : 0;
        ASSERT_EQ(file.substr(std::min(c.at, file.size()), inside), std::string(inside, '\0')) << c.what;
        Put(file, c.at, c.bytes);
        if (c.imageEnd) Put(file, 2, Le16(c.imageEnd % 512) + Le16(static_cast<unsigned>(c.imageEnd / 512 + 1)));
        file.resize(13000, '\0');
        const Seen seen = Look(tmp_, "setup.exe", file);
        EXPECT_EQ(seen.r.type, c.type) << c.what;
        if (c.type != atUnknown) {
            EXPECT_EQ(seen.r.offset, c.offset) << c.what;
        }
    }

    // And a real archive there, which the library opens too.
    const std::string exe = pefixtures::BuildPe(tmp_.str(), "real", "STRINGTABLE\nBEGIN\n1, \"12345\"\nEND\n");
    std::string file = ReadFile(exe);
    file.resize(12345, '\0');
    const Seen seen = Look(tmp_, "setup.exe", file + MakeRar(tmp_, "a.rar"));
    EXPECT_EQ(seen.r.type, atRarExe);
    EXPECT_EQ(seen.r.offset, 12346);
    EXPECT_EQ(seen.unrar, 0u);
}

// ---------------------------------------------------------------- corpus

struct CorpusRow {
    std::string file;     // below the corpus folder
    std::string cls;      // what the file really is
    std::string model;    // recognition as first written: "atRAR @1", "atUnknown", ...
    std::string listing;  // what `unrar lt` said
};

std::vector<CorpusRow> ReadManifest() {
    std::vector<CorpusRow> rows;
    for (const testsupport::ManifestRow& row : testsupport::CorpusManifest())
        if (row.cells.size() >= 8) rows.push_back({row.path, row.cells[3], row.cells[4], row.cells[6]});
    return rows;
}

TEST(Corpus, EveryFileOfTheManifest) {
    SKIP_WITHOUT_CORPUS();
    const std::string corpus = CorpusDir();
    const std::vector<CorpusRow> rows = ReadManifest();
    ASSERT_FALSE(rows.empty()) << "no MANIFEST.md rows under " << corpus;
    const bool haveUnrar = Unrar().Loaded();
    if (!haveUnrar) ADD_FAILURE() << kLibraryName << " is missing: cannot check that accepted files open";

    // The kinds that the self-extractor rules and the RAR 1.4 row add.
    const std::map<std::string, TArcType> extended = {
        {"RAR SFX", atRarExe},
        {"RAR SFX (DOS MZ)", atRarExe},
        {"RAR SFX (Linux ELF)", atRarExe},
        {"RAR (RAR 1.4)", atRAR},
    };
    for (const CorpusRow& row : rows) {
        const std::string path = corpus + "/" + row.file;
        ASSERT_TRUE(std::filesystem::is_regular_file(path)) << path;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(row.model, m, std::regex(R"((at\w+)(?: @(\d+))?)"))) << row.model;
        std::string expectedName = m[1];
        std::int32_t expectedOffset = m[2].matched ? std::stoi(m[2]) : 0;
        const auto ext = extended.find(row.cls);
        if (ext != extended.end()) {
            expectedName = ext->second == atRAR ? "atRAR" : "atRarExe";
            expectedOffset = ext->second == atRAR ? 1 : 0;  // 0: wherever the marker is
        }

        const Recognised r = Recognise(path);
        const std::string bytes = ReadFile(path);
        static const char* const kNames[] = {
            "atNA",     "atUnsupported", "atFileError", "atUnknown", "atARC",    "atArcExe",    "atARJ",
            "atArjExe", "atBH",          "atBHExe",     "atCAB",     "atGZip",   "atHA",        "atLHA",
            "atLhaExe", "atLZH",         "atLzhExe",    "atPAK",     "atPakExe", "atRAR",       "atRarExe",
            "atTAR",    "atUUE",         "atZIP",       "atZipExe",  "atZip250", "atZip250Exe", "atZOO",
        };
        EXPECT_EQ(kNames[r.type], expectedName) << row.file << " (" << row.cls << ")";
        EXPECT_EQ(r.size, static_cast<std::int32_t>(bytes.size())) << row.file;
        if (expectedOffset != 0) {
            EXPECT_EQ(r.offset, expectedOffset) << row.file;
        }
        if (r.type == atRarExe) {
            const std::string at = bytes.substr(static_cast<std::size_t>(r.offset - 1), 7);
            EXPECT_TRUE(at == "Rar!\x1A\x07\x00"s || at == "Rar!\x1A\x07\x01"s) << row.file << " at " << r.offset;
        }
        // Whatever is taken for RAR must open, unless the library could not
        // list it either.
        if (haveUnrar && (r.type == atRAR || r.type == atRarExe) && !row.listing.starts_with("-")) {
            const unsigned opened = Unrar().OpenResult(path);
            EXPECT_TRUE(opened == 0 ||
                        (opened == kMissingPassword && row.listing.find("encrypted headers") != std::string::npos))
                << row.file << ": UnRAR open result " << opened;
        }
    }
}

}  // namespace
