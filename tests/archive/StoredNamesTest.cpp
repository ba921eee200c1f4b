// The names a RAR archive stores, read from its headers as they are (RAR 5
// and RAR 4), and what a run makes of a name the library hands over changed:
// refused under its stored name, installed, or told that it could not be
// checked.
#include "archive/StoredNames.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/UnRAR.h"
#include "archive/UnRARTestSupport.h"
#include "platform/PathStyle.h"
#include "support/Rar5Writer.h"
#include "support/RarFixtures.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using rarfixtures::Quote;
using rarfixtures::ReadTree;
using rarfixtures::Tree;
using stored_names::Format;
using stored_names::Host;
using Names = std::vector<std::string>;

const bool kWindows = NativePathStyle == PathStyle::Windows;

Names NamesOf(const stored_names::Volume& volume) {
    Names names;
    for (const auto& entry : volume.entries) names.push_back(entry.name);
    return names;
}

// A file for rar to pack: its bytes, or that many bytes of noise.
struct Source {
    std::string name;  // '/' between names; any character the host's file system takes
    std::string data = "x";
    std::size_t noise = 0;
};

enum class Made { Rar5, Rar4 };

// Packs the files with the host's rar, in their order, into tmp/archive.
// They are made by the host's shell too: under Wine a name with ':' or '\\'
// is one Windows could not make.
std::string Pack(const testsupport::TempDir& tmp, const std::string& archive, const std::vector<Source>& files,
                 Made format, const std::string& switches = "") {
    const std::string source = tmp.file("source-" + archive);
    fs::create_directories(testsupport::PathOf(source));
    if (format == Made::Rar4) testsupport::WriteFile(tmp.file(archive), rarfixtures::kEmptyRar4);
    std::string command = "cd " + Quote(source);
    for (const Source& file : files) {
        if (const std::size_t slash = file.name.rfind('/'); slash != std::string::npos)
            command += " && mkdir -p " + Quote(file.name.substr(0, slash));
        command += file.noise > 0 ? " && head -c " + std::to_string(file.noise) + " /dev/urandom > " + Quote(file.name)
                                  : " && printf '%s' " + Quote(file.data) + " > " + Quote(file.name);
    }
    command += std::string(" && rar a -idq -y ") + (format == Made::Rar5 ? "-ma5 " : "") + switches + " " +
               Quote(tmp.file(archive));
    for (const Source& file : files) command += " " + Quote(file.name);
    command += " >/dev/null 2>&1";
    if (testsupport::Run(command) != 0) throw std::runtime_error("rar failed: " + command);
    return tmp.file(archive);
}

// rar 7 makes no RAR 4 volumes: the corpus's set of three (RAR 3, made on
// Unix) copied into tmp, the entry that starts in its last volume renamed
// to name (as long as "smallfile.txt"; its header's checksum made anew).
// Empty without the corpus.
std::string Rar4Volumes(const testsupport::TempDir& tmp, const std::string& name = "smallfile.txt") {
    if (testsupport::CorpusDir().empty()) return {};
    for (const char* part : {"part1", "part2", "part3"})
        testsupport::WriteFile(tmp.file(std::string("vols.") + part + ".rar"),
                               testsupport::ReadFile(testsupport::CorpusDir() + "/rarfile/rar3-vols." + part + ".rar"));
    const std::string last = tmp.file("vols.part3.rar");
    std::string bytes = testsupport::ReadFile(last);
    const std::string stored = "vols\\smallfile.txt";
    const std::size_t nameAt = bytes.find(stored);
    if (nameAt == std::string::npos || name.size() != 13 || nameAt < 32 || bytes[nameAt - 30] != '\x74')
        throw std::runtime_error("the corpus's rar3-vols.part3.rar is not the one expected");
    bytes.replace(nameAt + 5, name.size(), name);
    const std::size_t head = nameAt - 32;
    const std::size_t size = static_cast<unsigned char>(bytes[head + 5]) | static_cast<unsigned char>(bytes[head + 6]) << 8;
    const std::uint32_t crc = rar5::Crc32(bytes.substr(head + 2, size - 2));
    bytes[head] = static_cast<char>(crc & 0xFF);
    bytes[head + 1] = static_cast<char>(crc >> 8 & 0xFF);
    testsupport::WriteFile(last, bytes);
    return tmp.file("vols.part1.rar");
}

