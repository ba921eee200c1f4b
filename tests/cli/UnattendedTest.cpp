// setup --unattended, run as a process with no display: what it installs is
// what `unrar x` unpacks, each exit code comes from a real release, faults of
// install.ini read as the window's boxes read, and the log and the progress
// say what happened.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <regex>

#include "CliFixture.h"

using namespace clitest;
using rarfixtures::ListAll;
using rarfixtures::ReadTree;

namespace {

// --- installs equal to unrar x ---------------------------------------------

struct InstallCase {
    // Shown by PrintTo as the case's name in failure messages; nothing is decided by it.
    const char* what;
    std::string switches;              // rar's, when the archive is made here
    // A non-empty list selects the corpus branch of the test, where switches and rarFile are not
    // read at all. That is why the last row can leave rarFile empty.
    std::vector<std::string> corpus;   // else these files of the corpus, the first named in install.ini
    std::string rarFile = "pack.rar";  // sRarFile
    // Its first line is the password. The rows give it with a line feed, with CR LF and a second
    // line, and with no line end at all.
    std::string passwordFile = {};     // its content; empty: no --password-file
    // Has to equal the first line of passwordFile, or unrar and setup would open the archive with
    // different passwords and the comparison would mean nothing.
    std::string password = {};         // for unrar x
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// InstallCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const InstallCase& c, std::ostream* os) { *os << c.what; }

class InstallsAsUnrarX : public CliTest, public testing::WithParamInterface<InstallCase> {};

TEST_P(InstallsAsUnrarX, TheDestinationHoldsWhatUnrarXUnpacksAndNothingElse) {
    const InstallCase& c = GetParam();
    if (!c.corpus.empty()) {
        SKIP_WITHOUT_CORPUS();
        MakeRelease();
        UseCorpusArchive(c.corpus);
    } else {
        rarSwitches = c.switches;
        keys["sRarFile"] = c.rarFile;
        MakeRelease();
    }
    std::vector<std::string> args = {"--unattended", "--dest", dest};
    if (!c.passwordFile.empty()) {
        args.push_back("--password-file");
        args.push_back(PasswordFile(c.passwordFile));
    }
    const Outcome run = Setup(args);
    ASSERT_EQ(run.code, 0) << run.err;
    const std::string expected = UnrarX(c.password);
    EXPECT_EQ(ListAll(dest), ListAll(expected)) << "no staging or kept-aside folder stays behind";
    EXPECT_TRUE(ReadTree(dest) == ReadTree(expected)) << "the bytes differ from unrar x";
    // The summary alone on standard output, for the script; no separator
    // before the sentence's full stop.
    EXPECT_THAT(Lines(run.out), testing::ElementsAre(testing::AllOf(testing::StartsWith("Installed "),
                                                                    testing::EndsWith(" into " + dest + "."))))
        << run.out;
    EXPECT_THAT(run.err, testing::Not(testing::HasSubstr("Installed "))) << "not said twice";
}

// In the volumes row -v200k splits the archive, so install.ini has to name pack.part1.rar. In the
// row with the Windows password file, "SECRET\r\nsecond line\r\n" must come out as SECRET: neither
// the carriage return nor the second line belongs to the password.
INSTANTIATE_TEST_SUITE_P(
    Unattended, InstallsAsUnrarX,
    testing::Values(InstallCase{"RAR5", "-ma5", {}}, InstallCase{"volumes", "-ma5 -m0 -v200k", {}, "pack.part1.rar"},
                    InstallCase{"encrypted data", "-ma5 -pSECRET", {}, "pack.rar", "SECRET\n", "SECRET"},
                    InstallCase{"encrypted names, a password file written on Windows",
                                "-ma5 -hpSECRET",
                                {},
                                "pack.rar",
                                "SECRET\r\nsecond line\r\n",
                                "SECRET"},
                    InstallCase{
                        "RAR 4 volumes from elsewhere",
                        "",
                        {"rarfile/rar3-vols.part1.rar", "rarfile/rar3-vols.part2.rar", "rarfile/rar3-vols.part3.rar"}},
                    InstallCase{"RAR 4 with encrypted names from elsewhere",
                                "",
                                {"rarfile/rar3-comment-hpsw.rar"},
                                "",
                                "password",
                                "password"}));

// --- the exit codes ----------------------------------------------------------

// Every distinct mark of a damaged stored entry: found again in the archive.
const std::string kMarker = "DAMAGE-ME-" + rarfixtures::Incompressible(64, 7);

// One row of the exit code table. The two hooks exist because some faults must be built into the
// archive or install.ini, while others can only be done to files that MakeRelease has already
// written.
struct ExitCase {
    const char* what;
    // An empty function, written {} in the table, means there is nothing to do; the test checks
    // for that before calling it.
    std::function<void(CliTest&)> arrange;  // before the release is complete
    std::function<void(CliTest&)> damage;   // after
    // The word PASSWORD in this list is a placeholder that the test replaces with the path of a
    // file holding a wrong password.
    std::vector<std::string> extra;         // arguments besides --unattended
    int code;
    std::string said;        // a line of standard error holds this
    // Left false where the row makes no claim about the destination, as with a damaged entry,
    // whose neighbours may already be installed. The test then does not look at the folder.
    bool untouched = false;  // nothing is written to the destination
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.what; }

class ExitCodes : public CliTest, public testing::WithParamInterface<ExitCase> {};

// Runs arrange, MakeRelease, damage and setup in that order, then compares the exit code and looks
// for the row's text within a single line of standard error.
TEST_P(ExitCodes, EachOutcomeHasItsCodeAndSaysWhy) {
    const ExitCase& c = GetParam();
    if (c.arrange) c.arrange(*this);
    MakeRelease();
    if (c.damage) c.damage(*this);
    std::vector<std::string> args = {"--unattended"};
    // The rows are made before a test object exists, so they cannot hold a path in its temporary
    // folder. The file is therefore written here, while the test runs.
    for (const std::string& a : c.extra) args.push_back(a == "PASSWORD" ? PasswordFile("WRONG\n") : a);
    const Outcome run = Setup(args);
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_THAT(Lines(run.err), testing::Contains(testing::HasSubstr(c.said))) << run.err;
    if (c.untouched) {
        // Stricter than an empty folder: the destination itself must not have been created.
        EXPECT_FALSE(fs::exists(dest)) << "nothing may be written";
    }
}

// -m0 stores the entry uncompressed, so the marker stands in the archive byte for byte and Find
// can locate it. With compression the search would have nothing to match. The log test further
// down calls this directly, also before MakeRelease.
const auto kDamagedEntry = [](CliTest& t) {
    t.tree["second.dat"] = kMarker + rarfixtures::Incompressible(50000, 9);
    t.rarSwitches = "-ma5 -m0";
};
// The volumes have to be small enough for a pack.part3.rar to exist, as the row using this removes
// that file.
const auto kVolumes = [](CliTest& t) {
    t.rarSwitches = "-ma5 -m0 -v200k";
    t.keys["sRarFile"] = "pack.part1.rar";
};

// The two rows with code 4 and no volumes differ in what survives. One replaces the whole archive
// with text; the other overwrites 24 bytes from offset 8, behind the RAR signature, and leaves the
// number in its message open. The two rows about room share one nSpaceRequired, so --force alone
// turns code 6 into 0. That value must exceed the free space of the machine running the tests.
INSTANTIATE_TEST_SUITE_P(
    Unattended, ExitCodes,
    testing::Values(ExitCase{"an entry damaged",
                             kDamagedEntry,
                             [](CliTest& t) {
                                 // Offset 20 is past the ten characters of "DAMAGE-ME-" and ten
                                 // into the random part of the marker. The two bytes therefore hit
                                 // the stored data of second.dat, not a header, and the archive
                                 // can still be opened and its other entries read.
                                 rarfixtures::Overwrite(t.archive, rarfixtures::Find(t.archive, kMarker) + 20, "XX");
                             },
                             {},
                             1,
                             "second.dat: error(25108)"},
                    ExitCase{"install.ini without a title",
                             [](CliTest& t) { t.keys["sTitle"] = ""; },
                             {},
                             {},
                             3,
                             "The ident (sTitle) on the install is empty",
                             true},
                    ExitCase{"not a RAR archive",
                             {},
                             [](CliTest& t) { testsupport::WriteFile(t.archive, "not an archive"); },
                             {},
                             4,
                             "pack.rar: error(25142)",
                             true},
                    ExitCase{"damaged at its start",
                             {},
                             [](CliTest& t) { rarfixtures::Overwrite(t.archive, 8, std::string(24, '\xA5')); },
                             {},
                             4,
                             "pack.rar: error(",
                             true},
                    ExitCase{"a volume missing",
                             kVolumes,
                             [](CliTest& t) { fs::remove(t.release + "/pack.part3.rar"); },
                             {},
                             4,
                             "The volume pack.part3.rar is missing"},
                    ExitCase{"encrypted, and no password file",
                             [](CliTest& t) { t.rarSwitches = "-ma5 -hpSECRET"; },
                             {},
                             {},
                             5,
                             "give its password with --password-file",
                             true},
                    ExitCase{"encrypted names, the wrong password",
                             [](CliTest& t) { t.rarSwitches = "-ma5 -hpSECRET"; },
                             {},
                             {"--password-file", "PASSWORD"},
                             5,
                             "is wrong",
                             true},
                    ExitCase{"encrypted data, the wrong password",
                             [](CliTest& t) { t.rarSwitches = "-ma5 -pSECRET"; },
                             {},
                             {"--password-file", "PASSWORD"},
                             5,
                             "is wrong"},
                    ExitCase{"the password file missing",
                             {},
                             {},
                             {"--password-file", "/nonexistent/password"},
                             5,
                             "cannot open the password file /nonexistent/password",
                             true},
                    ExitCase{"more room needed than the volume has",
                             [](CliTest& t) { t.keys["nSpaceRequired"] = "2000000000"; },
                             {},
                             {},
                             6,
                             "There is not enough free space in ",
                             true},
                    ExitCase{"the same, forced",
                             [](CliTest& t) { t.keys["nSpaceRequired"] = "2000000000"; },
                             {},
                             {"--force"},
                             0,
                             "Installing anyway (--force)"}));

// The corpus archive replaces the one MakeRelease built, so the order of these calls matters.
TEST_F(CliTest, ARar4ArchiveOpenedWithTheWrongPasswordIsAPasswordFault) {
    SKIP_WITHOUT_CORPUS();
    MakeRelease();
    UseCorpusArchive({"rarfile/rar3-comment-hpsw.rar"});
    const Outcome run = Setup({"--unattended", "--password-file", PasswordFile("wrong\n")});
    EXPECT_EQ(run.code, 5) << run.err;
    // Asks that no file was installed; unlike the untouched rows above, it does not ask that the
    // folder be absent.
    EXPECT_TRUE(ReadTree(dest).empty());
}

// --- the command line itself ------------------------------------------------

TEST_F(CliTest, AWrongCommandLineIsAUsageErrorWithTheUsageLineAndInstallsNothing) {
    MakeRelease();
    // Covers an unknown option, options without their value or with an empty one, a flag that is
    // given a value, a stray word, options that do not go with the chosen mode, two modes at once
    // and too many folders for --check.
    const std::vector<std::vector<std::string>> wrong = {
        {"--unattended", "--bogus"},
        {"--unattended", "--dest"},
        {"--unattended", "--dest="},
        {"--unattended", "--log"},
        {"--unattended", "--password-file"},
        {"--unattended", "--password", "SECRET"},  // never from the command line
        {"--unattended", "--force=yes"},
        {"--unattended", "stray"},
        {"--dest", "/tmp/x"},
        {"--unattended", "--check"},
        {"--check", "--dest", "/tmp/x"},
        {"--check", "a", "b"},
    };
    for (const auto& args : wrong) {
        SCOPED_TRACE(testing::PrintToString(args));
        const Outcome run = Setup(args);
        // Sets a mistake on the command line apart from codes 0 to 6, which the other tests expect
        // from runs whose arguments were accepted.
        EXPECT_EQ(run.code, 64);
        const auto lines = Lines(run.err);
        // Fatal because both lines are indexed below. The exact count also keeps progress or other
        // messages out of a usage error.
        ASSERT_EQ(lines.size(), 2u) << run.err;
        EXPECT_THAT(lines[0], testing::StartsWith("setup: "));
        EXPECT_THAT(lines[1], testing::StartsWith("usage: setup "));
        EXPECT_TRUE(run.out.empty());
    }
    EXPECT_FALSE(fs::exists(dest));
}

// Makes no release first, so neither answer may depend on one.
TEST_F(CliTest, HelpAndVersionAnswerOnStandardOutput) {
    const Outcome help = Setup({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_THAT(help.out, testing::StartsWith("usage: setup "));
    // An option dropped from the usage text fails here by name.
    for (const char* option :
         {"--unattended", "--dest", "--password-file", "--log", "--undo-on-failure", "--force", "--check", "--version"})
        EXPECT_THAT(help.out, testing::HasSubstr(option));
    EXPECT_EQ(Setup({"-h"}).out, help.out);

    const Outcome version = Setup({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_THAT(version.out, testing::StartsWith("setup (VeXN installer) "));
    EXPECT_TRUE(version.err.empty()) << version.err;
}

// --- install.ini faults read as the window's boxes read ------------------------

// The windowed program on Qt's offscreen platform, with the self-check
// printing every box it would show.
std::vector<std::string> BoxesOfTheWindow(CliTest& t) {
    // Started without arguments, the program takes the windowed path; the offscreen platform lets
    // it do so without a display.
    const Outcome run = Start(t.release + "/setup", {}, t.dir.str(), t.dir.file("window"),
                              {{"QT_QPA_PLATFORM", "offscreen"}, {"SETUP_SELF_CHECK", "1"}})
                            .Finish();
    // The prefix ends with the opening quote, and the closing quote is cut off below. For a box
    // saying "No title" the line has 34 characters: 34 - 25 for the prefix - 1 for the quote
    // leaves the 8 of the text.
    const std::string head = "self-check: message box \"";
    std::vector<std::string> boxes;
    for (const std::string& line : Lines(run.err))
        if (line.starts_with(head) && line.ends_with("\""))
            boxes.push_back(line.substr(head.size(), line.size() - head.size() - 1));
    return boxes;
}

// The expected lines are not written down here. They are taken from the windowed program run on
// the same release, so rewording a message in both places at once keeps the test passing, and
// rewording it in one does not.
TEST_F(CliTest, AFaultyInstallIniGivesTheTextsOfTheBoxesInTheirOrderOneLineEach) {
    MakeRelease();
    struct Case {
        const char* what;
        std::function<void()> make;
        // Keeps the comparison from passing on two empty or nearly empty lists, for instance if
        // the self-check stopped printing boxes.
        std::size_t atLeast;  // lines
    };
    // The cases share one release and run in this order. The second can follow the removal of
    // install.ini because WriteIni writes the file anew from keys; changing keys without that call
    // would leave the file on disk as it was.
    const Case cases[] = {
        {"no install.ini", [&] { fs::remove(release + "/install.ini"); }, 14},
        {"a title, a file and the space missing",
         [&] {
             keys["sTitle"] = "";
             keys["nSpaceRequired"] = "12MB";
             keys["sMidiFile"] = "gone.mid";
             keys["sDizFile"] = "";
             WriteIni();
         },
         5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        const std::vector<std::string> boxes = BoxesOfTheWindow(*this);
        ASSERT_GE(boxes.size(), c.atLeast);
        const Outcome run = Setup({"--unattended"});
        EXPECT_EQ(run.code, 3);
        // Compares the whole of standard error, so an extra line, a missing one or another order
        // fails.
        EXPECT_EQ(Lines(run.err), boxes);
        EXPECT_FALSE(fs::exists(dest));
    }
}

// --- what a script and a person read ----------------------------------------

TEST_F(CliTest, TheLogHasEveryEventWithItsTimeAndTheErrorWithItsNumberAndText) {
    // Adds second.dat and the switches that store it uncompressed, which the Overwrite below
    // relies on. It has to come before MakeRelease packs the tree.
    kDamagedEntry(*this);
    // A name may hold a line break or an escape sequence: neither reaches the log.
    const std::string odd = "odd\nname\x1b[2J.txt";
    tree[odd] = "odd";
    MakeRelease();
    rarfixtures::Overwrite(archive, rarfixtures::Find(archive, kMarker) + 20, "XX");
    const std::string log = dir.file("logs/install.log");
    fs::create_directories(dir.file("logs"));
    // Gives the log a first line of its own, so that truncating the file instead of appending to
    // it would show.
    testsupport::WriteFile(log, "an earlier run\n");
    const Outcome run = Setup({"--unattended", "--log", log});
    ASSERT_EQ(run.code, 1) << run.err;

    const auto lines = Lines(testsupport::ReadFile(log));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "an earlier run") << "the log is appended to";
    // Milliseconds and a zone offset such as +0200 are both required, then one space and a text
    // that is not empty.
    const std::regex stamped(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d{4} .+)");
    std::vector<std::string> events;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], stamped)) << lines[i];
        // The stamp holds no space, so the first one in the line ends it, and what follows is the
        // event by itself, such as "begin second.dat".
        events.push_back(lines[i].substr(lines[i].find(' ') + 1));
    }
    for (const auto& [name, content] : tree) {
        // The two control characters appear as the visible symbols ␊ and ␛, and the rest of the
        // name stays as it is. A raw line break would also split the event and fail the stamp
        // check above.
        const std::string shown = name == odd ? "odd␊name␛[2J.txt" : name;
        EXPECT_THAT(events, testing::Contains("begin " + shown));
        // Only the damaged entry ends as failed; the others must still be installed, so one bad
        // entry does not stop the run.
        EXPECT_THAT(events, testing::Contains("end " + shown + (name == "second.dat" ? " failed" : " ok")));
    }
    EXPECT_THAT(events, testing::Contains(testing::StartsWith("error 25108 second.dat: ")));
    EXPECT_EQ(events.back(), "finish exit 1");
}

// A disk that fills up names the file it could not take, which ends as
// failed in the log and the summary, and the entries never come to are
// counted.
TEST_F(CliTest, AFullDiskNamesTheFileCountsItFailedAndCountsWhatWasNeverAttempted) {
    if (!testsupport::IsRoot()) GTEST_SKIP() << "mounting a small tmpfs needs root";
    tree.clear();
    for (int i = 0; i < 8; ++i) tree["data/part" + std::to_string(i) + ".bin"] = rarfixtures::Incompressible(300000, i + 1);
    rarSwitches = "-ma5 -m0";
    MakeRelease();
    const std::string small = dir.file("small");
    fs::create_directories(small);
    ASSERT_EQ(testsupport::Run("mount -t tmpfs -o size=1m tmpfs " + rarfixtures::Quote(small)), 0);
    struct Unmount {
        std::string path;
        ~Unmount() { testsupport::Run("umount " + rarfixtures::Quote(path)); }
    } unmount{small};
    const std::string log = dir.file("install.log");
    const Outcome run = Setup({"--unattended", "--force", "--dest", small + "/dest", "--log", log});
    ASSERT_EQ(run.code, 1) << run.err;

    std::vector<std::string> events;
    for (const std::string& line : Lines(testsupport::ReadFile(log))) events.push_back(line.substr(line.find(' ') + 1));
    // Three files of 300 kB fit in 1 MB; the fourth does not.
    std::vector<std::string> failed;
    for (const std::string& e : events)
        if (e.starts_with("end data/") && e.ends_with(" failed")) failed.push_back(e.substr(9, e.size() - 16));
    ASSERT_EQ(failed.size(), 1u) << testing::PrintToString(events);
    EXPECT_THAT(events, testing::Contains(testing::StartsWith("error 25170 " + failed[0] + ": ")));
    EXPECT_THAT(run.err, testing::HasSubstr(failed[0] + ": error(25170)"));
    EXPECT_THAT(run.out, testing::HasSubstr("3 files installed, 1 failed, 4 not attempted."));
}

// What a run says to the person goes into its log too: the note of an
// earlier run that was killed, and the closing summary.
TEST_F(CliTest, TheNotesOfARunAreInItsLogToo) {
    ManyFiles(3000);
    MakeRelease();
    const std::string target = dir.file("killed");
    const Started killed = Start(Program(), {"--unattended", "--dest", target}, dir.str(), dir.file("first"));
    const auto filling = [&] {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(target, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_regular_file(ec) && it->path().filename().string().starts_with("f")) return true;
        return false;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!filling() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(filling()) << "the first run never installed";
    ASSERT_EQ(kill(killed.pid, SIGKILL), 0);
    killed.Finish(60);

    const std::string log = dir.file("second.log");
    const Outcome run = Setup({"--unattended", "--dest", target, "--log", log});
    ASSERT_EQ(run.code, 0) << run.err;
    ASSERT_THAT(run.err, testing::HasSubstr("did not finish")) << "the earlier run is mentioned";
    std::vector<std::string> notes;
    for (const std::string& line : Lines(testsupport::ReadFile(log)))
        if (const std::size_t at = line.find(" note "); at != std::string::npos) notes.push_back(line.substr(at + 6));
    // Then how many files of the killed run this one replaced.
    ASSERT_EQ(notes.size(), 3u) << testsupport::ReadFile(log);
    EXPECT_THAT(notes[2], testing::ContainsRegex("^[0-9]+ files? that (was|were) there before (was|were) replaced\\.$"));
    EXPECT_THAT(notes[0], testing::StartsWith("An earlier installation into " + target + " did not finish: it added "));
    EXPECT_THAT(notes[1], testing::StartsWith("Installed 3000 files into "));
    // The earlier run is a note on standard error; the closing lines are the
    // run's result, on standard output.
    EXPECT_THAT(run.err, testing::HasSubstr(notes[0]));
    EXPECT_EQ(Lines(run.out), (std::vector<std::string>{notes[1], notes[2]}));
}

TEST_F(CliTest, ProgressIsOneLineRedrawnOnATerminalAndAFewLinesElsewhere) {
    MakeRelease();
    const Outcome plain = Setup({"--unattended"});
    ASSERT_EQ(plain.code, 0) << plain.err;
    // Setup does not give the program a terminal, so carriage returns here would mean it redraws
    // regardless of where its output goes.
    EXPECT_EQ(plain.err.find('\r'), std::string::npos) << "no redrawing into a log";
    std::vector<std::string> progress;
    for (const std::string& line : Lines(plain.err))
        if (line.starts_with("Installing: ")) progress.push_back(line);
    ASSERT_FALSE(progress.empty()) << plain.err;
    EXPECT_LE(progress.size(), 10u) << "a line for each tenth at most";
    EXPECT_EQ(progress.back(), "Installing: 100% · 4 files done, 0 to do · 1.22 MB of 1.22 MB");

    // Starts the next run from an empty place. Files left from the first would be replaced, and
    // the closing lines that report this would upset the count of two lines below.
    fs::remove_all(dest);
    const Outcome shown = RunOnTerminal(release + "/setup", {"--unattended"}, dir.str());
    ASSERT_EQ(shown.code, 0) << shown.err;
    EXPECT_THAT(shown.err, testing::HasSubstr("\rInstalling: 100% · 4 files done, 0 to do · 1.22 MB of 1.22 MB"));
    // The terminal turns each line break into CR LF; the redrawn line has no
    // break of its own until it is done.
    EXPECT_EQ(Lines(shown.err).size(), 2u) << shown.err;
    EXPECT_THAT(shown.err, testing::HasSubstr("Installed 4 files into " + dest));

    // A narrow terminal drops whole parts, the bytes first, never the share.
    fs::remove_all(dest);
    // At 48 columns the share and the file counts fit with 40, but the bytes would bring the line
    // to 61, so that part goes as a whole.
    const Outcome narrow = RunOnTerminal(release + "/setup", {"--unattended"}, dir.str(), 48);
    ASSERT_EQ(narrow.code, 0) << narrow.err;
    // The escape sequence clears the rest of the line; without it the tail of a longer text drawn
    // earlier would stay visible.
    EXPECT_THAT(narrow.err, testing::HasSubstr("\rInstalling: 100% · 4 files done, 0 to do\x1b[K"));
    EXPECT_THAT(narrow.err, testing::Not(testing::HasSubstr(" of 1.22 MB")));
}

// --- a signal in the middle of 3,000 files ------------------------------------

struct SignalCase {
    const char* what;
    // The test also reads this as a flag: zero makes it set up the broken pipe and skip both the
    // wait and the kill.
    int signal;  // 0: none, standard error is a pipe whose reader is gone
    bool undo;
    // Compared with the end of a log line, after the time stamp.
    std::string logged;  // the log's line for the abort
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.what; }

class Interrupted : public CliTest, public testing::WithParamInterface<SignalCase> {};

TEST_P(Interrupted, TheRunStopsAfterTheFileInWorkWithCode2AndIsUndoneWhenAsked) {
    const SignalCase& c = GetParam();
    ManyFiles(3000);
    MakeRelease();
    // The destination holds the user's own files, one of them in the archive's way.
    const rarfixtures::Tree before = {{"d1/f1.txt", "the user's f1"}, {"mine.txt", "untouched"}};
    rarfixtures::WriteTree(dest, before);
    testsupport::Run("touch -d '2001-02-03 04:05:06' " + rarfixtures::Quote(dest + "/d1/f1.txt") + " " +
                     rarfixtures::Quote(dest + "/d1") + " " + rarfixtures::Quote(dest));
    const auto snapshot = rarfixtures::Snapshot(dest, "");

    const std::string log = dir.file("run.log");
    std::vector<std::string> args = {"--unattended", "--log", log};
    if (c.undo) args.push_back("--undo-on-failure");
    // Without a signal, standard error is a pipe nobody reads any more: the
    // first progress line cannot be written.
    int error[2] = {-1, -1};
    if (!c.signal) {
        ASSERT_EQ(pipe(error), 0);
        close(error[0]);
    }
    const Started started = Start(release + "/setup", args, dir.str(), dir.file("signalled"), {}, error[1]);
    if (!c.signal) close(error[1]);
    const auto ended = [&] {
        int n = 0;
        for (const std::string& line : Lines(testsupport::ReadFile(log)))
            if (line.find(" end ") != std::string::npos) ++n;
        return n;
    };
    if (c.signal) {
        // Once a hundred files are in, the signal comes.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (ended() < 100 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(kill(started.pid, c.signal), 0);
    }
    const Outcome run = started.Finish();

    EXPECT_EQ(run.code, 2) << run.err;
    if (c.signal) {
        EXPECT_THAT(run.out, testing::HasSubstr("The installation was aborted"));
    }
    const auto events = Lines(testsupport::ReadFile(log));
    EXPECT_THAT(events, testing::Contains(testing::EndsWith(" " + c.logged)));
    EXPECT_THAT(events, testing::Contains(testing::EndsWith(" finish exit 2")));
    const int done = ended();
    EXPECT_LT(done, 3000) << "the run went on to the end";
    if (c.undo) {
        EXPECT_EQ(rarfixtures::Snapshot(dest, ""), snapshot) << "the destination is as before the run";
        return;
    }
    // Whole files only: each is the archive's, or the user's where the run
    // did not get to it.
    const rarfixtures::Tree after = ReadTree(dest);
    std::size_t installed = 0;
    for (const auto& [name, content] : after) {
        if (before.contains(name) && content == before.at(name)) continue;
        ASSERT_TRUE(tree.contains(name)) << name;
        EXPECT_EQ(content, tree.at(name)) << name << " is not whole";
        ++installed;
    }
    EXPECT_EQ(installed, static_cast<std::size_t>(done)) << "every file whose end was logged, and no other";
    for (const std::string& path : ListAll(dest))
        EXPECT_FALSE(path.starts_with(".setup-")) << path << ": kept files are dropped when the run is kept";
}

// The log must name the signal that came, so the three signals are not interchangeable here; the
// last row has no signal and is logged as lost output instead.
INSTANTIATE_TEST_SUITE_P(Unattended, Interrupted,
                         testing::Values(SignalCase{"SIGINT, kept", SIGINT, false, "abort SIGINT"},
                                         SignalCase{"SIGINT, undone", SIGINT, true, "abort SIGINT"},
                                         SignalCase{"SIGTERM, undone", SIGTERM, true, "abort SIGTERM"},
                                         SignalCase{"SIGHUP, undone", SIGHUP, true, "abort SIGHUP"},
                                         SignalCase{"SIGHUP, kept", SIGHUP, false, "abort SIGHUP"},
                                         SignalCase{"standard error lost, undone", 0, true, "abort output lost"}));

// --- Ctrl+C in the middle of a large file -------------------------------------

// Lets a process run a tenth of the time, as on a loaded machine, until it
// has ended; it is never reaped here, so its id cannot be another's yet.
class Throttle {
public:
    explicit Throttle(pid_t Pid)
        : thread_([this, Pid] {
              while (!done_) {
                  kill(Pid, SIGSTOP);
                  std::this_thread::sleep_for(std::chrono::milliseconds(9));
                  kill(Pid, SIGCONT);
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    ~Throttle() {
        done_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Whether the process has ended, leaving it to be reaped.
bool Ended(pid_t Pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(Pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == Pid;
}

// Waits up to a minute for a file to hold Text.
bool WaitFor(const std::string& File, const std::string& Text) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (testsupport::ReadFile(File).find(Text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct AtOnceCase {
    const char* what;
    int interrupts;     // Ctrl+C pressed this many times while big.bin is in work
    bool undo;          // --undo-on-failure
    bool bigInstalled;  // big.bin is finished and stays
    std::string ended;  // the log's end line of big.bin
    std::string summary;
};

void PrintTo(const AtOnceCase& c, std::ostream* os) { *os << c.what; }

class StoppedAtOnce : public CliTest, public testing::WithParamInterface<AtOnceCase> {};

// The first Ctrl+C finishes the file in work; a second one, or the first
// when the run is undone anyway, stops it at once and removes its part.
TEST_P(StoppedAtOnce, ASecondCtrlCOrOneBeforeAnUndoStopsTheFileInWorkAndRemovesItsPart) {
    const AtOnceCase& c = GetParam();
    MakeRelease();
    // 256 MB of random bytes between two small files, stored.
    const std::string work = dir.file("big");
    fs::create_directories(work);
    testsupport::WriteFile(work + "/a.txt", "first");
    testsupport::WriteFile(work + "/z.txt", "last");
    ASSERT_EQ(testsupport::Run("head -c 256M /dev/urandom >" + rarfixtures::Quote(work + "/big.bin")), 0);
    fs::remove(archive);
    ASSERT_EQ(testsupport::Run("cd " + rarfixtures::Quote(work) + " && rar a -idq -ma5 -m0 " +
                               rarfixtures::Quote(archive) + " a.txt big.bin z.txt >/dev/null"),
              0);

    const std::string log = dir.file("run.log");
    std::vector<std::string> args = {"--unattended", "--dest", dest, "--log", log};
    if (c.undo) args.push_back("--undo-on-failure");
    const Started started = Start(Program(), args, dir.str(), dir.file("interrupted"));
    // A test that fails half-way leaves no process behind.
    struct Reap {
        pid_t pid;
        bool done = false;
        ~Reap() {
            if (done) return;
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } reap{started.pid};
    std::optional<Throttle> slow(std::in_place, started.pid);
    ASSERT_TRUE(WaitFor(log, " begin big.bin\n")) << testsupport::ReadFile(started.errFile);
    for (int i = 0; i < c.interrupts; ++i) {
        ASSERT_EQ(kill(started.pid, SIGINT), 0);
        // Taken in before the next one, which would otherwise merge with it.
        ASSERT_TRUE(WaitFor(started.errFile, i == 0 ? "Stopping (SIGINT)" : "Stopping at once"))
            << testsupport::ReadFile(started.errFile);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!Ended(started.pid) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    slow.reset();
    const Outcome run = started.Finish();
    reap.done = true;

    EXPECT_EQ(run.code, 2) << run.err;
    std::vector<std::string> events;
    for (const std::string& line : Lines(testsupport::ReadFile(log))) events.push_back(line.substr(line.find(' ') + 1));
    EXPECT_THAT(events, testing::Contains(c.ended)) << testing::PrintToString(events);
    EXPECT_THAT(events, testing::Not(testing::Contains("begin z.txt"))) << "nothing after the file in work";
    if (c.interrupts == 2) {
        EXPECT_THAT(events, testing::Contains("abort at once SIGINT"));
    }
    EXPECT_EQ(fs::exists(dest + "/big.bin"), c.bigInstalled);
    if (c.bigInstalled) {
        EXPECT_EQ(fs::file_size(dest + "/big.bin"), fs::file_size(work + "/big.bin"));
    }
    EXPECT_EQ(fs::exists(dest + "/a.txt"), !c.undo);
    for (const std::string& path : ListAll(dest)) EXPECT_FALSE(path.starts_with(".setup-")) << path << " stays behind";
    EXPECT_THAT(Lines(run.out), testing::Contains(testing::StartsWith(c.summary))) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Unattended, StoppedAtOnce,
    testing::Values(AtOnceCase{"one Ctrl+C finishes the file in work", 1, false, true, "end big.bin ok",
                               "The installation was aborted: 2 files installed, 0 failed, 1 not attempted."},
                    AtOnceCase{"a second Ctrl+C stops it at once", 2, false, false, "end big.bin stopped",
                               "The installation was aborted: 1 file installed, 0 failed, 1 stopped part-way, 1 not "
                               "attempted."},
                    AtOnceCase{"one Ctrl+C when the run is undone anyway", 1, true, false, "end big.bin stopped",
                               "The installation was aborted: 1 file installed, 0 failed, 1 stopped part-way, 1 not "
                               "attempted. The installation was undone"}));

// --- files named on the command line ----------------------------------------

// A pipe nobody serves, a device or a folder is refused at once: opening one
// never waits for the other end.
TEST_F(CliTest, APipeNobodyServesOrADeviceNamedOnTheCommandLineIsRefusedAtOnce) {
    MakeRelease();
    const std::string fifo = dir.file("fifo");
    // No process opens the other end. A plain open of such a pipe blocks until one does, which is
    // the hang this test guards against.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int code;
        std::string says;
    };
    // The same obstacle gives two codes: 5 when it stands in for the password file, as with other
    // password faults, and 64 when it stands in for the log, as with a wrong command line.
    const Case cases[] = {
        {"a password pipe nobody writes to", {"--password-file", fifo}, 5,
         "The password cannot be read: the password file " + fifo + " is a pipe that nothing was written to."},
        {"a log pipe nobody reads", {"--log", fifo}, 64,
         "setup: cannot write the log " + fifo + ": it is a pipe that no program reads"},
        {"a password device", {"--password-file", "/dev/zero"}, 5,
         "The password cannot be read: cannot open the password file /dev/zero: it is not a file or a pipe."},
        {"a log device", {"--log", "/dev/null"}, 64, "setup: cannot write the log /dev/null: it is not a file or a pipe"},
        {"a password folder", {"--password-file", release}, 5,
         "The password cannot be read: cannot open the password file " + release + ": it is not a file or a pipe."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"--unattended"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Started directly so that Finish can be given a limit of 30 seconds. Counting runs up
        // gives each case an output name of its own.
        const Outcome run = Start(Program(), args, dir.str(), dir.file("run-" + std::to_string(++runs))).Finish(30);
        EXPECT_EQ(run.code, c.code) << run.err;
        // The message must be the only line, so no progress or summary may come before or after
        // it.
        EXPECT_EQ(Lines(run.err), std::vector<std::string>{c.says});
        EXPECT_FALSE(fs::exists(dest)) << "nothing is installed";
    }
}

// A pipe with a writer that says nothing is waited for, until a signal.
TEST_F(CliTest, ASignalEndsTheWaitForAPasswordPipeThatStaysSilent) {
    MakeRelease();
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // On Linux, opening a pipe for reading and writing does not wait for another process, and the
    // test then counts as its writer. Setup thus sees a served pipe with no data, not the unserved
    // one of the test above.
    const int writer = open(fifo.c_str(), O_RDWR);  // holds the pipe open, writes nothing
    ASSERT_GE(writer, 0);
    const std::string log = dir.file("run.log");
    const Started started =
        Start(Program(), {"--unattended", "--password-file", fifo, "--log", log}, dir.str(), dir.file("silent"));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The log line shows that the run has begun. A signal sent earlier could arrive before the
    // program is ready to handle it and end it without code 2.
    while (testsupport::ReadFile(log).find("start unattended") == std::string::npos &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(kill(started.pid, SIGTERM), 0);
    const Outcome run = started.Finish(30);
    // Kept open until the program has ended; closing it sooner would end the wait by itself, and
    // the signal would no longer be what is tested.
    close(writer);
    EXPECT_EQ(run.code, 2) << run.err;
    EXPECT_THAT(run.err, testing::HasSubstr("stopped (SIGTERM) while waiting for the password file " + fifo));
    EXPECT_FALSE(fs::exists(dest)) << "nothing is installed";
}

}  // namespace

namespace clitest {
namespace {

// A release that names the home folder (or a folder like it) installs only
// where a script names that folder itself; --check calls it a fault. Files
// there are replaced, each logged, and the closing lines say how many.
TEST_F(CliTest, AFolderThatIsNoReleasesOwnNeedsDestAndReplacedFilesAreTold) {
    const std::string home = dir.file("home");
    testsupport::WriteFile(home + "/.bashrc", "the user's shell settings\n");
    testsupport::WriteFile(home + "/readme.txt", "the user's readme\n");
    tree[".bashrc"] = "the release's shell settings\n";
    keys["sInstallDir"] = "~";
    MakeRelease();
    const std::map<std::string, std::string> env{{"HOME", home}};
    for (const char* given : {"~", "~/Games/..", "/"}) {
        SCOPED_TRACE(given);
        keys["sInstallDir"] = given;
        WriteIni();
        const Outcome refused = Setup({"--unattended"}, env);
        EXPECT_EQ(refused.code, 3) << refused.err;
        EXPECT_THAT(refused.err, testing::HasSubstr("is no folder of the release's own")) << refused.err;
        EXPECT_THAT(refused.err, testing::HasSubstr("--dest")) << refused.err;
        const Outcome checked = Setup({"--check", release}, env);
        EXPECT_EQ(checked.code, 1);
        EXPECT_THAT(checked.out, testing::HasSubstr("sInstallDir (")) << checked.out;
    }
    EXPECT_EQ(testsupport::ReadFile(home + "/.bashrc"), "the user's shell settings\n") << "nothing was written";

    const std::string log = dir.file("install.log");
    const Outcome named = Setup({"--unattended", "--dest", home, "--log", log}, env);
    EXPECT_EQ(named.code, 0) << named.err;
    EXPECT_EQ(testsupport::ReadFile(home + "/.bashrc"), "the release's shell settings\n");
    EXPECT_THAT(named.out, testing::HasSubstr("2 files that were there before were replaced.")) << named.out;
    const std::string logged = testsupport::ReadFile(log);
    EXPECT_THAT(logged, testing::HasSubstr("replace .bashrc"));
    EXPECT_THAT(logged, testing::HasSubstr("replace readme.txt"));
}

// Under encrypted headers the names cannot be read as stored. A name the
// library may have changed is installed as handed over and told once, on
// the console and in the log, naming the first such entry.
TEST_F(CliTest, ANameThatCannotBeCheckedUnderEncryptedHeadersIsToldOnce) {
    MakeRelease();
    rarfixtures::WindowsNamesUnderEncryptedHeaders(archive, "SECRET");
    const std::string log = dir.file("install.log");
    const Outcome run = Setup({"--unattended", "--password-file", PasswordFile("SECRET\n"), "--log", log});
    EXPECT_EQ(run.code, 1) << run.err;
    std::vector<std::string> told;
    for (const std::string& line : Lines(run.err))
        if (line.find("25173") != std::string::npos) told.push_back(line);
    EXPECT_THAT(told, testing::ElementsAre(testing::StartsWith("a_b.txt: error(25173): The names this archive stores "
                                                               "could not be read")))
        << run.err;
    std::vector<std::string> logged;
    for (const std::string& line : Lines(testsupport::ReadFile(log)))
        if (line.find("25173") != std::string::npos) logged.push_back(line);
    EXPECT_THAT(logged, testing::ElementsAre(testing::HasSubstr(" error 25173 a_b.txt: The names"))) << run.err;
    EXPECT_EQ(ReadTree(dest),
              (rarfixtures::Tree{{"ok.txt", "ok"}, {"a_b.txt", "ab"}, {"c_d.txt", "cd"}, {"added.txt", "added"}}));
}

}  // namespace
}  // namespace clitest
