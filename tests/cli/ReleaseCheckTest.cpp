// setup --check, run as a process with no display: a sound release passes,
// and each fault of a release is named by the check that found it, alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "CliFixture.h"
#include "controls/ClipFixture.h"

using namespace clitest;

namespace {

// The checks that reported a fault, from the report's lines.
std::set<std::string> FaultyChecks(const std::string& Report) {
    // The set folds repeated faults of one check into a single name, so callers learn which checks
    // complained, not how often. A report without FAULT lines gives the empty set.
    std::set<std::string> checks;
    for (const std::string& line : Lines(Report))
        if (line.starts_with("FAULT ")) {
            // The search starts behind the six characters of "FAULT " and skips the padding that
            // is left. In "FAULT  fonts        no font" the name starts at 7.
            const std::size_t start = line.find_first_not_of(' ', 6);
            // The name ends at the first pair of spaces, not at the first space, so a check whose
            // name has a single space in it, like "info text", stays whole. For "fonts" starting
            // at 7 the pair is at 12, which gives a length of 5.
            checks.insert(line.substr(start, line.find("  ", start) - start));
        }
    return checks;
}

// Checks one release in two ways, with its own copy of setup and no folder named, then with the
// tested program and the folder as an argument, and expects the same report from both.
TEST(ReleaseCheck, TheDemoReleaseInstallsCleanlyCheckedFromItsOwnFolderOrFromElsewhere) {
    const std::string demo = DEMO_DIR;
    if (!fs::exists(demo + "/setup")) GTEST_SKIP() << "the demo release was not built (needs rar and ffmpeg)";
    testsupport::TempDir dir;
    // Its own copy of setup, with no folder named: the folder it lies in.
    const Outcome own = Start(demo + "/setup", {"--check"}, dir.str(), dir.file("own")).Finish();
    EXPECT_EQ(own.code, 0) << own.out << own.err;
    EXPECT_THAT(own.out, testing::HasSubstr("Checking the release in " + demo));
    EXPECT_THAT(Lines(own.out).back(), "The release would install cleanly.");
    // MatchesRegex has to match the whole line, hence the ".*" at the end; " +" allows for the
    // padding between the columns. The space after the name keeps a longer name from passing for a
    // shorter one.
    for (const char* check : {"install.ini", "archive", "space", "info text", "description", "tune", "clip"})
        EXPECT_THAT(Lines(own.out), testing::Contains(testing::MatchesRegex("ok +" + std::string(check) + " .*")))
            << check;

    // The folder is given with a slash at its end here, and the report must still equal the first
    // one character for character, so the slash may not show in any path it prints.
    const Outcome named = Start(SETUP_EXE, {"--check", demo + "/"}, dir.str(), dir.file("named")).Finish();
    EXPECT_EQ(named.code, 0) << named.out << named.err;
    EXPECT_EQ(named.out, own.out);
}

// One row of the table below, filled in by position. An empty function means that step is left
// out, and an empty set of faults means the release is sound and the exit code must be 0.
struct FaultCase {
    const char* what;
    // Changes the fixture's tree, keys or rar switches, which only has an effect before
    // MakeRelease packs and writes them.
    std::function<void(CliTest&)> arrange;  // before the release is complete
    // Works on files that are there only once the release is made, such as the archive, its
    // volumes or the clip.
    std::function<void(CliTest&)> damage;   // after
    // Compared as a whole set: a further check that reports a fault fails the case just as a
    // missing one does.
    std::set<std::string> faults;           // the checks that report it
    std::string said;                       // a line of the report holds this
    // Last and with a default, so that rows without a password can leave it out. Empty means the
    // option is not passed at all; the rows that use it give the line end as part of the content.
    std::string password = {};              // --password-file with this content
};

// GoogleTest finds this by the argument's type, so it has to stay in the namespace of FaultCase.
// It makes a failing case print its description instead of the raw bytes of the struct.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.what; }

class Checked : public CliTest, public testing::WithParamInterface<FaultCase> {};

// Looked up in the finished archive to find where an entry's data lies. That works only while the
// entry is stored uncompressed, since packed data would not hold this text as written.
const std::string kMarker = "DAMAGE-ME-" + rarfixtures::Incompressible(64, 11);

// Runs one row: arrange, make the release, damage it, check it. GoogleTest builds a new fixture
// for each row, so what one row does to tree, keys or switches does not reach the next.
TEST_P(Checked, EachFaultIsNamedByItsCheckAndMakesTheCheckFail) {
    const FaultCase& c = GetParam();
    if (c.arrange) c.arrange(*this);
    MakeRelease(true);
    if (c.damage) c.damage(*this);
    std::vector<std::string> args = {"--check"};
    if (!c.password.empty()) {
        args.push_back("--password-file");
        args.push_back(PasswordFile(c.password));
    }
    // The folder comes last, behind --check and, where a row has a password, behind
    // --password-file and its path.
    args.push_back(release);
    const Outcome run = Setup(args);
    EXPECT_EQ(FaultyChecks(run.out), c.faults) << run.out;
    // The expected code follows from the expected faults: none gives 0, one or more gives 1. A run
    // that ends with the code for a stopped check (2) or for trouble of its own (3) therefore
    // fails here too.
    EXPECT_EQ(run.code, c.faults.empty() ? 0 : 1) << run.out << run.err;
    EXPECT_THAT(run.out, testing::HasSubstr(c.said));
    EXPECT_FALSE(fs::exists(dest)) << "a check installs nothing";
    // Faults are findings and belong in the report on standard output; standard error has to stay
    // empty even when the release is faulty.
    EXPECT_TRUE(run.err.empty()) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    ReleaseCheck, Checked,
    testing::Values(FaultCase{"a sound release", {}, {}, {}, "The release would install cleanly."},
                    FaultCase{"a sound release's tune", {}, {}, {}, "tune.mid plays with the SoundFont /"},
                    FaultCase{"a missing file",
                              {},
                              [](CliTest& t) { fs::remove(t.release + "/info.nfo"); },
                              {"install.ini"},
                              "info.nfo). To do: put the file there, or correct sNfoFile in install.ini's [install] "
                              "section."},
                    FaultCase{"a damaged entry",
                              [](CliTest& t) {
                                  // The marker opens the entry, so the place where it is found is
                                  // the start of the entry's data, with 50000 more bytes behind
                                  // it.
                                  t.tree["second.dat"] = kMarker + rarfixtures::Incompressible(50000, 9);
                                  t.rarSwitches = "-ma5 -m0";
                              },
                              [](CliTest& t) {
                                  // Offset 20 is past the 10 characters of "DAMAGE-ME-" and inside
                                  // the 64 that follow. Only the entry's data changes, while the
                                  // archive's headers stay intact, so the entry can still be
                                  // listed and the fault can name it.
                                  rarfixtures::Overwrite(t.archive, rarfixtures::Find(t.archive, kMarker) + 20, "XX");
                              },
                              {"archive"},
                              "second.dat: error(25108)"},
                    FaultCase{"a missing volume",
                              [](CliTest& t) {
                                  // Stored without compression, the tree has to fill at least four
                                  // volumes, because pack.part4.rar is removed afterwards.
                                  // Removing a file that is not there raises no error, so a
                                  // smaller tree would show only as a missing fault.
                                  t.rarSwitches = "-ma5 -m0 -v200k";
                                  // Splitting gives the files numbered names, so the key has to
                                  // name the first volume instead of a single archive.
                                  t.keys["sRarFile"] = "pack.part1.rar";
                              },
                              [](CliTest& t) { fs::remove(t.release + "/pack.part4.rar"); },
                              {"volumes"},
                              "the volume pack.part4.rar of pack.part1.rar is missing"},
                    FaultCase{"a volume cut short",
                              [](CliTest& t) {
                                  // Same split as above. Cutting the second volume to 150000 bytes
                                  // leaves it shorter than the 200k of a full one, and this one
                                  // damage is reported by two checks, so the row expects both
                                  // names.
                                  t.rarSwitches = "-ma5 -m0 -v200k";
                                  t.keys["sRarFile"] = "pack.part1.rar";
                              },
                              [](CliTest& t) { fs::resize_file(t.release + "/pack.part2.rar", 150000); },
                              {"archive", "volumes"},
                              "The volume pack.part2.rar is shorter than the first volume of the set"},
                    FaultCase{"an entry that climbs out of the destination",
                              {},
                              [](CliTest& t) { rarfixtures::RarRename(t.archive, "readme.txt", "../escape.txt"); },
                              {"archive"},
                              "error(25162)"},
                    FaultCase{"a broken MIDI file",
                              {},
                              [](CliTest& t) {
                                  // A header, then a track that ends in the middle of a note.
                                  testsupport::WriteFile(
                                      t.release + "/tune.mid",
                                      std::string("MThd\0\0\0\x06\0\0\0\x01\x01\xE0MTrk\0\0\x01\0\0\x90\x3C", 25));
                              },
                              {"tune"},
                              "tune.mid plays no sound"},
                    FaultCase{"a clip that is no clip",
                              {},
                              [](CliTest& t) { testsupport::WriteFile(t.release + "/outro.avi", "RIFF....AVI LIST"); },
                              {"clip"},
                              "Cannot play the clip "},
                    FaultCase{"a clip in a codec the release folder's FFmpeg leaves out (Debian's plays it)",
                              {},
                              [](CliTest& t) {
                                  // An ASSERT in a lambda leaves only the lambda. If ffmpeg fails
                                  // here, the failure is recorded, but the test goes on and checks
                                  // the release with the clip it had before.
                                  ASSERT_EQ(testsupport::Run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
                                                             "testsrc=size=96x64:rate=10 -frames:v 3 -c:v ffv1 -an " +
                                                             rarfixtures::Quote(t.release + "/outro.avi")),
                                            0);
                              },
                              {"clip"},
                              "its video is in ffv1 (FFmpeg video codec #1), which the installer does not play. "
                              "To do: save the clip again as an AVI file in uncompressed, Microsoft RLE, Microsoft "
                              "Video 1, Cinepak,"},
                    FaultCase{"a clip of 16000x16000 pixels",
                              {},
                              [](CliTest& t) {
                                  ASSERT_TRUE(clipfixture::MakeClaimingClip(t.release + "/outro.avi", 16000, 16000));
                              },
                              {"clip"},
                              "are larger than a clip's 4096 a side"},
                    FaultCase{"a clip of a million frames",
                              {},
                              [](CliTest& t) {
                                  // 64x48 is well within the 4096 a side, so the number of frames,
                                  // 1000000 against 18000, is the only limit this clip exceeds.
                                  ASSERT_TRUE(clipfixture::MakeClaimingClip(t.release + "/outro.avi", 64, 48, 1000000));
                              },
                              {"clip"},
                              "its 1000000 frames are more than a clip's 18000"},
                    FaultCase{"nSpaceRequired smaller than the archive",
                              [](CliTest& t) { t.keys["nSpaceRequired"] = "1"; },
                              {},
                              {"space"},
                              "set nSpaceRequired=2 or more"},
                    FaultCase{"encrypted, and no password",
                              [](CliTest& t) { t.rarSwitches = "-ma5 -hpSECRET"; },
                              {},
                              {"archive"},
                              "without its password it cannot be tested"},
                    FaultCase{"names that cannot be checked under encrypted headers",
                              {},
                              [](CliTest& t) { rarfixtures::WindowsNamesUnderEncryptedHeaders(t.archive, "SECRET"); },
                              {"archive"},
                              "pack the archive without encrypted headers",
                              "SECRET\n"},
                    FaultCase{"encrypted, with its password",
                              [](CliTest& t) { t.rarSwitches = "-ma5 -hpSECRET"; },
                              {},
                              {},
                              "The release would install cleanly.",
                              "SECRET\n"}));