rar5::Entry File(std::string name, bool unixHost = true) {
    return {.kind = rar5::Kind::File, .name = std::move(name), .data = "x", .unixHost = unixHost};
}

TEST(StoredNames, NamesComeAsStoredInTheirOrder) {
    testsupport::TempDir tmp;
    const std::string archive = tmp.file("names.rar");
    rar5::Write(archive, {File("a:b.txt"),
                          File("back\\slash.txt"),
                          {.kind = rar5::Kind::Folder, .name = "dir."},
                          File("dir./in.txt", false),
                          File("z.txt"),
                          File("a_b.txt")});
    const Names expected = {"a:b.txt", "back\\slash.txt", "dir.", "dir./in.txt", "z.txt", "a_b.txt"};
    const stored_names::Volume volume = stored_names::Read(archive, 0, false);
    EXPECT_EQ(NamesOf(volume), expected);
    EXPECT_EQ(volume.format, Format::Rar5);
    EXPECT_TRUE(volume.whole);
    ASSERT_EQ(volume.entries.size(), expected.size());
    EXPECT_EQ(volume.entries[0].host, Host::Unix);
    EXPECT_EQ(volume.entries[3].host, Host::Windows);

    // Behind a program's image, from where the archive starts.
    const std::string joined = tmp.file("joined.exe");
    const std::string image(5000, 'M');
    testsupport::WriteFile(joined, image + testsupport::ReadFile(archive));
    EXPECT_EQ(NamesOf(stored_names::Read(joined, static_cast<std::int64_t>(image.size()), false)), expected);
    EXPECT_EQ(stored_names::Read(joined, 0, false).format, Format::Unknown) << "no archive starts there";
    EXPECT_THAT(NamesOf(stored_names::Read(tmp.file("missing.rar"), 0, false)), testing::IsEmpty());
}

// What rar itself stores, in both formats: RAR 4 keeps a name beyond ASCII
// in its Unicode form behind the legacy one, and '\\' as its separator;
// encrypted headers keep every name from us. RAR 4's form has 16 bits a
// character: rar keeps the low ones of U+1F600, and the library reads
// U+F600, as we do.
TEST(StoredNames, BothFormatsAsRarStoresThem) {
    const std::vector<Source> files = {{"café:x.txt"}, {"日本語:名.txt"}, {"😀_x.txt"}, {"dir/a:b.txt"}, {"plain.txt"}};
    for (const auto& [made, format] : {std::pair{Made::Rar5, Format::Rar5}, std::pair{Made::Rar4, Format::Rar4}}) {
        SCOPED_TRACE(format == Format::Rar5 ? "RAR 5" : "RAR 4");
        const Names expected = {"café:x.txt", "日本語:名.txt", format == Format::Rar5 ? "😀_x.txt" : "\uF600_x.txt",
                                "dir/a:b.txt", "plain.txt"};
        testsupport::TempDir tmp;
        const stored_names::Volume plain = stored_names::Read(Pack(tmp, "plain.rar", files, made), 0, false);
        EXPECT_EQ(plain.format, format);
        EXPECT_TRUE(plain.whole);
        EXPECT_EQ(NamesOf(plain), expected);
        for (const auto& entry : plain.entries) EXPECT_EQ(entry.host, Host::Unix) << entry.name;

        const std::string hidden = Pack(tmp, "hidden.rar", files, made, "-hpsecret");
        const stored_names::Volume encrypted = stored_names::Read(hidden, 0, false);
        EXPECT_EQ(encrypted.format, format);
        EXPECT_FALSE(encrypted.whole) << "nothing past encrypted headers is read";
        EXPECT_THAT(NamesOf(encrypted), testing::IsEmpty());
        EXPECT_EQ(stored_names::FormatAt(hidden, 0), format);
    }
}

