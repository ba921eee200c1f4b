// The extraction dialog's password and report policy, as sequences of the
// extractor's events and the prompts they lead to. The dialog's own tests
// show the same end to end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <optional>
#include <string>
#include <vector>

#include "core/RunPolicy.h"
#include "support/TestSupport.h"

namespace {

// One event of a run as the extractor fires it, or the start of a new run.
struct Event {
    // Each kind uses only some of the fields: Ask reads name and answer, Error reads code, the
    // other three carry nothing. A kind added here has no effect until Play's switch gets a case
    // for it.
    enum Kind { Ask, EntryEnd, Error, NewRun, VolumeCancelled } kind;
    // The default initialisers let a helper list only the leading fields: Ended() sets just the
    // kind and leaves name and answer empty and code 0.
    std::string name = {};                   // Ask: the entry or archive asked for
    std::optional<std::string> answer = {};  // Ask: typed if a prompt comes (nothing: cancelled)
    int code = 0;                            // Error
};

// An entry's name as the extractor reports it on this system: its folders
// joined by the native separator.
std::string Entry(std::string path) {
    // path is a by-value copy, so it can be changed in place. Working byte by byte is sound for
    // UTF-8, where '/' never occurs inside a longer character.
    for (char& c : path)
        if (c == '/') c = Separator(NativePathStyle);
    return path;
}

// Leaving out the answer serves two ends: it declines a prompt that comes, and it marks an entry
// for which none should come. In the second case an unexpected prompt shows up as "-" in given and
// as an extra entry in prompts.
Event Asked(const std::string& name, std::optional<std::string> answer = std::nullopt) {
    return {Event::Ask, name, std::move(answer)};
}
Event Ended() { return {Event::EntryEnd}; }
// The two empty braces stand for name and answer, so that code lands in the fourth field. The
// order of Event's fields therefore matters here.
Event Failed(int code) { return {Event::Error, {}, {}, code}; }
Event Restarted() { return {Event::NewRun}; }
Event VolumeCancelled() { return {Event::VolumeCancelled}; }

// Expected prompts are put together as an optional reason, then kAsk, then the file's name and a
// colon. kWrong + kAsk + "b.txt:" reads "The last password was wrong. Enter the password to unpack
// b.txt:", so the blank that ends each constant is needed.
const std::string kAsk = "Enter the password to unpack ";
const std::string kWrong = "The last password was wrong. ";
// Expected after errBadData in an entry that had asked for the password. kWrong is for the certain
// cases: errBadPassword, or a second question before the entry ended.
const std::string kDoubt = "The last file could not be unpacked: the password may be wrong. ";

// What the policy did with a sequence: the prompts put, the password handed
// to the extractor at each question ("-" when declined), and whether each
// error was to be reported.
struct Outcome {
    // The three lists grow at different rates: given gets one element per Ask, reported one per
    // Error, and prompts one only for an Ask that led to a question. Equal positions in them need
    // not belong together.
    std::vector<std::string> prompts;
    std::vector<std::string> given;
    std::vector<bool> reported;
};

// Builds a new policy for each sequence, so nothing carries over from one case to the next. The
// last run is left open: only a NewRun event calls EndRun.
Outcome Play(const std::vector<Event>& events) {
    TRunPolicy policy;
    policy.StartRun();
    Outcome out;
    for (const Event& e : events) {
        switch (e.kind) {
            case Event::Ask:
                // No question means the policy hands out what it already holds. The event's answer
                // is then ignored and Password() is recorded below.
                if (const auto question = policy.Question(e.name)) {
                    out.prompts.push_back(*question);
                    if (!e.answer) {
                        policy.Declined();
                        out.given.push_back("-");
                        // Leaves the switch, so that a declined question records only "-" and
                        // Password() is not read for it.
                        break;
                    }
                    // Answered empties the string it is given, and the event is const and belongs
                    // to the case table, so it gets a copy of its own.
                    std::string typed = *e.answer;
                    policy.Answered(e.name, typed);
                    EXPECT_TRUE(typed.empty()) << "the typed answer is wiped once the policy has it";
                }
                // Reached both after a new answer and when no prompt was needed, so given shows
                // what the extractor would receive either way.
                out.given.push_back(policy.Password());
                break;
            case Event::EntryEnd:
                // This boundary is what tells a refusal from a new entry: the same name asked for
                // twice without it in between means that the password was turned down.
                policy.EntryEnded();
                break;
            case Event::Error:
                out.reported.push_back(policy.ErrorToReport(e.code));
                break;
            case Event::VolumeCancelled:
                // Records nothing itself. Its effect shows in what ErrorToReport says of the Error
                // events that follow.
                policy.VolumeDeclined();
                break;
            case Event::NewRun:
                // The password is checked between EndRun and StartRun, since a check after
                // StartRun could not tell which of the two had cleared it.
                policy.EndRun();
                EXPECT_TRUE(policy.Password().empty()) << "the password is gone when the run ends";
                policy.StartRun();
                break;
        }
    }
    return out;
}

TEST(RunPolicy, PromptsFollowTheEventsOfARun) {
    struct Case {
        const char* what;
        std::vector<Event> events;
        std::vector<std::string> prompts;
        std::vector<std::string> given;
        // Defaults to empty, which for a case without Error events is also an expectation: Play
        // must have recorded no report.
        std::vector<bool> reported = {};
    };
    // The game.rar case, traced: the first Ask prompts and gives "wrong"; the second comes with no
    // Ended between, so its prompt starts with kWrong and gives "s"; after Ended, a.txt gets "s"
    // with no prompt. So there are two prompts but three passwords given. In the cancelled volume
    // case errOpen is reported before the cancellation, silent after it and reported again in the
    // next run, while errBadData is reported even in the cancelled run.
    const Case cases[] = {
        {"asked once, then given to every encrypted entry",
         {Asked("a.txt", "s"), Ended(), Asked("b.txt"), Ended(), Asked("sub/c.txt")},
         {kAsk + "a.txt:"},
         {"s", "s", "s"}},
        {"the prompt names the file, not its folders", {Asked(Entry("data/maps/e1.map"), "s")}, {kAsk + "e1.map:"}, {"s"}},
        {"asked for the same name before any entry ended: the library turned it down",
         {Asked("game.rar", "wrong"), Asked("game.rar", "s"), Ended(), Asked("a.txt")},
         {kAsk + "game.rar:", kWrong + kAsk + "game.rar:"},
         {"wrong", "s", "s"}},
        {"given again for a later entry and asked again for it before it ended: turned down for that entry",
         {Asked("a.txt", "s"), Ended(), Asked("b.txt"), Asked("b.txt", "t"), Ended(), Asked("c.txt")},
         {kAsk + "a.txt:", kWrong + kAsk + "b.txt:"},
         {"s", "s", "t", "t"}},
        {"the library says the password is wrong",
         {Asked("a.txt", "wrong"), Failed(errBadPassword), Ended(), Asked("b.txt", "s")},
         {kAsk + "a.txt:", kWrong + kAsk + "b.txt:"},
         {"wrong", "s"},
         {true}},
        {"damaged data under an encrypted entry: the password may be wrong",
         {Asked("a.txt", "wrong"), Failed(errBadData), Ended(), Asked("b.txt", "s"), Ended(), Asked("c.txt")},
         {kAsk + "a.txt:", kDoubt + kAsk + "b.txt:"},
         {"wrong", "s", "s"},
         {true}},
        {"damaged data of an entry without a password says nothing of it",
         {Asked("a.txt", "s"), Ended(), Failed(errBadData), Ended(), Asked("c.txt")},
         {kAsk + "a.txt:"},
         {"s", "s"},
         {true}},
        {"a new answer clears the doubt",
         {Asked("a.txt", "w1"), Failed(errBadData), Ended(), Asked("b.txt", "s"), Ended(), Asked("c.txt"), Ended(),
          Asked("d.txt")},
         {kAsk + "a.txt:", kDoubt + kAsk + "b.txt:"},
         {"w1", "s", "s", "s"},
         {true}},
        {"declined: the missing password is no fault to report, other errors are",
         {Asked("a.txt"), Failed(errNoPassword), Failed(errBadData)},
         {kAsk + "a.txt:"},
         {"-"},
         {false, true}},
        {"before a prompt is declined a missing password is reported",
         {Failed(errNoPassword), Asked("a.txt"), Failed(errNoPassword)},
         {kAsk + "a.txt:"},
         {"-"},
         {true, false}},
        {"a cancelled volume prompt: the entry it cut off is no fault to report, until the next run",
         {Failed(errOpen), VolumeCancelled(), Failed(errOpen), Failed(errBadData), Restarted(), Failed(errOpen)},
         {},
         {},
         {true, false, true, true}},
        {"a new run asks again, with nothing against the last answer",
         {Asked("a.txt", "wrong"), Failed(errBadPassword), Restarted(), Asked("a.txt", "s"), Failed(errNoPassword)},
         {kAsk + "a.txt:", kAsk + "a.txt:"},
         {"wrong", "s"},
         {true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome out = Play(c.events);
        // The lists are compared whole, so a prompt too many, one missing or two out of order
        // fails as surely as a wrong wording.
        EXPECT_EQ(out.prompts, c.prompts);
        EXPECT_EQ(out.given, c.given);
        EXPECT_EQ(out.reported, c.reported);
    }
}

TEST(RunPolicy, AnEmptyAnswerIsAskedForAgainSayingSo) {
    EXPECT_EQ(TRunPolicy::EmptyAnswerQuestion(Entry("data/a.txt")),
              "The password cannot be empty. Enter the password to unpack a.txt:");
}

// The summary's first words and its kind: the user's own choice is no fault.
TEST(RunPolicy, TheSummarySaysHowTheRunEnded) {
    struct Case {
        const char* what;
        TRunReport report;
        std::string text;
        bool error;
    };
    // The reports below are copies of one another with a few fields changed, so the order of these
    // statements counts: stopped, for one, takes Aborted and Settled from aborted, and a change to
    // aborted reaches replaced and stopped too.
    TRunReport clean;
    clean.Installed = 3;
    TRunReport declined = clean;
    // With both flags set the summary must speak of the password and not of an abort, so the
    // refusal has to be looked at first.
    declined.PasswordRefused = true;
    declined.Aborted = true;  // the declined prompt stopped it, which also aborts
    TRunReport aborted = clean;
    aborted.Aborted = true;
    // Settled chooses the sentence on what became of the files. The declined report leaves it at
    // its default and gets no such sentence.
    aborted.Settled = TSettled::Kept;
    TRunReport replaced = aborted;
    replaced.Replaced = 2;
    TRunReport failed = clean;
    failed.Failed = 1;
    failed.Settled = TSettled::Undone;
    // Undo.failed counts files that could not be removed or put back, and is separate from the
    // report's own Failed. At 0 the text says "undone"; partly sets it to 2, which turns that into
    // "undone in part" and adds the count.
    failed.Undo = {.removed = 3, .restored = 1, .failed = 0};
    TRunReport partly = failed;
    partly.Undo.failed = 2;
    TRunReport errorOnly;
    // Errors alone, with no failed entry, must still give a text: it reads "0 files installed, 0
    // failed" instead of staying empty like that of the clean run.
    errorOnly.Errors = true;
    TRunReport cutShort = clean;
    cutShort.Failed = 1;
    cutShort.NotAttempted = 64;
    cutShort.Settled = TSettled::Kept;
    TRunReport stopped = aborted;
    stopped.Stopped = 1;
    stopped.NotAttempted = 4;
    // The error flag is false just where Aborted is set, the declined password included. The clean
    // run expects true along with its empty text, so the flag alone does not say that something
    // went wrong. The counts for stopped and not attempted appear only in the cases that set them.
    const Case cases[] = {
        {"a file stopped part-way at a second stop request", stopped,
         "The installation was aborted: 3 files installed, 0 failed, 1 stopped part-way, 4 not attempted. The files "
         "installed so far were kept.",
         false},
        {"a run cut short, entries never attempted", cutShort,
         "The installation ended with errors: 3 files installed, 1 failed, 64 not attempted. The files installed so "
         "far were kept.",
         true},
        {"a clean run says nothing", clean, "", true},
        {"a declined password", declined, "No password given: nothing more was installed. 3 files installed, 0 failed.",
         false},
        {"an abort, kept", aborted,
         "The installation was aborted: 3 files installed, 0 failed. The files installed so far were kept.", false},
        {"an abort, kept, with files replaced", replaced,
         "The installation was aborted: 3 files installed, 0 failed. The files installed so far were kept. 2 files "
         "that were there before were replaced.",
         false},
        {"a failure, undone", failed,
         "The installation ended with errors: 3 files installed, 1 failed. The installation was undone: 3 files "
         "removed, 1 put back.",
         true},
        {"a failure, undone in part", partly,
         "The installation ended with errors: 3 files installed, 1 failed. The installation was undone in part: 3 "
         "files removed, 1 put back, 2 could not be removed or put back.",
         true},
        {"an error without a failed entry", errorOnly,
         "The installation ended with errors: 0 files installed, 0 failed.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TRunPolicy::Summary(c.report), c.text);
        EXPECT_EQ(TRunPolicy::SummaryIsError(c.report), c.error);
    }
}

}  // namespace

namespace {

// Asked once before files are replaced: how many, the first few by name
// (each on one line, whatever the archive calls it), and how many more.
TEST(RunPolicy, TheReplaceQuestionNamesWhatWouldBeReplaced) {
    const std::string tail =
        "\n\nThey are kept aside until the installation has ended, and put back if it is undone. Replace them?";
    // A report holds the full count and only the first few names. In the last case 7 files with 3
    // names leave 7 - 3 = 4 for the "more" line; with 1 file and 1 name that line is absent. A
    // count of 0 gives an empty question, so there is nothing to ask.
    const struct {
        TUnRAR::TReplaced replaced;
        std::string question;
    } cases[] = {
        {{0, {}}, ""},
        {{1, {".bashrc"}}, "The destination folder already holds 1 file that the installation would replace:\n.bashrc" + tail},
        {{7, {"a", "line\nbreak", "b"}},
         "The destination folder already holds 7 files that the installation would replace:\na\nline␊break\nb\n… and 4 "
         "more." +
             tail},
    };
    for (const auto& c : cases) EXPECT_EQ(TRunPolicy::ReplaceQuestion(c.replaced), c.question);
}

}  // namespace

namespace {

// A release names its destination: one that holds much else of the user's
// or the system's is questioned, a folder of its own is not.
TEST(RunPolicy, ADestinationThatIsNoReleasesOwnIsQuestioned) {
    // Both forms of the path are needed. "Games/../../x" has become /home/ann/x in full, so only
    // given still shows the climb. For "~" it is full that is compared with the home folder. Only
    // a whole part ".." counts, so "a..b/c" raises nothing.
    const struct {
        // Passed in and not taken from the system, so that the rules of both styles are tested
        // wherever the suite runs.
        PathStyle style;
        const char* given;
        const char* full;
        const char* why;  // empty: no question
    } cases[] = {
        {PathStyle::Posix, "~/Games/Demo", "/home/ann/Games/Demo", ""},
        {PathStyle::Posix, "/opt/demo", "/opt/demo", ""},
        {PathStyle::Posix, "~", "/home/ann", "it is your home folder"},
        {PathStyle::Posix, "~/", "/home/ann/", "it is your home folder"},
        {PathStyle::Posix, "/home/ann/.", "/home/ann/.", "it is your home folder"},
        {PathStyle::Posix, "/", "/", "it is the root of the file system"},
        {PathStyle::Posix, "/usr", "/usr", "it is a top-level system folder"},
        {PathStyle::Posix, "/etc/", "/etc/", "it is a top-level system folder"},
        {PathStyle::Posix, "..", "/home/ann/Games/..", "it climbs out of a folder with \"..\""},
        {PathStyle::Posix, "Games/../../x", "/home/ann/x", "it climbs out of a folder with \"..\""},
        {PathStyle::Posix, "a..b/c", "/home/ann/a..b/c", ""},
        {PathStyle::Windows, "C:\\Games\\Demo", "C:\\Games\\Demo", ""},
        {PathStyle::Windows, "~\\Games\\Demo", "C:\\Users\\Ann\\Games\\Demo", ""},
        {PathStyle::Windows, "C:\\", "C:\\", "it is the root of a drive"},
        {PathStyle::Windows, "D:", "D:\\", "it is the root of a drive"},
        {PathStyle::Windows, "C:\\Windows", "C:\\Windows", "it is the Windows folder"},
        {PathStyle::Windows, "c:\\WINDOWS\\System32", "c:\\WINDOWS\\System32", "it is the Windows folder"},
        {PathStyle::Windows, "C:\\Program Files", "C:\\Program Files", "it is a system folder"},
        {PathStyle::Windows, "C:\\Program Files\\Demo", "C:\\Program Files\\Demo", ""},
        {PathStyle::Windows, "~", "C:\\Users\\ann", "it is your home folder"},
        {PathStyle::Windows, "\\\\server\\share", "\\\\server\\share", "it is the root of a drive"},
        {PathStyle::Windows, "..\\x", "C:\\x", "it climbs out of a folder with \"..\""},
    };
    for (const auto& c : cases) {
        // The Windows home is spelled "Ann" while one row's full path ends in "ann": the
        // comparison there must ignore case.
        const std::string home = c.style == PathStyle::Posix ? "/home/ann" : "C:\\Users\\Ann";
        EXPECT_EQ(TRunPolicy::DestinationConcern(c.given, c.full, home, c.style), c.why) << c.given;
    }
}

}  // namespace

// A volume shorter than the first, the last aside, is named; volumes of one
// size, or a set too small to tell, name none.
TEST(RunPolicy, AVolumeShorterThanTheFirstOfItsSetIsNamed) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::size_t>> volumes;  // the first is the archive
        std::vector<std::string> shorter;
    };
    // The old names, traced: the first volume has 100 bytes, s.r00 has 99 and is named, s.r01 has
    // 100 and passes, and s.r02 has 3 but is the last, which may be shorter. With two volumes the
    // second is the last, so nothing can be told.
    const Case cases[] = {
        {"a whole set", {{"s.part1.rar", 100}, {"s.part2.rar", 100}, {"s.part3.rar", 40}}, {}},
        {"the second cut short", {{"s.part1.rar", 100}, {"s.part2.rar", 60}, {"s.part3.rar", 40}}, {"s.part2.rar"}},
        {"two digits", {{"s.part01.rar", 100}, {"s.part02.rar", 100}, {"s.part03.rar", 9}, {"s.part04.rar", 5}},
         {"s.part03.rar"}},
        {"the old names", {{"s.rar", 100}, {"s.r00", 99}, {"s.r01", 100}, {"s.r02", 3}}, {"s.r00"}},
        {"two volumes: the second is the last", {{"s.part1.rar", 100}, {"s.part2.rar", 10}}, {}},
        {"one archive", {{"s.rar", 100}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case: a s.part3.rar left from an earlier one would make
        // s.part2.rar of the two-volume case no longer the last.
        testsupport::TempDir dir;
        // Only the size counts here. The files hold no archive data, so the check has to do
        // without reading any headers.
        for (const auto& [name, size] : c.volumes) testsupport::WriteFile(dir.file(name), std::string(size, 'v'));
        // Gets the path of the first volume alone and has to find the others on disk, but answers
        // with bare file names.
        EXPECT_EQ(TRunPolicy::ShortVolumes(dir.file(c.volumes.front().first)), c.shorter);
    }
}

// The confirmation of a clean run names the folder without a separator
// before its full stop, a root as it is, and a line break as its picture.
TEST(RunPolicy, TheConfirmationOfACleanRunSaysHowManyFilesWentWhere) {
    // Paths as written here on Linux; on Windows with '\' below C:.
    const auto native = [](std::string path) {
        // On Windows "/games/aurora/" becomes "C:\games\aurora\" and "/" becomes "C:\", a drive's
        // root; elsewhere the path is returned as it is.
        if (NativePathStyle != PathStyle::Windows) return path;
        std::replace(path.begin(), path.end(), '/', '\\');
        return "C:" + path;
    };
    // The first two rows differ in the closing separator and in the count, which picks "files" or
    // "file". The root keeps its separator, as without it no path would be left.
    const struct {
        std::uint64_t files;
        std::string destination, note;
    } cases[] = {
        {4, "/games/aurora/", "Installed 4 files into " + native("/games/aurora") + "."},
        {1, "/games/aurora", "Installed 1 file into " + native("/games/aurora") + "."},
        {2, "/", "Installed 2 files into " + native("/") + "."},
        {2, "/games/a\nb/", "Installed 2 files into " + native("/games/a␊b") + "."},
    };
    for (const auto& c : cases) EXPECT_EQ(TRunPolicy::InstalledNote(c.files, native(c.destination)), c.note);
}

// Links that stood in are said with why, singular or plural.
TEST(RunPolicy, LinksThatStoodInAreSaidOnALineOfTheirOwn) {
    EXPECT_EQ(TRunPolicy::LinksStoodInNote(0), "");
    const std::string one = TRunPolicy::LinksStoodInNote(1);
    // Only the start is compared, because the reason after "since" depends on the system. The last
    // check looks into that part.
    EXPECT_THAT(one, testing::StartsWith("1 symbolic link was made as a hard link, a junction or a copy of what it "
                                         "leads to, since "));
    EXPECT_THAT(TRunPolicy::LinksStoodInNote(3),
                testing::StartsWith("3 symbolic links were made as hard links, junctions or copies of what they lead to, "
                                    "since "));
    EXPECT_THAT(one, testing::HasSubstr(NativePathStyle == PathStyle::Windows ? "Developer Mode" : "file system"));
}
