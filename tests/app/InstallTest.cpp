// The extraction dialog at work on real archives: what lands on disk equals
// what `unrar x` makes of the same archive; abort, damage, hostile archives
// and passwords.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <algorithm>
#include <set>

#include "DialogFixture.h"
#include "app/About.h"
#include "app/ChangeDir.h"
#include "app/Install.h"
#include "app/NewDir.h"
#include "controls/VolumePrompt.h"
#include "platform/StringTable.h"
#include "support/Rar5Writer.h"

using rarfixtures::ListAll;
using rarfixtures::ReadTree;

namespace {

// Names and sizes, for messages that stay readable.
std::string Describe(const rarfixtures::Tree& tree) {
    // An empty tree becomes "nothing", so that a failure message does not end in a blank where the
    // list should be. A tree with a.txt holding three bytes gives "a.txt (3) ", and further
    // entries follow in the tree's own order.
    std::string out;
    for (const auto& [name, bytes] : tree) out += name + " (" + std::to_string(bytes.size()) + ") ";
    return out.empty() ? "nothing" : out;
}

// The expected text of an error box. The wording after the code is taken from StringTable, so a
// test checks the file name, the code and the punctuation without holding a second copy of each
// message. ErrorText("second.dat", 25108) gives "second.dat: error(25108): " and then the table's
// string.
std::string ErrorText(const std::string& fn, int code) {
    return fn + ": error(" + std::to_string(code) + "): " + StringTable::LoadStr(code);
}

// Entry names no packer stores, in one pass of `rar rn` (one pass per name
// takes seconds for hundreds).
void RenameAll(const std::string& archive, const std::vector<std::pair<std::string, std::string>>& renames) {
    // The pairs are old name, new name, appended to one command line in the order `rar rn` takes
    // them. Each name goes through Quote because a shell runs the command. ASSERT_EQ fits here
    // because the function returns void; a failure leaves this helper only, and the calling test
    // carries on with its next line.
    std::string command = "rar rn -idq -y " + rarfixtures::Quote(archive);
    for (const auto& [from, to] : renames) command += " " + rarfixtures::Quote(from) + " " + rarfixtures::Quote(to);
    ASSERT_EQ(testsupport::Run(command + " >/dev/null 2>&1"), 0) << command;
}

// stem, n in three digits, suffix: names that sort in the order made.
std::string Numbered(const char* stem, int n, const char* suffix = "") {
    // With stem "bad", n 7 and suffix ".txt" there is one digit, so two zeros are added and the
    // result is "bad007.txt". The test for fewer than three digits comes before the subtraction
    // because the size is unsigned: for 1000, 3 - 4 would wrap to a huge count of zeros.
    const std::string digits = std::to_string(n);
    return stem + std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits + suffix;
}

}  // namespace

// Adds nothing to DialogTest; it gives these tests a suite name of their own. The release, the
// forms and the recorders of boxes and prompts come from the base. A test sets tree, rarSwitches
// or dest before MakeRelease() if it needs other values, and then calls Install() to run the
// dialog to its end.
class Installing : public DialogTest {};

TEST_F(Installing, TheDestinationHoldsExactlyWhatUnrarExtracts) {
    MakeRelease();
    Install();
    EXPECT_FALSE(frm_Install->isVisible()) << "the dialog closes itself after the run";
    ASSERT_EQ(boxes.Texts(), std::vector<std::string>{Confirmation(4, dest)}) << "a short confirmation first";
    EXPECT_EQ(boxes.Shown[0].Kind, TMessageBoxKind::Information);
    const auto expected = UnrarX();
    // Checks the reference itself before it is used. If unrar had extracted too little, a
    // destination with the same gap would still compare equal in the next check.
    EXPECT_EQ(expected.size(), tree.size());
    EXPECT_TRUE(ReadTree(dest) == expected) << "names and bytes: " << Describe(ReadTree(dest));
    // The folder is the one the UnrarX() call above filled; the number in its name counts such
    // calls within a test. ListAll is compared besides the contents so that a stray or missing
    // folder is noticed as well.
    EXPECT_EQ(ListAll(dest), ListAll(dir.file("unrar-x-1"))) << "and nothing else, folders included";
    EXPECT_EQ(frm_Install->LastRun().Installed, 4);
    EXPECT_EQ(frm_Install->Gauge->Progress(), 0);
    EXPECT_TRUE(frm_Install->lbl_FileName->text().isEmpty());
}

// RunProgram() does not return before the program ends, so all the steps are driven from inside it
// by a timer. The timer waits for the main window, runs the installation, then presses Exit and
// answers the closing window. The two flags prove afterwards that both stages were reached, since
// a program that ended early could also return 0.
TEST_F(Installing, TheWholeProgramInstallsAndLeavesThroughTheClosingWindow) {
    MakeRelease();
    FreeForms();  // the program makes its own windows
    bool installed = false, closed = false;
    auto* start = new QTimer;
    PendingWaits().emplace_back(start);
    QObject::connect(start, &QTimer::timeout, [&, start] {
        // The forms were freed above, so frm_Main is null until the program has made its own; the
        // timer simply looks again 10 ms later.
        if (!frm_Main || !frm_Main->isVisible()) return;
        // Stopped before Install(), which runs the window's messages: a timer still ticking would
        // enter this function again in the middle of the installation. The object is deleted later
        // because its own signal is being handled at this moment.
        start->stop();
        start->deleteLater();
        Install();
        installed = true;
        // The wait for the closing window is set up before the click that leads to it. After the
        // click it could be too late, as the window needs an answer before the program can go on.
        WhenShown(frm_About, [&] {
            closed = true;
            Click(frm_About->btn_Exit);
        });
        Click(frm_Main->btn_Exit);
    });
    start->start(10);
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_TRUE(installed);
    EXPECT_TRUE(closed) << "the program ends through the closing window";
    EXPECT_TRUE(ReadTree(dest) == UnrarX()) << Describe(ReadTree(dest));
    // Only the tune may have had something to say (there is no sound card
    // here), besides the confirmation of the installation.
    for (const auto& text : boxes.Texts()) {
        // The confirmation has to be let through by its exact text; whatever else was shown must
        // mention the tune. An error box of the installation would therefore fail here.
        if (text != Confirmation(4, dest)) {
            EXPECT_NE(text.find("tune"), std::string::npos) << text;
        }
    }
}

TEST_F(Installing, AgainIntoAFolderChosenAndCreatedThroughTheFolderDialog) {
    MakeRelease();
    Install();
    ASSERT_TRUE(ReadTree(dest) == UnrarX());

    // Folder dialog: a new folder "Second" in the destination, then OK.
    WhenShown(frm_ChangeDir, [] {
        // The two waits are nested in the order the dialogs open: the inner one is registered
        // before the click that brings up the second dialog. OK in the folder dialog comes last,
        // when the new folder exists and can be taken over as the destination.
        WhenShown(frm_NewDir, [] {
            frm_NewDir->ed_NewDir->setText(QStringLiteral("Second"));
            Click(frm_NewDir->btn_Ok);
        });
        Click(frm_ChangeDir->btn_NewDir);
        Click(frm_ChangeDir->btn_Ok);
    });
    Click(frm_Main->btn_ChangeDir);
    ASSERT_EQ(frm_Main->InstallDir(), dest + "/Second");
    // Drops the first run's confirmation, so that the comparison below sees the second run's boxes
    // alone.
    boxes.Clear();
    Install();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{Confirmation(4, dest + "/Second")});
    EXPECT_TRUE(ReadTree(dest + "/Second") == UnrarX())
        << "the second run uses the label's new folder: " << Describe(ReadTree(dest + "/Second"));
    // This is the second UnrarX() call of the test, hence the folder ending in 2. "Second" lies
    // inside the first destination, so the comparison starts at that subfolder and not at dest.
    EXPECT_EQ(ListAll(dest + "/Second"), ListAll(dir.file("unrar-x-2")));
}