// An entry is named in the volume where it starts; one continued from an
// earlier volume only when asked for, as the library hands it over in the
// volume a run opens first.
TEST(StoredNames, AnEntryIsNamedInTheVolumeWhereItStarts) {
    struct Set {
        const char* what;
        std::string first, second, last;
        Names big, later;
    };
    testsupport::TempDir tmp;
    Pack(tmp, "mv.rar", {{"big.bin", "", 150000}, {"later:x.txt"}, {"z.txt"}}, Made::Rar5, "-m0 -v40k");
    std::vector<Set> sets = {{"RAR 5", tmp.file("mv.part1.rar"), tmp.file("mv.part2.rar"), tmp.file("mv.part4.rar"),
                              {"big.bin"}, {"later:x.txt", "z.txt"}}};
    if (const std::string rar4 = Rar4Volumes(tmp); !rar4.empty())
        sets.push_back({"RAR 4", rar4, tmp.file("vols.part2.rar"), tmp.file("vols.part3.rar"),
                        {"vols/bigfile.txt"}, {"vols/smallfile.txt"}});
    else
        std::cerr << "no corpus: the RAR 4 volume set is not tried\n";
    for (const Set& set : sets) {
        SCOPED_TRACE(set.what);
        const stored_names::Volume first = stored_names::Read(set.first, 0, false);
        EXPECT_EQ(NamesOf(first), set.big);
        EXPECT_TRUE(first.whole);
        EXPECT_THAT(NamesOf(stored_names::Read(set.second, 0, false)), testing::IsEmpty());
        EXPECT_EQ(NamesOf(stored_names::Read(set.last, 0, false)), set.later);
        Names continued = set.big;
        continued.insert(continued.end(), set.later.begin(), set.later.end());
        EXPECT_EQ(NamesOf(stored_names::Read(set.last, 0, true)), continued);
    }
    EXPECT_FALSE(fs::exists(testsupport::PathOf(tmp.file("mv.part5.rar")))) << "the last volume is the fourth";
}

// Headers cut short give what came before, and say that they are not whole.
TEST(StoredNames, ADamagedHeaderEndsTheList) {
    for (const Made made : {Made::Rar5, Made::Rar4}) {
        SCOPED_TRACE(made == Made::Rar5 ? "RAR 5" : "RAR 4");
        testsupport::TempDir tmp;
        const std::string archive = Pack(tmp, "cut.rar", {{"one.txt"}, {"two.txt"}}, made);
        const std::uint64_t second = rarfixtures::Find(archive, "two.txt");
        ASSERT_NE(second, std::string::npos);
        rarfixtures::Truncate(archive, second);
        const stored_names::Volume volume = stored_names::Read(archive, 0, false);
        EXPECT_EQ(NamesOf(volume), Names{"one.txt"});
        EXPECT_FALSE(volume.whole);
    }
}

// --- a run ------------------------------------------------------------------

std::string Error(const std::string& name, int number) { return "Error|" + name + "|0|" + std::to_string(number); }

// What a run of the archive into tmp/dest did: its errors, sorted, and the
// destination's files.
struct RunResult {
    std::vector<std::string> errors;
    Tree installed;
    std::vector<std::string> events;
};