// The fonts a release folder ships must draw every character it shows: on a
// bare machine a character none of them has is an empty box. Here the folder
// ships DejaVu Sans alone, which has Latin, Greek, Cyrillic, Hebrew and
// Arabic but no CJK or Devanagari letters.
TEST_F(CliTest, TheFontsCheckNamesEveryCharacterTheShippedFontsCannotDrawAndWhere) {
    // Rows for a loop inside one test, not parameters, so the loop itself has to put the fixture
    // back between them.
    struct Case {
        const char* what;
        std::function<void(CliTest&)> arrange;  // before the release is made
        std::vector<std::string> said;          // the fonts lines, up to ". To do:"
    };
    const std::string bad = "no font in fonts/ draws ";
    const Case cases[] = {
        {"Latin, Greek, Cyrillic, Hebrew and Arabic",
         [](CliTest& t) {
             t.keys["sTitle"] = "Snežná Zima – Снег Χιόνι";
             t.keys["sScrollText"] = "שלום · مرحبا";
         },
         {"ok     fonts        the 1 fonts in fonts/ draw all"}},
        {"a title with a CJK letter",
         [](CliTest& t) { t.keys["sTitle"] = "Snow 雪"; },
         {"FAULT  fonts        " + bad + "雪 (U+96EA) of the title (sTitle): on a machine without those fonts they "
                                       "show as empty boxes"}},
        {"Devanagari in the scrolling text, Japanese in the info text",
         [](CliTest& t) {
             // The report lists each missing character once, in order of code point and not of the
             // text: "ゆき" is reported as U+304D, then U+3086. Combining signs such as U+094D count
             // as characters of their own.
             t.keys["sScrollText"] = "नमस्ते";
             t.keys["sNfoFile"] = "snow.nfo";
             // The line end is part of the text, yet the expected report names only the two
             // letters: control characters are not counted as something a font must draw.
             testsupport::WriteFile(t.release + "/snow.nfo", "ゆき\r\n");
         },
         {"FAULT  fonts        " + bad +
              "त (U+0924), न (U+0928), म (U+092E), स (U+0938), े (U+0947), ् (U+094D) of the scrolling text (sScrollText): on a "
              "machine without those fonts they show as empty boxes",
          "FAULT  fonts        " + bad + "き (U+304D), ゆ (U+3086) of snow.nfo: on a machine without those fonts they "
                                        "show as empty boxes"}},
        {"an entry name in Japanese",
         [](CliTest& t) { t.tree["データ.txt"] = "data"; },
         {"FAULT  fonts        " + bad + "タ (U+30BF), デ (U+30C7), ー (U+30FC) of the archive's names: on a machine "
                                        "without those fonts they show as empty boxes"}},
        {"a font file that is no font",
         [](CliTest& t) { testsupport::WriteFile(t.release + "/fonts/Broken.ttf", "not a font"); },
         {"FAULT  fonts        fonts/Broken.ttf is no font Qt can read", "ok     fonts        the 1 fonts in fonts/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts every row from an empty release. The rows share one fixture, and a leftover would
        // change the next result: if the CJK title of the second row stayed in keys, the third
        // would get one fonts line more than it expects.
        fs::remove_all(release);
        fs::remove_all(dir.file("work"));
        SetUp();
        tree = rarfixtures::SmallRelease();
        fs::create_directories(release + "/fonts");
        // Throws when DejaVu Sans is not installed at this path, or when the target is still there
        // from the row before, which is why the release folder is removed first. The reports that
        // speak of "the 1 fonts" count this file.
        fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", release + "/fonts/DejaVuSans.ttf");
        c.arrange(*this);
        MakeRelease();
        const Outcome run = Setup({"--check", release});
        std::vector<std::string> said;
        // The state fills the first seven columns ("FAULT  ", "ok     "), and the check's name
        // starts at 7. substr(7) throws on a shorter line, so the report may not hold an empty
        // one. A line without advice is kept whole.
        for (const std::string& line : Lines(run.out))
            if (line.substr(7).starts_with("fonts ")) said.push_back(line.substr(0, line.find(". To do:")));
        // Has to be an ASSERT: the loop below uses the same index for both lists and would read
        // past the end of the shorter one.
        ASSERT_EQ(said.size(), c.said.size()) << run.out;
        for (std::size_t i = 0; i < said.size(); ++i) EXPECT_THAT(said[i], testing::StartsWith(c.said[i]));
        // Only the first line decides, so in a row with both kinds of line the fault has to be
        // listed first, as in the one with the broken font file.
        if (c.said.front().starts_with("FAULT")) {
            EXPECT_EQ(run.code, 1) << run.out;
        }
    }
}

// Uses the very title that is a fault when the folder ships DejaVu Sans alone. Without a fonts
// folder it must give a note and no fault.
TEST_F(CliTest, AFolderWithoutFontsLeavesTheirCheckToTheSystem) {
    keys["sTitle"] = "Snow 雪";
    MakeRelease();
    const Outcome run = Setup({"--check", release});
    EXPECT_THAT(run.out, testing::Not(testing::HasSubstr("FAULT  fonts")));
    EXPECT_THAT(run.out, testing::HasSubstr("note   fonts        not checked: the folder ships no fonts"));
}

// Breaks three keys at once to show that the first fault does not end the reading of install.ini.
// The faults are expected in a fixed order: title, space, clip.
TEST_F(CliTest, EveryFaultOfInstallIniIsReportedAtOnce) {
    keys["sTitle"] = "";
    keys["nSpaceRequired"] = "abc";
    keys["sAviFile"] = "gone.avi";
    MakeRelease();
    const Outcome run = Setup({"--check", release});
    EXPECT_EQ(run.code, 1);
    std::vector<std::string> faults;
    // "FAULT  install.ini  " is 20 characters long, so the text kept runs from there up to the
    // advice, and the comparison covers the whole message.
    for (const std::string& line : Lines(run.out))
        if (line.starts_with("FAULT  install.ini  ")) faults.push_back(line.substr(20, line.find(". To do:") - 20));
    EXPECT_EQ(faults, (std::vector<std::string>{"The ident (sTitle) on the install is empty",
                                                "The ident nSpaceRequied is empty",
                                                "File not found (" + release + "/gone.avi)"}));
}

// Two file keys left empty both lead to the release's folder: each fault's
// advice names its own key.
TEST_F(CliTest, EachMissingFileIsToldWithItsOwnKey) {
    keys["sMidiFile"] = "";
    keys["sAviFile"] = "";
    MakeRelease();
    const Outcome run = Setup({"--check", release});
    EXPECT_EQ(run.code, 1);
    std::vector<std::string> advice;
    // Keeps only the advice. A fault line without "To do: " would make substr throw and so fail
    // the test, not slip through.
    for (const std::string& line : Lines(run.out))
        if (line.starts_with("FAULT  install.ini  File not found")) advice.push_back(line.substr(line.find("To do: ")));
    EXPECT_EQ(advice, (std::vector<std::string>{
                          "To do: put the file there, or correct sMidiFile in install.ini's [install] section.",
                          "To do: put the file there, or correct sAviFile in install.ini's [install] section."}))
        << run.out;
}

// --- a signal in the middle of the check -------------------------------------

struct StopCase {
    // Also the text looked for in "Stopped (SIGINT)", so it has to be spelled as the program
    // prints it.
    const char* name;
    int signal;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class CheckInterrupted : public CliTest, public testing::WithParamInterface<StopCase> {};

// The archive is unpacked into a scratch folder of the temporary folder; a
// signal while it is filled ends the check, and the folder goes with it.
TEST_P(CheckInterrupted, TheScratchFolderIsRemovedAndTheCheckEndsWithCode2) {
    const StopCase& c = GetParam();
    // The signal must come while the archive is being unpacked; this many files keep the scratch
    // folder filling while the test polls for the first one.
    ManyFiles(3000);
    MakeRelease();
    // A temporary folder of the test's own: any regular file in it then comes from the check,
    // which is what the polling below relies on.
    const std::string temp = dir.file("tmp");
    fs::create_directories(temp);
    const Started started = Start(Program(), {"--check", release}, dir.str(), dir.file("check"), {{"TMPDIR", temp}});
    // Once files land in the scratch folder, the signal comes.
    const auto filling = [&] {
        // The folder changes while it is walked. With an error code, an entry that vanishes ends
        // this one look with false and the next poll tries again; the throwing overloads would end
        // the test.
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(temp, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_regular_file(ec)) return true;
        return false;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!filling() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Looks once more instead of trusting the loop, which also ends when the 60 seconds are over.
    // The signal is sent only if files are there at this moment.
    ASSERT_TRUE(filling()) << "the check never unpacked";
    ASSERT_EQ(kill(started.pid, c.signal), 0);
    const Outcome run = started.Finish(60);

    // Code 2 keeps a stopped check apart from a sound release (0), a faulty one (1) and a check
    // with trouble of its own (3).
    EXPECT_EQ(run.code, 2) << run.out << run.err;
    EXPECT_THAT(run.err, testing::HasSubstr("Stopped (" + std::string(c.name) + "): the check was not finished."));
    for (const auto& e : fs::directory_iterator(temp))
        EXPECT_FALSE(e.path().filename().string().starts_with("setup-check-")) << e.path() << " is left";
}

// Trouble with the temporary folder is the check's own: said as such, with
// exit code 3 and no fault of the release, and nothing of the check is left
// there (Qt's runtime folder neither).
TEST_F(CliTest, TheChecksOwnScratchTroubleIsToldAsItsOwnAndNothingIsLeftInTheTemporaryFolder) {
    // Stored as it is, this entry alone takes 900000 bytes, while the tmpfs of 300k below holds
    // 307200, so unpacking cannot fit there.
    tree["big.dat"] = rarfixtures::Incompressible(900000, 5);
    rarSwitches = "-ma5 -m0";
    // Large enough for the bigger archive: the space check faults a value smaller than the
    // archive, and this test expects no fault at all.
    keys["nSpaceRequired"] = "5";
    MakeRelease(true);
    testsupport::ScopedEnvironment env;
    // Without this variable Qt makes its runtime folder in the temporary folder, so the search for
    // leftovers below covers that folder too.
    env.Unset("XDG_RUNTIME_DIR");
    struct Case {
        const char* what;
        std::string tmp;
        const char* size;  // of a tmpfs mounted there; none when empty
        int code;
        std::string said;
    };
    const Case cases[] = {
        {"a temporary folder with room", dir.file("roomy"), "", 0, "The release would install cleanly."},
        {"a temporary folder that is not there", dir.file("none"), "", 3,
         "CHECK  archive      not tested: this check could make no scratch folder in "},
        {"a temporary folder too small for the archive", dir.file("small"), "300k", 3,
         "and this check's scratch folder "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Compared as strings, since two char pointers would compare addresses. The text has to
        // stay the same as in the row above, or the folder that should be missing would be made.
        if (c.what != std::string("a temporary folder that is not there")) fs::create_directories(c.tmp);
        bool mounted = false;
        if (*c.size) {
            // Without root, or where the mount is refused, the row is passed over and the others
            // still run.
            if (!testsupport::IsRoot()) continue;  // mounting a tmpfs needs root
            mounted = testsupport::Run("mount -t tmpfs -o size=" + std::string(c.size) + " tmpfs " +
                                       rarfixtures::Quote(c.tmp) + " 2>/dev/null") == 0;
            if (!mounted) continue;
        }
        const Outcome run = Start(Program(), {"--check", release}, dir.str(), dir.file("check"), {{"TMPDIR", c.tmp}})
                                .Finish();
        EXPECT_EQ(run.code, c.code) << run.out << run.err;
        EXPECT_THAT(run.out, testing::HasSubstr(c.said));
        EXPECT_EQ(FaultyChecks(run.out), std::set<std::string>{}) << "the release is faulted for the check's trouble";
        if (c.code == 3) {
            EXPECT_THAT(run.out, testing::HasSubstr("the trouble marked CHECK was its own, not the release's."));
        }
        // The row with the missing folder has nothing to list, and directory_iterator would throw
        // on it.
        if (fs::exists(c.tmp))
            for (const auto& e : fs::directory_iterator(c.tmp)) ADD_FAILURE() << e.path() << " is left";
        // The check runs with this as its current folder, so a scratch folder made here for want
        // of a temporary one would be found.
        for (const auto& e : fs::directory_iterator(dir.str()))
            EXPECT_FALSE(e.path().filename().string().starts_with("setup-check-")) << e.path() << " in the current folder";
        // Comes after the search for leftovers, since unmounting takes the tmpfs's content out of
        // sight. The checks in this loop are EXPECTs: an ASSERT would return early and leave the
        // tmpfs mounted.
        if (mounted) testsupport::Run("umount " + rarfixtures::Quote(c.tmp));
    }
    // A runtime folder Qt will not take, as it is or not this user's alone:
    // the check's own instead, and nothing left; the folder keeps its mode.
    const std::string roomy = dir.file("roomy");
    for (const fs::perms mode : {fs::perms(0755), fs::perms(0777)}) {
        // The trace shows the mode in decimal: 493 for 0755 and 511 for 0777.
        SCOPED_TRACE(static_cast<int>(mode));
        const std::string shared = dir.file("shared-runtime");
        fs::create_directories(shared);
        // Set explicitly because the mode of a new folder depends on the umask, and because in the
        // second round the folder is already there with the first round's mode.
        fs::permissions(shared, mode);
        env.Set("XDG_RUNTIME_DIR", shared);
        const Outcome run = Start(Program(), {"--check", release}, dir.str(), dir.file("check"), {{"TMPDIR", roomy}})
                                .Finish();
        EXPECT_EQ(run.code, 0) << run.out << run.err;
        for (const auto& e : fs::directory_iterator(roomy)) ADD_FAILURE() << e.path() << " is left";
        EXPECT_EQ(fs::status(shared).permissions(), mode);
    }
}

INSTANTIATE_TEST_SUITE_P(ReleaseCheck, CheckInterrupted,
                         testing::Values(StopCase{"SIGINT", SIGINT}, StopCase{"SIGTERM", SIGTERM},
                                         StopCase{"SIGHUP", SIGHUP}));

}  // namespace