TEST_F(Installing, AbortYesFinishesTheEntryInWorkAndExtractsNothingAfterIt) {
    // Entries of 2 MB that do not shrink keep the run busy long enough for a timer to find the
    // first one still in work. With tiny files the run could be over before cancel is pressed.
    tree = {{"a.dat", rarfixtures::Incompressible(2000000, 4)},
            {"b.dat", rarfixtures::Incompressible(2000000, 5)},
            {"c.dat", rarfixtures::Incompressible(2000000, 6)}};
    MakeRelease();
    struct Case {
        std::deque<int> answers;
        bool aborted;
    };
    // In the first case the single Yes aborts: one file is installed and two are not attempted. In
    // the second the Yes is followed by a second cancel whose answer is No; that takes the Yes
    // back, and all three files arrive.
    for (const Case& c : {Case{{mrYes}, true}, Case{{mrYes, mrNo}, false}}) {
        SCOPED_TRACE(c.aborted ? "Yes" : "Yes then No");
        std::filesystem::remove_all(dest);
        boxes.Clear();
        boxes.Answers = c.answers;
        // Press cancel while the first entry is in work; for a second answer
        // press it again from the messages that the first answer lets run.
        std::string inWork;
        auto* timer = new QTimer(frm_Install);
        QObject::connect(timer, &QTimer::timeout, [&, timer] {
            // The label is empty until an entry has begun, so a filled label is the sign that an
            // entry is in work. Its text is kept in inWork because the label is emptied at the end
            // of the run.
            if (frm_Install->lbl_FileName->text().isEmpty()) return;
            timer->stop();
            inWork = frm_Install->lbl_FileName->text().toStdString();
            // Must stand before the click. The click takes the first answer out of the script,
            // after which the size would no longer tell the two cases apart. The queued press
            // fires when messages are next handled, that is, after this first question has been
            // dealt with.
            if (boxes.Answers.size() > 1) QTimer::singleShot(0, [] { Click(frm_Install->btn_Cancel); });
            Click(frm_Install->btn_Cancel);
        });
        timer->start(0);
        Install();
        // The timer belongs to the form, which outlives this round of the loop, while its function
        // refers to variables of this round. Deleting it here keeps it from firing into the next
        // case.
        delete timer;

        ASSERT_FALSE(inWork.empty());
        const auto got = ReadTree(dest);
        if (c.aborted) {
            ASSERT_EQ(got.size(), 1u) << "nothing after the entry in work: " << Describe(got);
            EXPECT_EQ(got.begin()->first, inWork);
            EXPECT_TRUE(got.begin()->second == tree.at(inWork)) << "the entry in work is finished whole";
            // The undo question is left to the script's default, No.
            EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{kAbortQuestion, kUndoQuestion,
                                                               "The installation was aborted: 1 file installed, 0 "
                                                               "failed, 2 not attempted. The files installed so far "
                                                               "were kept."}));
            EXPECT_EQ(boxes.Shown[0].Kind, TMessageBoxKind::WarningYesNo);
            EXPECT_EQ(boxes.Shown.back().Kind, TMessageBoxKind::Information) << "the user's choice is no error";
        } else {
            EXPECT_TRUE(got == tree) << "No withdraws the Yes: the run goes on; got " << Describe(got);
            EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{kAbortQuestion, kAbortQuestion, Confirmation(3, dest)}))
                << "a run that went on to its end closes with its confirmation";
        }
        EXPECT_FALSE(frm_Install->isVisible());
    }
}

TEST_F(Installing, ACancelWhileTheAbortQuestionIsOpenAsksNothingMore) {
    tree = {{"a.dat", rarfixtures::Incompressible(2000000, 17)}, {"b.dat", rarfixtures::Incompressible(2000000, 18)}};
    MakeRelease();
    struct Case {
        const char* what;
        std::function<void()> press;  // a second request while the question is open
        int clicks;                   // of the cancel button in the whole run
    };
    // The count is of presses that reach the cancel button. The test itself clicks it twice: once
    // to open the first question and once after the answer. A second request that goes through the
    // button adds one and makes 3; Escape and the close box do not use the button, which leaves 2.
    const Case cases[] = {
        {"the cancel button", [] { Click(frm_Install->btn_Cancel); }, 3},
        {"Escape", [] { QTest::keyClick(frm_Install, Qt::Key_Escape); }, 2},
        {"the close box", [] { frm_Install->close(); }, 2},
        {"a press over the accessibility bus",
         [] {
             // Goes through the interface a screen reader uses, not through a mouse event, so it
             // checks that a press by that path meets the same guard against a second question.
             QAccessible::queryAccessibleInterface(frm_Install->btn_Cancel)
                 ->actionInterface()
                 ->doAction(QAccessibleActionInterface::pressAction());
         },
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dest);
        boxes.Clear();
        // Both questions are answered No, so the run must reach its end with both files. That
        // separates the effect of the overlapping request from that of an abort.
        boxes.Answers = {mrNo, mrNo};
        int presses = 0;
        const auto counter = QObject::connect(frm_Install->btn_Cancel, &QAbstractButton::clicked, [&] { ++presses; });
        std::size_t shownWhileOpen = 0;
        boxes.OnShow = [&](const TMessageBoxRecorder::Box&) {
            // Only the first question is held open for the second request. The later one, raised
            // by the queued click below, is answered straight from the script; otherwise it would
            // start the whole sequence again.
            if (boxes.Shown.size() > 1) return;
            // A real box runs the window's messages while it is open: so
            // does this one, until the second request has been handled.
            c.press();
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // Taken while the first box is still on display. A value of 1 means that the second
            // request opened no box of its own; counting after the run could not show this, as a
            // second question is expected by then.
            shownWhileOpen = boxes.Shown.size();
            // Once this one is answered, cancel may ask again.
            QTimer::singleShot(0, [] { Click(frm_Install->btn_Cancel); });
        };
        auto* timer = new QTimer(frm_Install);
        QObject::connect(timer, &QTimer::timeout, [timer] {
            if (frm_Install->lbl_FileName->text().isEmpty()) return;
            timer->stop();
            Click(frm_Install->btn_Cancel);
        });
        timer->start(0);
        Install();
        delete timer;
        // The counting function refers to a local of this round, while the button lives on. Left
        // connected, it would also run during the next case and touch a variable that no longer
        // exists. The box hook is cleared for the same reason.
        QObject::disconnect(counter);
        boxes.OnShow = nullptr;

        EXPECT_EQ(presses, c.clicks) << "each request reached the button";
        EXPECT_EQ(shownWhileOpen, 1u) << "no second question on the open one";
        EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{kAbortQuestion, kAbortQuestion, Confirmation(2, dest)}))
            << "after the answer a later cancel asks again";
        EXPECT_TRUE(ReadTree(dest) == tree) << "two No answers: the run went on; got " << Describe(ReadTree(dest));
        EXPECT_FALSE(frm_Install->isVisible());
    }
}

TEST_F(Installing, ADamagedEntryIsReportedThenFailedAndTheRunGoesOn) {
    // A text that can be searched for in the finished archive. Without compression (-m0) the
    // file's bytes lie in the archive as they are, so the marker can be found there and gives the
    // place of this entry's data.
    const std::string marker = "DAMAGE-ME-" + rarfixtures::Incompressible(64, 7);
    tree = {{"first.txt", rarfixtures::Compressible(5000, 8)},
            {"second.dat", marker + rarfixtures::Incompressible(50000, 9)},
            {"third.txt", rarfixtures::Compressible(5000, 10)}};
    rarSwitches = "-ma5 -m0";
    MakeRelease();
    const auto at = rarfixtures::Find(archive, marker);
    // Find reports a missing marker as the largest 64-bit value. Adding 20 to that wraps round to
    // 19, and the overwrite would land at the start of the archive instead of in the entry's data.
    ASSERT_NE(at, std::uint64_t(-1));
    // Offset 20 is past the ten characters of "DAMAGE-ME-" and inside the random part that
    // follows. Four bytes are replaced and none are added, so the headers and the entries around
    // it stay readable and just this one entry fails.
    rarfixtures::Overwrite(archive, at + 20, "XXXX");

    std::vector<std::pair<int, std::string>> stateAtFailure;  // gauge, label when "Failed on extract" comes
    boxes.OnShow = [&](const TMessageBoxRecorder::Box& box) {
        if (box.Text == "Failed on extract")
            stateAtFailure.emplace_back(frm_Install->Gauge->Progress(),
                                        frm_Install->lbl_FileName->text().toStdString());
    };
    Install();
    // The order is part of the check. The error names the file and the cause, the general failure
    // follows, and the undo question comes once the run is over. It falls to the script's default,
    // so the files stay and the summary says they were kept.
    EXPECT_EQ(boxes.Texts(),
              (std::vector<std::string>{ErrorText("second.dat", 25108), "Failed on extract", kUndoQuestion,
                                        "The installation ended with errors: 2 files installed, 1 "
                                        "failed. The files installed so far were kept."}))
        << "the error, then the failure, the undo question, then the summary";
    for (const auto& box : boxes.Shown)
        if (box.Text != kUndoQuestion) {
            // All the boxes but the undo question carry the error kind, the closing summary
            // included: a run with a failed file does not end as plain information.
            EXPECT_EQ(box.Kind, TMessageBoxKind::Error) << box.Text;
        }
    ASSERT_EQ(stateAtFailure.size(), 1u);
    EXPECT_EQ(stateAtFailure[0].second, "second.dat") << "shown while the failed entry is still named";
    EXPECT_EQ(frm_Install->Gauge->Progress(), 0) << "afterwards the gauge is back at 0";
    EXPECT_TRUE(frm_Install->lbl_FileName->text().isEmpty()) << "and the label empty";
    EXPECT_FALSE(frm_Install->isVisible());
    EXPECT_TRUE(testsupport::ReadFile(dest + "/first.txt") == tree["first.txt"]);
    EXPECT_TRUE(testsupport::ReadFile(dest + "/third.txt") == tree["third.txt"]);
}