RunResult Install(const testsupport::TempDir& tmp, const std::string& archive) {
    const std::string dest = tmp.file("dest");
    fs::create_directories(testsupport::PathOf(dest));
    TUnRAR unrar(nullptr);
    unrartest::Recorder rec;
    rec.prefix = dest + "/";
    rec.Attach(unrar);
    rec.password = [](const std::string&, std::string& password, bool&) { password = "secret"; };
    unrar.SetArchiveFile(archive);
    unrar.SetExtractDir(dest);
    unrar.Extract();
    RunResult run{rec.Only("Error"), ReadTree(dest), rec.events};
    std::sort(run.errors.begin(), run.errors.end());
    return run;
}

// What becomes of an archive's entries on one system.
struct Outcome {
    Tree installed;
    std::vector<std::string> errors;  // in any order
};

// Makes the archive in tmp; the name of the (first) volume to open, empty
// when it cannot be made here.
using Maker = std::function<std::string(const testsupport::TempDir& tmp)>;

Maker Packed(std::vector<Source> files, Made format, std::string switches = "") {
    return [=](const testsupport::TempDir& tmp) {
        const std::string archive = Pack(tmp, "names.rar", files, format, switches);
        return switches.find("-v") == std::string::npos ? archive : tmp.file("names.part1.rar");
    };
}

struct Case {
    const char* what;
    Maker make;
    Outcome onLinux;
    Outcome onWindows;
};

// The library hands over, on Windows, a ':' as '_' and in RAR 5 a '\\' too;
// on Linux only the '\\' of a RAR 5 name made on Windows. A name it changed
// is refused under the name the archive stores, wherever the entry starts; a
// name that only may stand for another one, under headers that cannot be
// read, is installed and told once. In RAR 4 a '\\' separates whatever the
// host.
TEST(UnRARStoredNames, EachNameIsInstalledRefusedOrToldAsStored) {
    const std::vector<Source> mixed = {{"a_b.txt", "genuine"}, {"a:b.txt", "colon"}, {"café:x.txt", "cafe"},
                                       {"dir/c:d.txt", "dir"}, {"ok.txt", "ok"}};
    const Tree allOfThem = {{"a_b.txt", "genuine"}, {"a:b.txt", "colon"}, {"café:x.txt", "cafe"},
                            {"dir/c:d.txt", "dir"}, {"ok.txt", "ok"}};
    const Outcome mixedOnWindows = {{{"a_b.txt", "genuine"}, {"ok.txt", "ok"}},
                                    {Error("a:b.txt", errNameNotHeld), Error("café:x.txt", errNameNotHeld),
                                     Error("dir/c:d.txt", errNameNotHeld)}};
    const std::vector<Source> later = {{"big.bin", "", 150000}, {"later:x.txt", "later"}, {"z_ok.txt", "z"}};
    const std::vector<Source> hidden = {{"ok.txt", "ok"}, {"a:b.txt", "colon"}, {"c:d.txt", "second"}};
    const Outcome hiddenOnWindows = {{{"ok.txt", "ok"}, {"a_b.txt", "colon"}, {"c_d.txt", "second"}},
                                     {Error("a_b.txt", errNamesUnchecked)}};
    const std::vector<Case> cases = {
        {"RAR 5", Packed(mixed, Made::Rar5), {allOfThem, {}}, mixedOnWindows},
        {"RAR 4, Unicode names", Packed(mixed, Made::Rar4), {allOfThem, {}}, mixedOnWindows},
        {"RAR 5, a Unix name's '\\'",
         Packed({{"back\\slash.txt", "back"}, {"back_slash.txt", "genuine"}}, Made::Rar5),
         {{{"back\\slash.txt", "back"}, {"back_slash.txt", "genuine"}}, {}},
         {{{"back_slash.txt", "genuine"}}, {Error("back\\slash.txt", errNameNotHeld)}}},
        {"RAR 4, a Unix name's '\\' separates",
         Packed({{"back\\slash.txt", "back"}}, Made::Rar4),
         {{{"back/slash.txt", "back"}}, {}},
         {{{"back/slash.txt", "back"}}, {}}},
        {"RAR 5 volumes, names starting in the last one",
         Packed(later, Made::Rar5, "-m0 -v40k"),
         {{{"later:x.txt", "later"}, {"z_ok.txt", "z"}}, {}},
         {{{"z_ok.txt", "z"}}, {Error("later:x.txt", errNameNotHeld)}}},
        {"RAR 4 volumes, a name starting in the last one",
         [](const testsupport::TempDir& tmp) { return Rar4Volumes(tmp, "small:ile.txt"); },
         {{{"vols/small:ile.txt", ""}}, {}},
         {{}, {Error("vols/small:ile.txt", errNameNotHeld)}}},
        {"RAR 5, encrypted headers", Packed(hidden, Made::Rar5, "-hpsecret"),
         {{{"ok.txt", "ok"}, {"a:b.txt", "colon"}, {"c:d.txt", "second"}}, {}}, hiddenOnWindows},
        {"RAR 4, encrypted headers", Packed(hidden, Made::Rar4, "-hpsecret"),
         {{{"ok.txt", "ok"}, {"a:b.txt", "colon"}, {"c:d.txt", "second"}}, {}}, hiddenOnWindows},
        {"RAR 5 made on Windows, encrypted headers",
         [](const testsupport::TempDir& tmp) {
             rarfixtures::WindowsNamesUnderEncryptedHeaders(tmp.file("names.rar"), "secret");
             return tmp.file("names.rar");
         },
         {{{"ok.txt", "ok"}, {"a_b.txt", "ab"}, {"c_d.txt", "cd"}, {"added.txt", "added"}},
          {Error("a_b.txt", errNamesUnchecked)}},
         {{{"ok.txt", "ok"}, {"a_b.txt", "ab"}, {"c_d.txt", "cd"}, {"added.txt", "added"}},
          {Error("a_b.txt", errNamesUnchecked)}}},
        {"a Unix name's letters decomposed, beside a '_'",
         Packed({{"cafe\u0301_x.txt", "nfd"}}, Made::Rar5),
         {{{"cafe\u0301_x.txt", "nfd"}}, {}},
         {{{"caf\u00e9_x.txt", "nfd"}}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir tmp;
        const std::string archive = c.make(tmp);
        if (archive.empty()) {
            std::cerr << "no corpus: not tried: " << c.what << "\n";
            continue;
        }
        const RunResult run = Install(tmp, archive);
        const Outcome& expected = kWindows ? c.onWindows : c.onLinux;
        auto want = expected.errors;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(run.errors, want) << testing::PrintToString(run.events);
        // The large files that spread the volumes are no name's business;
        // the corpus's small file is judged by its name alone.
        Tree installed = run.installed;
        installed.erase("big.bin");
        installed.erase("vols/bigfile.txt");
        if (const auto small = installed.find("vols/small:ile.txt"); small != installed.end()) small->second.clear();
        EXPECT_EQ(installed, expected.installed) << testing::PrintToString(run.events);
    }
}

// rar makes no RAR 5 name on Windows; one holding a '\\' is handed over with
// '_' by the library on Linux too, and refused there as on Windows.
TEST(UnRARStoredNames, ABackslashOfAWindowsNameIsRefusedOnBothSystems) {
    testsupport::TempDir tmp;
    const std::string archive = tmp.file("win.rar");
    rar5::Write(archive, {File("a_b.txt", false), File("a\\b.txt", false), File("unix\\name.txt", true)});
    const RunResult run = Install(tmp, archive);
    std::vector<std::string> want = {Error("a\\b.txt", errNameNotHeld)};
    Tree installed = {{"a_b.txt", "x"}, {"unix\\name.txt", "x"}};
    if (kWindows) {
        want.push_back(Error("unix\\name.txt", errNameNotHeld));
        installed.erase("unix\\name.txt");
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(run.errors, want) << testing::PrintToString(run.events);
    EXPECT_EQ(run.installed, installed) << testing::PrintToString(run.events);
}

}  // namespace