TEST_F(Installing, ANameThatWouldForgeTheBoxIsShownAsOneLineWithItsHiddenCharactersVisible) {
    // Line breaks push the real text out of sight; the override turns what
    // follows it around.
    const std::string forged = "x\n\nAll files were installed. Press OK.\n\n\n\xE2\x80\xAEtxt.dat";
    // Each line feed becomes a visible ␊, and the bytes E2 80 AE, which are the right-to-left
    // override U+202E, become the text <U+202E>. The name keeps all its characters in their order,
    // so the user can still tell which file is meant.
    const std::string shown = "x␊␊All files were installed. Press OK.␊␊␊<U+202E>txt.dat";
    const std::string marker = "DAMAGE-ME-" + rarfixtures::Incompressible(64, 7);
    tree = {{"first.txt", "one"}, {forged, marker + rarfixtures::Incompressible(50000, 9)}};
    rarSwitches = "-ma5 -m0";
    MakeRelease();
    rarfixtures::Overwrite(archive, rarfixtures::Find(archive, marker) + 20, "XXXX");

    std::string labelAtFailure;
    boxes.OnShow = [&](const TMessageBoxRecorder::Box& box) {
        if (box.Text == "Failed on extract") labelAtFailure = frm_Install->lbl_FileName->text().toStdString();
    };
    Install();
    const auto texts = boxes.Texts();
    ASSERT_FALSE(texts.empty());
    // The box and the label are checked separately, as each shows the name by its own path: the
    // box gets it with the error, the label when the entry begins. Both have to give the same
    // cleaned form.
    EXPECT_EQ(texts[0], ErrorText(shown, 25108)) << "the first error box";
    EXPECT_EQ(labelAtFailure, shown) << "the label of the file in work";
}

TEST_F(Installing, AHostileArchiveShowsItsFirstFailureAndListsTheOthersInTheSummary) {
    struct Case {
        const char* what;
        int names;  // "../badNNN.txt": refused as names that leave the destination
        int links;  // links pointing outside: refused as unsafe links
    };
    const Case cases[] = {{"a few of each kind", 3, 2}, {"hundreds", 150, 150}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartCase(c.what);
        // Archive order: the refused names, the sound files, the links.
        const rarfixtures::Tree sound = {{"good1.txt", "one"}, {"good2.txt", "two"}, {"good3.txt", "three"}};
        // Packed first under harmless names, since files called ../badNNN.txt would lie outside
        // the folder being packed. RenameAll changes the names inside the finished archive. For
        // the links no such step is needed: a value that starts with "->" makes a link with the
        // rest as its target.
        tree = sound;
        std::vector<std::pair<std::string, std::string>> renames;
        for (int i = 0; i < c.names; ++i) {
            tree[Numbered("bad", i, ".txt")] = "bad";
            renames.emplace_back(Numbered("bad", i, ".txt"), Numbered("../bad", i, ".txt"));
        }
        for (int i = 0; i < c.links; ++i) tree[Numbered("link", i)] = "->../../" + Numbered("outside", i);
        rarSwitches = "-ma5 -ol";
        MakeRelease();
        RenameAll(archive, renames);
        Install();

        EXPECT_TRUE(ReadTree(dest) == sound) << "the sound files are installed: " << Describe(ReadTree(dest));
        std::vector<std::string> others;
        // Starts at 1 because bad000.txt, the first failure, has its own two boxes and is not
        // listed again. For 3 names and 2 links that leaves bad001, bad002, link000 and link001,
        // four lines in archive order.
        for (int i = 1; i < c.names; ++i) others.push_back(ErrorText(Numbered("bad", i, ".txt"), 25162));
        for (int i = 0; i < c.links; ++i) others.push_back(ErrorText(Numbered("link", i), 25163));
        // At most 20 lines are listed and the rest are counted. With 150 names and 150 links 300
        // entries fail; one has had its boxes, so 299 are left over: 20 are listed, followed by "…
        // and 279 more.".
        const std::size_t listed = std::min<std::size_t>(others.size(), 20);
        std::string summary = "The installation ended with errors: 3 files installed, " +
                              std::to_string(c.names + c.links) +
                              " failed. The files installed so far were kept.\n\nAlso failed:";
        for (std::size_t i = 0; i < listed; ++i) summary += "\n" + others[i];
        if (others.size() > listed) summary += "\n… and " + std::to_string(others.size() - listed) + " more.";
        EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{ErrorText("bad000.txt", 25162), "Failed on extract",
                                                           kUndoQuestion, summary}))
            << "the first failure in its two boxes, the others in the summary";
        EXPECT_EQ(frm_Install->LastRun().Failed, c.names + c.links);
        EXPECT_FALSE(frm_Install->isVisible());
    }
}

// The chained-link and hard-link tricks through the whole dialog: nothing
// beside the destination changes, the sound file lands, the refusals are told.
TEST_F(Installing, AHostileArchiveCannotWriteBesideTheDestination) {
    // Sets up the release with an ordinary archive, which the writer below replaces. The entries
    // wanted here are written byte by byte, because a packer working from real files would not
    // produce them.
    MakeRelease();
    testsupport::WriteFile(dir.file(".bashrc"), "the user's shell settings\n");
    testsupport::WriteFile(dir.file("outside/victim.txt"), "victim\n");
    using rar5::Kind;
    // Read as plain text, a/b/c/s/../../.. is the folder a, inside the destination. Once s is a
    // link to ../.., which is a itself, the same path climbs from a through the destination to two
    // levels above it. A check of each link's text alone would miss this, which is why l is
    // refused while s may stay.
    rar5::Write(archive, {{.kind = Kind::UnixSymlink, .name = "a/b/c/l", .target = "s/../../.."},
                          {.kind = Kind::UnixSymlink, .name = "a/b/c/s", .target = "../.."},
                          {.kind = Kind::HardLink, .name = "x", .target = "m/n/../a/b/c/l/.bashrc"},
                          {.kind = Kind::FileCopy, .name = "y", .target = "../../outside/victim.txt"},
                          {.name = "x", .data = "sound"}});
    // Taken after the two files to be protected are written, and leaving out the destination,
    // which the run is meant to change. Anything created, altered or removed elsewhere under the
    // test's folder makes the comparison after the run fail.
    const auto before = rarfixtures::Snapshot(dir.str(), dest);
    Install();
    EXPECT_EQ(rarfixtures::Snapshot(dir.str(), dest), before) << "something beside the destination changed";
    EXPECT_TRUE(ReadTree(dest) == (rarfixtures::Tree{{"x", "sound"}, {"a/b/c/s", "->../.."}}))
        << Describe(ReadTree(dest));
    ASSERT_FALSE(boxes.Shown.empty());
    // The first failure told is that of the hard link x, although l stands before it in the
    // archive. The later ordinary entry of the same name x is still installed, so a refused entry
    // does not block its name.
    EXPECT_EQ(boxes.Texts().front(), ErrorText("x", 25163));
    // The three refused are the link l, the hard link x and the copy y; the two installed are the
    // link s and the ordinary file x.
    EXPECT_EQ(frm_Install->LastRun().Failed, 3);
    EXPECT_EQ(frm_Install->LastRun().Installed, 2);
}

TEST_F(Installing, ACancelledVolumePromptStopsTheRunAfterEntriesHaveFailed) {
    tree = {{"bad000.txt", "bad"},
            {"bad001.txt", "bad"},
            {"good1.txt", "one"},
            {"zz-big.dat", rarfixtures::Incompressible(300000, 16)}};
    MakeRelease();
    // The first of three volumes stands in for the release's archive; the others are missing.
    rarfixtures::MakeArchive(dir.file("volumes"), "vol.rar", tree, "-ma5 -v100k");
    // The renaming is done in the first volume alone, as both small entries lie in it. zz-big.dat
    // starts there too, but its 300,000 bytes do not fit into a volume of 100k, so reading it
    // leads to the prompt for the next one.
    RenameAll(dir.file("volumes/vol.part1.rar"), {{"bad000.txt", "../bad000.txt"}, {"bad001.txt", "../bad001.txt"}});
    std::filesystem::copy_file(dir.file("volumes/vol.part1.rar"), archive,
                               std::filesystem::copy_options::overwrite_existing);
    TVolumePromptRecorder volumes;  // answers Cancel
    Install();

    EXPECT_EQ(volumes.Texts.size(), 1u) << "asked once; the cancel stops the run";
    EXPECT_TRUE(ReadTree(dest) == (rarfixtures::Tree{{"good1.txt", "one"}})) << Describe(ReadTree(dest));
    // Three failures are counted: the two refused names and the big file that was cut off. The
    // first is told in its own boxes. In the list, bad001.txt has its error text, while zz-big.dat
    // stands as a bare name because no error was shown for it.
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{
                                 ErrorText("bad000.txt", 25162), "Failed on extract", kUndoQuestion,
                                 "The installation ended with errors: 1 file installed, 3 failed. The files installed "
                                 "so far were kept.\n\nAlso failed:\n" +
                                     ErrorText("bad001.txt", 25162) + "\nzz-big.dat"}))
        << "the user's cancel needs no box of its own; the entry it cut off is listed";
}

TEST_F(Installing, AMissingVolumeIsAskedForByNameAndFoundInTheFolderTheUserChooses) {
    tree = {{"a.dat", rarfixtures::Incompressible(120000, 33)},
            {"b.dat", rarfixtures::Incompressible(120000, 34)},
            {"c.txt", "three"}};
    MakeRelease();
    const std::string set = rarfixtures::MakeArchive(dir.file("volumes"), "aurora.rar", tree, "-ma5 -v100k");
    const std::string first = dir.file("volumes/aurora.part1.rar");
    // About 240,000 bytes that do not shrink, in volumes of 100k, give three parts. Both ends are
    // checked because the number of prompts below depends on it: with a single further volume the
    // test would not show that the third is found without asking.
    ASSERT_TRUE(std::filesystem::exists(dir.file("volumes/aurora.part3.rar")));
    ASSERT_FALSE(std::filesystem::exists(dir.file("volumes/aurora.part4.rar")));
    const std::string expected = dir.file("unrar-x-set");
    std::filesystem::create_directories(expected);
    // The reference is extracted while the three parts still lie together; further down two of
    // them are moved away.
    ASSERT_EQ(rarfixtures::UnrarX(first, expected), 0);
    // The first volume is the release's archive; the other two lie on a second "disk".
    std::filesystem::copy_file(first, release + "/aurora.part1.rar");
    const std::string disk = dir.file("disk2"), elsewhere = dir.file("elsewhere");
    std::filesystem::create_directories(disk);
    std::filesystem::create_directories(elsewhere);
    for (const char* part : {"aurora.part2.rar", "aurora.part3.rar"})
        std::filesystem::rename(dir.file(std::string("volumes/") + part), disk + "/" + part);
    std::string ini = testsupport::ReadFile(release + "/install.ini");
    // 17 is the length of "sRarFile=pack.rar", nine characters up to the equals sign and eight for
    // the name. The longer new entry takes its place and the rest of the file is left as it was.
    ini.replace(ini.find("sRarFile=pack.rar"), 17, "sRarFile=aurora.part1.rar");
    testsupport::WriteFile(release + "/install.ini", ini);
    // The forms are made anew after install.ini has been rewritten, so that the dialog starts from
    // the new archive name and not from what the earlier forms had loaded.
    FreeForms();
    CreateForms();

    TVolumePromptRecorder volumes;
    // The first answer is an empty folder, the second the right one. Two prompts are therefore all
    // there may be: part2 is asked for twice, and part3 is then found in the folder already
    // chosen.
    volumes.Answers = {elsewhere, disk};
    Install();
    ASSERT_EQ(volumes.Texts.size(), 2u) << "asked again after a folder without the volume, then no more";
    EXPECT_EQ(volumes.Texts[0], "Insert the disk that holds aurora.part2.rar, or choose the folder where it is.");
    EXPECT_TRUE(volumes.Texts[1].starts_with("The folder " + elsewhere)) << volumes.Texts[1];
    EXPECT_NE(volumes.Texts[1].find("does not hold aurora.part2.rar. Insert the disk"), std::string::npos)
        << volumes.Texts[1];
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{Confirmation(3, dest)});
    EXPECT_TRUE(ReadTree(dest) == ReadTree(expected)) << Describe(ReadTree(dest));
    EXPECT_EQ(ListAll(dest), ListAll(expected));
}

// --- undo ----------------------------------------------------------------------

namespace {

// Modification times of everything below root but folders, which Snapshot
// leaves out: a file put back must be the user's own, not a rewrite.
std::map<std::string, std::int64_t> Times(const std::string& root) {
    std::map<std::string, std::int64_t> times;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        struct stat st {};
        // lstat looks at a link itself and not at its target, so a link put back in place of a
        // file is compared by its own time. Folders are skipped because creating and removing
        // files in them changes their times even when everything is put back.
        if (lstat(e.path().c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        times[std::filesystem::relative(e.path(), root).string()] =
            std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    return times;
}

// The hidden folders of runs at the top of root.
std::vector<std::string> RunFolders(const std::string& root) {
    std::vector<std::string> found;
    // Looks at the top level only and returns bare names, so that a failing check can print which
    // folders were left. An empty result means that the run has cleared away its own storage.
    for (const auto& e : std::filesystem::directory_iterator(root))
        if (e.path().filename().string().starts_with(".setup-")) found.push_back(e.path().filename().string());
    return found;
}

// The user's files in the destination before a run: old times, their own modes.
void WriteExisting(const std::string& root, const rarfixtures::Tree& existing) {
    rarfixtures::WriteTree(root, existing);
    // A fixed time in the past, for both access and modification. A file rewritten during the test
    // would get the present time and so differ, even with the same bytes in it.
    const timespec old[2] = {{1600000000, 0}, {1600000000, 0}};
    for (const auto& [name, content] : existing) {
        const std::string path = root + "/" + name;
        // chmod follows a link and would change the mode of its target, so links are passed over
        // here. The time is set for links as well, since AT_SYMLINK_NOFOLLOW makes the call act on
        // the link itself.
        if (!content.starts_with("->")) {
            ASSERT_EQ(chmod(path.c_str(), 0640), 0) << path;
        }
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, AT_SYMLINK_NOFOLLOW), 0) << path;
    }
}

// What the dialog shows each time the file gauge is painted during an undo.
class UndoWatch : public QObject {
public:
    // One record per paint: the gauge's value, the text of the file label, and whether Cancel
    // could be pressed and the time left was visible. They are stored and checked after the run,
    // so the undo itself is not held up.
    struct Seen {
        int progress;
        std::string file;
        bool cancelEnabled, timeLeftShown;
    };
    std::vector<Seen> seen;

    // Keeps just the paints that come while the caption reads UNDOING, which leaves out those of
    // the extraction before. Returning false lets the event go on to the gauge, so watching does
    // not stop it from being drawn.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && frm_Install->Label2->text() == QStringLiteral("UNDOING"))
            seen.push_back({frm_Install->Gauge->Progress(), frm_Install->lbl_FileName->text().toStdString(),
                            frm_Install->btn_Cancel->isEnabled(), frm_Install->lbl_TimeLeft->isVisible()});
        return false;
    }
};

}  // namespace

TEST_F(Installing, AFailedOrAbortedRunIsUndoneOrKeptAsTheUserAnswers) {
    const std::string marker = "DAMAGE-ME-" + rarfixtures::Incompressible(64, 21);
    const std::string damaged = marker + rarfixtures::Incompressible(50000, 22);
    rarfixtures::Tree small;
    // Thirty folders of a hundred files each: number 1234 becomes set12/1234.txt. With cancel at
    // entry 1500 the run stops half way, with many folders filled, and the undo has enough to do
    // to show its progress.
    for (int i = 0; i < 3000; ++i)
        small["set" + std::to_string(i / 100) + "/" + std::to_string(i) + ".txt"] = "file " + std::to_string(i) + "\n";
    struct Case {
        const char* what;
        rarfixtures::Tree archived;
        rarfixtures::Tree existing;  // in the destination before the run
        int abortAt;                 // the entry whose begin presses cancel (0: none)
        std::uint64_t replaced;      // existing files and links the run replaces
        const char* summary;         // how the summary starts
        TMessageBoxKind kind;
    };
    const Case cases[] = {
        {"cancel in the middle of 3,000 small files",
         small,
         {{"own/notes.txt", "the user's notes"}},
         1500,
         0,
         "The installation was aborted: ",
         TMessageBoxKind::Information},
        {"a damaged entry",
         {{"first.txt", rarfixtures::Compressible(5000, 23)},
          {"second.dat", damaged},
          {"third.txt", rarfixtures::Compressible(5000, 24)}},
         {{"own/notes.txt", "the user's notes"}},
         0,
         0,
         "The installation ended with errors: ",
         TMessageBoxKind::Error},
        {"files and a link replaced, then a damaged entry",
         {{"readme.txt", "new readme"},
          {"data/level.dat", rarfixtures::Incompressible(30000, 25)},
          {"bin/tool", "#!/bin/sh\necho new\n"},
          {"zz-damaged.dat", damaged}},
         {{"readme.txt", "the old readme"},
          {"data/level.dat", "the old level"},
          {"data/saved.dat", "a saved game"},
          {"bin/tool", "->../readme.txt"}},
         0,
         3,
         "The installation ended with errors: ",
         TMessageBoxKind::Error},
    };
    for (const Case& c : cases) {
        StartCase(c.what);
        tree = c.archived;
        rarSwitches = "-ma5 -m0";
        MakeRelease();
        // The abort case has no damaged entry and no marker to look for. The others fail through
        // the overwritten bytes, in the random part after the marker's fixed text.
        if (c.abortAt == 0) rarfixtures::Overwrite(archive, rarfixtures::Find(archive, marker) + 20, "XXXX");
        int begins = 0;
        // The dialog's own handler is kept and called first, so the entry is set up as in a normal
        // run before cancel is pressed. Cancel then comes at an exact entry and not at a moment
        // that depends on the machine's speed.
        const auto original = frm_Install->UnRAR->OnBegin;
        frm_Install->UnRAR->OnBegin = [&, original](TObject* s, const std::string& fn, int rec, bool& extract) {
            original(s, fn, rec, extract);
            if (++begins == c.abortAt) Click(frm_Install->btn_Cancel);
        };
        for (const int answer : {mrYes, mrNo}) {
            SCOPED_TRACE(std::string(c.what) + (answer == mrYes ? ", undone" : ", kept"));
            std::filesystem::remove_all(dest);
            std::filesystem::create_directories(dest);
            WriteExisting(dest, c.existing);
            // The state before the run, with nothing left out, against which the undo is measured.
            // It is taken after the user's files have their old times and modes, since those are
            // part of what must come back.
            const auto before = rarfixtures::Snapshot(dest, "");
            const auto timesBefore = Times(dest);
            boxes.Clear();
            // The answers must be in the order of the questions: first whether files may be
            // replaced, then the abort, then the undo. The abort case gets {Yes, answer}; the case
            // that replaces files gets {Yes, answer} too, but there the Yes is for the replacing,
            // and it has no abort question.
            boxes.Answers = c.abortAt ? std::deque<int>{mrYes, answer} : std::deque<int>{answer};
            // Files of the user's at the archive's names: replacing them is asked first.
            if (c.replaced > 0) boxes.Answers.push_front(mrYes);
            begins = 0;
            UndoWatch watch;
            frm_Install->Gauge->installEventFilter(&watch);
            std::string captionAtSummary;
            bool cancelAtSummary = true;
            // Questions are skipped, so each plain box overwrites what the one before it left. In
            // the damage cases error boxes come first and the summary last, and the values that
            // remain are the summary's.
            boxes.OnShow = [&](const TMessageBoxRecorder::Box& box) {
                if (box.Kind == TMessageBoxKind::WarningYesNo) return;
                captionAtSummary = frm_Install->Label2->text().toStdString();
                cancelAtSummary = frm_Install->btn_Cancel->isEnabled();
            };
            Install();
            boxes.OnShow = nullptr;
            frm_Install->Gauge->removeEventFilter(&watch);

            const auto texts = boxes.Texts();
            EXPECT_EQ(std::count(texts.begin(), texts.end(), kUndoQuestion), 1) << testing::PrintToString(texts);
            // The undo is a state of its own, up to the summary: its caption and
            // progress, Cancel disabled, no time left; the run's look after it.
            if (answer == mrYes) {
                EXPECT_EQ(captionAtSummary, "UNDOING");
                EXPECT_FALSE(cancelAtSummary);
                ASSERT_FALSE(watch.seen.empty()) << "the undo showed no progress";
                // Goes through the paints in the order they came. Progress may stand still between
                // two of them but must not fall, so a gauge that jumped back to the run's own
                // figure would be noticed.
                for (std::size_t i = 0; i < watch.seen.size(); ++i) {
                    const UndoWatch::Seen& seen = watch.seen[i];
                    EXPECT_FALSE(seen.cancelEnabled) << i;
                    EXPECT_FALSE(seen.timeLeftShown) << i << ": no time left of the run";
                    if (i > 0) {
                        EXPECT_GE(seen.progress, watch.seen[i - 1].progress) << i;
                    }
                }
                EXPECT_EQ(watch.seen.back().progress, 100);
                EXPECT_TRUE(watch.seen.back().file.ends_with(" removed or put back")) << watch.seen.back().file;
                if (c.abortAt) {
                    // A set keeps each percentage once. More than ten different values show that
                    // the gauge moved during the work and did not go from 0 to 100 in a single
                    // step.
                    std::set<int> steps;
                    for (const auto& seen : watch.seen) steps.insert(seen.progress);
                    EXPECT_GT(steps.size(), 10u) << "1,500 files undone show their progress as they go";
                }
            } else {
                EXPECT_NE(captionAtSummary, "UNDOING");
                EXPECT_TRUE(watch.seen.empty());
            }
            EXPECT_EQ(frm_Install->Label2->text().toStdString(), "EXTRACTING") << "ready for the next run";
            EXPECT_TRUE(frm_Install->btn_Cancel->isEnabled());
            ASSERT_FALSE(boxes.Shown.empty());
            const auto& summary = boxes.Shown.back();
            EXPECT_TRUE(summary.Text.starts_with(c.summary)) << summary.Text;
            EXPECT_EQ(summary.Kind, c.kind);
            const int installed = frm_Install->LastRun().Installed;
            if (c.abortAt) {
                EXPECT_EQ(installed, c.abortAt) << "the entry in work is finished, nothing after it";
            }
            ASSERT_GT(installed, 0);
            if (answer == mrYes) {
                EXPECT_EQ(rarfixtures::Snapshot(dest, ""), before) << "the destination is as it was";
                EXPECT_EQ(Times(dest), timesBefore) << "the user's own files are back, not copies";
                // For the abort at entry 1500 this reads "1500 files removed, 0 put back."; for
                // the case with replaced files three were installed over three old ones, which
                // gives "3 files removed, 3 put back."
                const std::string undone = "The installation was undone: " + std::to_string(installed) +
                                           " files removed, " + std::to_string(c.replaced) + " put back.";
                EXPECT_NE(summary.Text.find(undone), std::string::npos) << summary.Text;
            } else {
                const auto got = ReadTree(dest);
                int fromArchive = 0;
                for (const auto& [name, bytes] : got) {
                    // A user's file that still has its old content was not touched and is not
                    // counted. Everything else must match the archive byte for byte. In the case
                    // with replaced files data/saved.dat is skipped, and readme.txt,
                    // data/level.dat and bin/tool make up the three installed.
                    if (c.existing.count(name) && c.existing.at(name) == bytes) continue;
                    EXPECT_TRUE(c.archived.count(name) && c.archived.at(name) == bytes) << name;
                    ++fromArchive;
                }
                EXPECT_EQ(fromArchive, installed) << "what was installed stays";
                // A user's file may be missing from the result only if the archive has an entry of
                // that name, which would have taken its place.
                for (const auto& [name, content] : c.existing)
                    EXPECT_TRUE(got.count(name) || c.archived.count(name)) << name << " is gone";
                EXPECT_TRUE(RunFolders(dest).empty()) << testing::PrintToString(RunFolders(dest));
                EXPECT_NE(summary.Text.find("The files installed so far were kept."), std::string::npos)
                    << summary.Text;
                if (c.replaced > 0) {
                    EXPECT_NE(summary.Text.find(std::to_string(c.replaced) + " files that were there before were replaced."),
                              std::string::npos)
                        << summary.Text;
                }
            }
        }
    }
}

// A release that names the home folder itself: Install asks first, and
// only a Yes installs there.
TEST_F(Installing, TheHomeFolderAsTheDestinationNeedsAYes) {
    const std::string home = dir.file("home");
    testsupport::ScopedEnvironment environment;
    // HOME points to a folder of the test's own, so the program takes that one for the home folder
    // and the real one is not involved. dest is set before MakeRelease(), because the release has
    // to name this folder itself.
    environment.Set("HOME", home);
    testsupport::WriteFile(home + "/.profile", "the user's own");
    dest = home;
    MakeRelease();
    const std::string question = "The destination " + home +
                                 " is no folder of the release's own: it is your home folder. The installation would put "
                                 "its files among the folder's others and replace those of the same names. Install "
                                 "into it anyway?";
    for (const int answer : {mrYes, mrNo}) {
        SCOPED_TRACE(answer == mrYes ? "Yes" : "No");
        std::filesystem::remove_all(home);
        testsupport::WriteFile(home + "/.profile", "the user's own");
        boxes.Clear();
        boxes.Answers = {answer};
        Install();
        ASSERT_FALSE(boxes.Texts().empty());
        EXPECT_EQ(boxes.Texts().front(), question);
        // After No the folder holds the user's one file and nothing more. After Yes the archive's
        // files are added; none of them is called .profile, so that file stays in both cases.
        rarfixtures::Tree expected{{".profile", "the user's own"}};
        if (answer == mrYes) expected.insert(tree.begin(), tree.end());
        EXPECT_TRUE(ReadTree(home) == expected) << testing::PrintToString(boxes.Texts());
    }
}

// Files of the user's at the archive's names: asked once, before anything is
// written, with how many and which; No installs nothing at all.
TEST_F(Installing, ReplacingFilesIsAskedOnceBeforehand) {
    MakeRelease();
    // Two of the names are in the archive and the third is not. The question must therefore speak
    // of 2 files and name them, while mine.txt comes through both answers unchanged.
    const rarfixtures::Tree users{
        {"readme.txt", "the user's readme"}, {"bin/tool.sh", "the user's tool"}, {"mine.txt", "untouched"}};
    for (const int answer : {mrNo, mrYes}) {
        SCOPED_TRACE(answer == mrYes ? "Yes" : "No");
        std::filesystem::remove_all(dest);
        rarfixtures::WriteTree(dest, users);
        boxes.Clear();
        boxes.Answers = {answer};
        Install();
        const auto texts = boxes.Texts();
        ASSERT_FALSE(texts.empty());
        EXPECT_TRUE(texts.front().starts_with(
            "The destination folder already holds 2 files that the installation would replace:"))
            << texts.front();
        EXPECT_NE(texts.front().find("\nreadme.txt"), std::string::npos) << texts.front();
        EXPECT_NE(texts.front().find("\nbin/tool.sh"), std::string::npos) << texts.front();
        if (answer == mrNo) {
            // Said, so that nobody wonders whether part of it went in.
            EXPECT_EQ(texts, (std::vector<std::string>{texts.front(), "Nothing was installed: the files in " + dest +
                                                                          "/ are as they were."}));
            EXPECT_TRUE(ReadTree(dest) == users) << "nothing was written";
            continue;
        }
        // After a Yes the archive's versions stand at the shared names, and the file it does not
        // know is still there. No folder of the run may be left over either, since nothing remains
        // to be put back after a clean run.
        rarfixtures::Tree expected = tree;
        expected["mine.txt"] = "untouched";
        EXPECT_TRUE(ReadTree(dest) == expected);
        EXPECT_TRUE(RunFolders(dest).empty()) << testing::PrintToString(RunFolders(dest));
    }
}

TEST_F(Installing, TheFilesAnInterruptedRunKeptAsideArePutBackWhenTheUserSaysSo) {
    MakeRelease();
    // Builds by hand what an interrupted run leaves behind: a hidden folder in the destination
    // with a readme and, under files/, the replaced files at their paths relative to the
    // destination. So files/docs/old.txt belongs at docs/old.txt.
    const std::string kept = dest + "/.setup-kept-20260101-000000";
    for (const int answer : {mrYes, mrNo}) {
        SCOPED_TRACE(answer == mrYes ? "Yes" : "No");
        std::filesystem::remove_all(dest);
        testsupport::WriteFile(kept + "/README.txt", FileSystem::ConfinedTree::kKeptReadme);
        testsupport::WriteFile(kept + "/files/docs/old.txt", "the user's old file");
        std::filesystem::permissions(kept, std::filesystem::perms::owner_all);
        boxes.Clear();
        boxes.Answers = {answer};
        Install();
        // The question about the earlier run comes before the new installation and does not decide
        // it: with either answer the four files are installed and confirmed.
        EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"An earlier installation into this folder did not finish. "
                                                           "Put back the 1 file it replaced?",
                                                           Confirmation(4, dest)}));
        const auto got = ReadTree(dest);
        for (const auto& [name, bytes] : tree)
            EXPECT_TRUE(got.count(name) && got.at(name) == bytes) << name << ": the run goes on either way";
        // Yes moves the old file to its place and removes the hidden folder. No changes nothing
        // there, so the user's file is not lost and can still be put back later.
        if (answer == mrYes) {
            EXPECT_TRUE(testsupport::ReadFile(dest + "/docs/old.txt") == "the user's old file");
            EXPECT_FALSE(std::filesystem::exists(kept));
        } else {
            EXPECT_FALSE(std::filesystem::exists(dest + "/docs/old.txt"));
            EXPECT_TRUE(std::filesystem::exists(kept + "/files/docs/old.txt")) << "it stays where it is";
        }
    }
}

TEST_F(Installing, ADestinationThatCannotBeWrittenIsReportedOnceNotForEveryFile) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes whatever the modes say";
    MakeRelease();
    // Reading and entering are allowed but no writing, so creating a file in the destination
    // fails. Root is not bound by these modes, which is why the test is skipped for it.
    std::filesystem::permissions(dest, std::filesystem::perms(0555));
    // Gives the write permission back however the test is left, also when an ASSERT returns early.
    // Otherwise the folder could not be filled or emptied by anything that comes after.
    const auto writable = qScopeGuard([&] { std::filesystem::permissions(dest, std::filesystem::perms(0755)); });
    Install();
    const auto texts = boxes.Texts();
    ASSERT_EQ(texts.size(), 2u) << testing::PrintToString(texts);
    EXPECT_NE(texts[0].find(": error(25169): "), std::string::npos) << texts[0];
    // No entry is counted as failed, because the fault lies with the destination and the run ends
    // there. With nothing installed there is also no undo question and no sentence about files
    // that were kept.
    EXPECT_EQ(texts[1], "The installation ended with errors: 0 files installed, 0 failed.");
    EXPECT_TRUE(ReadTree(dest).empty());
}

// Needs no window and no archive: Summary is called directly with a report made by hand. That
// allows exact numbers of failures and names that would be awkward to pack.
TEST(InstallSummary, TheGatheredFailuresStayAShortListOfOneLineEach) {
    const std::string unsafe = ErrorText("x.txt", 25162);
    // 205 characters, with one of two bytes in the middle. A long name is shown by its first 40
    // characters, an ellipsis and its last 20, here 40 times n and then 16 times e with ".txt", so
    // the extension stays visible.
    const std::string longName = std::string(100, 'n') + "é" + std::string(100, 'e') + ".txt";
    struct Case {
        const char* what;
        std::vector<Tfrm_Install::TEntryError> gathered;
        std::vector<std::string> lines;  // after "Also failed:"
    };
    const Case cases[] = {
        {"twenty: all listed", std::vector<Tfrm_Install::TEntryError>(20, {"x.txt", 25162}),
         std::vector<std::string>(20, unsafe)},
        {"twenty-one: one more", std::vector<Tfrm_Install::TEntryError>(21, {"x.txt", 25162}),
         [&] {
             std::vector<std::string> lines(20, unsafe);
             lines.push_back("… and 1 more.");
             return lines;
         }()},
        {"a failure without an error shown: its name", {{"quiet.dat", 0}}, {"quiet.dat"}},
        {"a name that breaks lines", {{"a\nAll files installed.\r\tz", 0}}, {"a␊All files installed.␍␉z"}},
        {"a long name: its ends", {{longName, 0}}, {std::string(40, 'n') + "…" + std::string(16, 'e') + ".txt"}},
        {"a cut that would split a character",
         {{std::string(39, 'n') + "éé" + std::string(30, 'e'), 0}},
         {std::string(39, 'n') + "é…" + std::string(20, 'e')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tfrm_Install::TRunReport report;
        report.Installed = 1;
        // One more than gathered, because the first failure is shown in its own boxes and is not
        // in the list. Twenty gathered entries thus belong to 21 failed, and all twenty are
        // listed; with 21 gathered the last becomes "… and 1 more.".
        report.Failed = static_cast<int>(c.gathered.size()) + 1;
        report.Gathered = c.gathered;
        std::string expected = "The installation ended with errors: 1 file installed, " +
                               std::to_string(report.Failed) + " failed.\n\nAlso failed:";
        for (const auto& line : c.lines) expected += "\n" + line;
        EXPECT_EQ(Tfrm_Install::Summary(report), expected);
    }
}

TEST_F(Installing, ErrorCodesAreShownInTheirTwoRangesOnly) {
    MakeRelease();
    struct Case {
        int code;
        const char* kind;  // nullptr: nothing shown
    };
    // Both ends of each range and the number just outside each end: 25100 to 25350 is shown as an
    // error, 26500 to 26522 as a message. The codes beside them, and 0, open no box.
    const Case cases[] = {{25100, "error"},
                          {25350, "error"},
                          {26500, "Genearal message"},
                          {26522, "Genearal message"},
                          {25099, nullptr},
                          {25351, nullptr},
                          {26499, nullptr},
                          {26523, nullptr},
                          {0, nullptr}};
    for (const Case& c : cases) {
        boxes.Clear();
        // The handler is called directly, so any code can be tried without an archive that would
        // cause it. The boxes are cleared before each call so that one code's box is not taken for
        // the next one's.
        frm_Install->UnRARError(frm_Install->UnRAR, "readme.txt", "0", c.code);
        if (!c.kind) {
            EXPECT_TRUE(boxes.Shown.empty()) << c.code;
            continue;
        }
        ASSERT_EQ(boxes.Shown.size(), 1u) << c.code;
        EXPECT_EQ(boxes.Shown[0].Text, "readme.txt: " + std::string(c.kind) + "(" + std::to_string(c.code) +
                                           "): " + StringTable::LoadStr(c.code));
        EXPECT_EQ(boxes.Shown[0].Kind, TMessageBoxKind::Error);
    }
}

TEST_F(Installing, TheFileLabelShowsTheNameWithoutItsFolders) {
    MakeRelease();
    std::vector<std::string> labels;
    // Passed by reference to the handler, which could clear it to skip an entry. One variable
    // serves all three calls, so a single refusal would still show at the end.
    bool extract = true;
    for (const char* fn : {"/opt/games/docs/readme.txt", "readme.txt", "/opt/games/a b/c d.txt"}) {
        frm_Install->UnRARBegin(frm_Install->UnRAR, fn, 1, extract);
        labels.push_back(frm_Install->lbl_FileName->text().toStdString());
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"readme.txt", "readme.txt", "c d.txt"}));
    EXPECT_TRUE(extract) << "every entry offered is extracted";
}

// A long name is cut in the middle to the label's width, whole for a screen
// reader; neither it nor large figures widen the window.
TEST_F(Installing, TheWindowKeepsItsWidthForALongNameAndLargeFigures) {
    MakeRelease();
    // The window has to be on screen before it is measured: its layout, and with it the label's
    // width, is settled only then.
    frm_Install->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frm_Install));
    const int width = frm_Install->width();
    const QString name =
        QStringLiteral("Nordlicht_Ouvertüre_") + QString(160, QChar('x')) + QStringLiteral("_Ende.ogg");
    bool extract = true;
    frm_Install->UnRARBegin(frm_Install->UnRAR, "/opt/games/music/" + name.toStdString(), 1, extract);
    // Figures with many digits and a time left of 28,740 seconds, which is 7 hours and 59 minutes.
    // Together with the name of 189 characters they would need far more room than the window has.
    frm_Install->ShowOverall({.Known = true,
                              .BytesDone = 123'456'789'012,
                              .BytesTotal = 987'654'321'098,
                              .FilesDone = 123456,
                              .FilesTotal = 987654},
                             7 * 3600.0 + 59 * 60);
    // Lets the layout and paint events queued by the new texts be handled; a window that was going
    // to widen would have done so before the width is read.
    QTest::qWait(100);
    EXPECT_EQ(frm_Install->width(), width) << "the window widened";
    QLabel* label = frm_Install->lbl_FileName;
    const QString shown = label->text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Nordlicht_Ouvertüre_")) &&
                shown.endsWith(QStringLiteral("_Ende.ogg")) && shown.contains(QChar(0x2026)))
        << shown.toStdString();
    // Measured with the label's own font against the room inside its frame, so the check does not
    // depend on how many characters happen to fit on a given machine.
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
    EXPECT_EQ(label->accessibleName(), name);
    // A wider window shows more of it.
    frm_Install->resize(width + 200, frm_Install->height());
    QTest::qWait(100);
    EXPECT_GT(label->text().size(), shown.size());
    frm_Install->hide();
}

TEST_F(Installing, ExtractCannotStartASecondRunWhileOneIsInProgress) {
    tree = {{"a.dat", rarfixtures::Incompressible(2000000, 11)}, {"b.dat", rarfixtures::Incompressible(500, 12)}};
    MakeRelease();
    int begins = 0;
    const auto original = frm_Install->UnRAR->OnBegin;
    frm_Install->UnRAR->OnBegin = [&](TObject* s, const std::string& fn, int rec, bool& ex) {
        ++begins;
        original(s, fn, rec, ex);
    };
    bool clickedDuringRun = false;
    auto* timer = new QTimer(frm_Install);
    QObject::connect(timer, &QTimer::timeout, [&] {
        if (!frm_Install->Extracting() || clickedDuringRun) return;
        // Set before anything else, so that the attempt is made once even though the timer goes on
        // firing for the rest of the run.
        clickedDuringRun = true;
        EXPECT_FALSE(frm_Install->btn_Extract->isEnabled()) << "the button shows it cannot be pressed";
        // A disabled button swallows real clicks, so the method is called directly. This tests the
        // guard inside it, which has to hold even if the button's state does not stop the call.
        frm_Install->btn_ExtractClick();  // as a click that got through would
    });
    timer->start(0);
    Install();
    delete timer;
    EXPECT_TRUE(clickedDuringRun);
    // The archive has two entries, so each began once. A second run started inside the first would
    // have begun entries of its own and raised the count.
    EXPECT_EQ(begins, 2) << "each entry once: no nested run";
    EXPECT_TRUE(ReadTree(dest) == tree) << Describe(ReadTree(dest));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{Confirmation(2, dest)});
    EXPECT_TRUE(frm_Install->btn_Extract->isEnabled()) << "ready for the next installation";
}

TEST_F(Installing, AnArchiveThatIsGoneIsReportedAndTheDialogClosesItself) {
    MakeRelease();
    // Removed after the release was set up, so the dialog has a valid archive name and finds the
    // file missing only when it opens it.
    std::filesystem::remove(archive);
    Install();
    ASSERT_FALSE(boxes.Shown.empty());
    EXPECT_TRUE(boxes.Shown[0].Text.starts_with("pack.rar: error(")) << boxes.Shown[0].Text;
    // Zero failed: the archive could not be opened, so no entry was reached that could be counted.
    // The error is told in the first box, and the closing summary still appears.
    EXPECT_EQ(boxes.Texts().back(), "The installation ended with errors: 0 files installed, 0 failed.");
    EXPECT_FALSE(frm_Install->isVisible());
    EXPECT_FALSE(Application().Terminated()) << "the program goes on";
}

// --- passwords ---------------------------------------------------------------

class Passwords : public DialogTest {
protected:
    // The base is set up first and the tree assigned afterwards, in time for MakeRelease() in the
    // tests, which packs it. There are three entries so that a test can tell a password asked for
    // once from one asked for at each entry.
    void SetUp() override {
        DialogTest::SetUp();
        tree = {{"one.txt", rarfixtures::Compressible(3000, 13)},
                {"two.txt", rarfixtures::Compressible(3000, 14)},
                {"three.txt", rarfixtures::Compressible(3000, 15)}};
    }
};

TEST_F(Passwords, AskedOncePerRunAndReusedForEveryEncryptedEntry) {
    rarSwitches = "-ma5 -pSECRET";
    MakeRelease();
    // A single answer is scripted for three encrypted entries, so the run can finish only if the
    // dialog uses it again for the second and third.
    prompts.Answers = {std::string("SECRET")};
    Install();
    EXPECT_EQ(prompts.Texts.size(), 1u) << "one question for three encrypted entries";
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{Confirmation(3, dest)});
    EXPECT_TRUE(ReadTree(dest) == UnrarX("SECRET")) << Describe(ReadTree(dest));
    EXPECT_TRUE(frm_Install->UnRAR->Password.empty()) << "the password is not kept after the run";

    std::filesystem::remove_all(dest);
    prompts.Answers = {std::string("SECRET")};
    Install();
    // The prompts are not cleared between the runs, so 2 is one from each. A password kept from
    // the first run would have left the count at 1.
    EXPECT_EQ(prompts.Texts.size(), 2u) << "a new run asks again";
    EXPECT_TRUE(ReadTree(dest) == tree) << Describe(ReadTree(dest));
}

TEST_F(Passwords, AWrongPasswordFailsItsEntryAndIsAskedForAgainSayingSo) {
    struct Case {
        const char* switches;
        std::size_t installed;
        std::vector<std::string> boxes;
    };
    // With -p the names can be read and only the data is encrypted: the wrong answer costs the
    // first entry, the second prompt gets the right one, and the remaining two are installed. With
    // -hp nothing can be read before the password is right, so no entry is lost and all three
    // arrive.
    const Case cases[] = {
        // File data encrypted: the first entry fails with the wrong answer.
        {"-ma5 -pSECRET",
         2,
         {"", "Failed on extract", kUndoQuestion,
          "The installation ended with errors: 2 files installed, 1 failed. The files installed so far were kept."}},
        // Names encrypted too: the archive cannot be read until the answer is right.
        {"-ma5 -hpSECRET", 3, {}},  // a clean run: only its confirmation
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.switches);
        StartCase(c.switches);
        rarSwitches = c.switches;
        MakeRelease();
        prompts.Answers = {std::string("wrong"), std::string("SECRET")};
        Install();
        ASSERT_EQ(prompts.Texts.size(), 2u);
        EXPECT_EQ(prompts.Texts[0].find("wrong"), std::string::npos) << prompts.Texts[0];
        EXPECT_TRUE(prompts.Texts[1].starts_with("The last password was wrong.")) << prompts.Texts[1];
        EXPECT_EQ(ReadTree(dest).size(), c.installed);
        for (const auto& [name, bytes] : ReadTree(dest)) EXPECT_TRUE(bytes == tree.at(name)) << name;
        auto texts = boxes.Texts();
        if (!c.boxes.empty() && !texts.empty()) {
            // The first box is checked by its code alone and then blanked, to match the empty
            // string that stands first in the expected list. The remaining boxes are compared in
            // full.
            EXPECT_NE(texts[0].find("error(25161)"), std::string::npos) << texts[0];
            texts[0] = "";
        }
        EXPECT_EQ(texts, c.boxes.empty() ? std::vector<std::string>{Confirmation(int(c.installed), dest)} : c.boxes);
    }
}

TEST_F(Passwords, UnderRar4AWrongPasswordShowsAsDamageAndIsAskedForAgain) {
    // RAR 4 keeps no check of the password: a wrong one makes the data or the
    // first header read as damaged.
    SKIP_WITHOUT_CORPUS();
    struct Case {
        const char* archive;
        const char* secondPrompt;
        std::size_t installed;
        std::vector<std::string> boxes;  // the first one only by its start
    };
    const Case cases[] = {
        {"Rar.encrypted_filesOnly.rar",
         "The last file could not be unpacked: the password may be wrong.",
         2,
         {"", "Failed on extract", kUndoQuestion,
          "The installation ended with errors: 2 files installed, 1 failed. The files installed so far were kept."}},
        {"Rar.encrypted_filesAndHeader.rar", "The last password was wrong.", 3, {}},  // a clean run: only its confirmation
    };
    // The release is made once, for its settings and folders; in each case a corpus archive is
    // copied over its archive. Because the setup is not repeated, the destination, boxes and
    // prompts have to be cleared by hand in the loop.
    MakeRelease();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        std::filesystem::remove_all(dest);
        boxes.Clear();
        prompts.Texts.clear();
        std::filesystem::copy_file(testsupport::CorpusDir() + "/sharpcompress/" + c.archive, archive,
                                   std::filesystem::copy_options::overwrite_existing);
        prompts.Answers = {std::string("wrong"), std::string("test")};
        Install();
        ASSERT_EQ(prompts.Texts.size(), 2u) << "asked again, not the wrong answer reused for every entry";
        EXPECT_TRUE(prompts.Texts[1].starts_with(c.secondPrompt)) << prompts.Texts[1];
        const auto got = ReadTree(dest);
        // The contents of the corpus files are not known to the test, so unrar with the right
        // password supplies them. The count of three is checked first, as an empty reference would
        // make the comparison meaningless.
        const auto expected = UnrarX("test");
        ASSERT_EQ(expected.size(), 3u);
        EXPECT_EQ(got.size(), c.installed) << Describe(got);
        for (const auto& [name, bytes] : got) EXPECT_TRUE(expected.count(name) && expected.at(name) == bytes) << name;
        auto texts = boxes.Texts();
        if (!c.boxes.empty() && !texts.empty()) {
            // The code is the one used for damaged data, 25108, and not 25161 as in the RAR 5
            // case, which is why the second prompt says no more than that the password may be
            // wrong.
            EXPECT_NE(texts[0].find(": error(25108)"), std::string::npos) << texts[0];
            texts[0] = "";
        }
        EXPECT_EQ(texts, c.boxes.empty() ? std::vector<std::string>{Confirmation(int(c.installed), dest)} : c.boxes);
    }
}

TEST_F(Passwords, CancelEndsTheRunAndSaysNothingMoreWasInstalled) {
    rarSwitches = "-ma5 -pSECRET";
    MakeRelease();
    // No value stands for Cancel in the prompt. This differs from an empty string, which is an
    // answer and leads to another prompt.
    prompts.Answers = {std::nullopt};
    Install();
    EXPECT_EQ(prompts.Texts.size(), 1u);
    EXPECT_TRUE(ReadTree(dest).empty());
    // One box closes the run: no error, no undo question and no separate failure. All three
    // entries count as not attempted, so the figures still add up to the whole archive.
    EXPECT_EQ(boxes.Texts(),
              (std::vector<std::string>{"No password given: nothing more was installed. 0 files installed, 0 failed, 3 not attempted."}))
        << "nothing was installed: there is nothing to undo";
    EXPECT_EQ(boxes.Shown.back().Kind, TMessageBoxKind::Information) << "the user's choice is no error";
    EXPECT_FALSE(frm_Install->isVisible());
}

TEST_F(Passwords, AnEmptyAnswerIsAskedAgain) {
    rarSwitches = "-ma5 -pSECRET";
    MakeRelease();
    // The empty answer is turned down before any entry is tried with it. The second prompt gives
    // the reason, and since no entry was spent on it, the whole tree is installed.
    prompts.Answers = {std::string(), std::string("SECRET")};
    Install();
    ASSERT_EQ(prompts.Texts.size(), 2u);
    EXPECT_NE(prompts.Texts[1].find("cannot be empty"), std::string::npos);
    EXPECT_TRUE(ReadTree(dest) == tree) << Describe(ReadTree(dest));
}
