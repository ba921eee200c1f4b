// The windows from the keyboard and the extraction dialog's states: every
// button pressed by its mnemonic, Escape leaving the main window, the focus
// where Enter should press, the focus drawn; a run's end, a second run, No
// to the question before files are replaced.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <functional>

#include "DialogFixture.h"
#include "app/About.h"
#include "app/ChangeDir.h"
#include "app/FileView.h"
#include "app/NewDir.h"

namespace {

// Makes Window the active one, as a person's click would.
void Activate(QWidget* Window) {
    Window->show();
    QApplication::setActiveWindow(Window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window));
}

// What the extraction dialog showed at one moment.
struct TDialogState {
    QString cancel;   // the cancel button's caption, as read aloud
    QString focused;  // the object name of the control with the focus
    QString timeLeft;
    QString files;
    bool figuresShown = false;
};

TDialogState StateOf(Tfrm_Install* Dialog) {
    QWidget* focus = QApplication::focusWidget();
    return {Dialog->btn_Cancel->accessibleName(), focus ? focus->objectName() : QString(),
            Dialog->lbl_TimeLeft->text(), Dialog->lbl_Files->accessibleDescription(),
            Dialog->lbl_Files->isVisible()};
}

}  // namespace

class Keyboard : public DialogTest {};

// Alt and the underlined letter press each button of the main window; Escape
// leaves as Exit does.
TEST_F(Keyboard, EveryButtonOfTheMainWindowAnswersItsMnemonicAndEscapeLeaves) {
    struct Case {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::function<QWidget*()> opens;  // the window the press shows
        QString caption;                  // the button's text with its marker
    };
    const Case cases[] = {
        {"Alt+I installs", Qt::Key_I, Qt::AltModifier, [] { return frm_Install; }, "&Install"},
        {"Alt+C changes the folder", Qt::Key_C, Qt::AltModifier, [] { return frm_ChangeDir; }, "&Change folder"},
        {"Alt+N shows the info text", Qt::Key_N, Qt::AltModifier, [] { return frm_FileView; }, "I&nfo"},
        {"Alt+D shows the description", Qt::Key_D, Qt::AltModifier, [] { return frm_FileView; }, "&Description"},
        {"Alt+E exits", Qt::Key_E, Qt::AltModifier, [] { return frm_About; }, "&Exit"},
        {"Escape exits", Qt::Key_Escape, Qt::NoModifier, [] { return frm_About; }, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartCase("keys" + std::to_string(++n));
        MakeRelease();
        frm_Main->m_MidiPlayer->SetOutput(std::make_unique<TMemoryAudioOutput>());
        Activate(frm_Main);
        if (!c.caption.isEmpty()) {
            const auto buttons = frm_Main->findChildren<TrsFlyOverButton*>();
            EXPECT_TRUE(std::any_of(buttons.begin(), buttons.end(),
                                    [&](TrsFlyOverButton* b) { return b->text() == c.caption; }))
                << c.caption.toStdString();
        }
        QWidget* opened = c.opens();
        bool shown = false;
        WhenShown(opened, [&] {
            shown = true;
            opened->close();
            if (auto* d = qobject_cast<QDialog*>(opened)) d->reject();
        });
        QTest::keyClick(frm_Main, c.key, c.modifiers);
        // The press runs the window's modal loop (a mnemonic presses after a
        // moment, as a button pressed with the pointer comes up), which the
        // wait above ends.
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown; }, 5000)) << "the press opened nothing";
        ASSERT_TRUE(QTest::qWaitFor([&] { return !opened->isVisible(); }, 5000));
    }
}

// The focus sits on the button a person would press: Extract before a run,
// Close after it (and again Extract at the next showing); Alt+E extracts.
TEST_F(Keyboard, TheExtractionDialogsFocusIsOnExtractBeforeARunAndOnCloseAfterIt) {
    MakeRelease();
    frm_Main->m_MidiPlayer->SetOutput(std::make_unique<TMemoryAudioOutput>());
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        Activate(frm_Main);
        boxes.Clear();
        // The second run replaces the first run's files: Yes.
        if (run == 2) boxes.Answers = {mrYes};
        TDialogState before, atFirstEntry, atSummary;
        bool began = false;
        auto begin = frm_Install->UnRAR->OnBegin;
        frm_Install->UnRAR->OnBegin = [&, begin](TObject* s, const std::string& fn, int rec, bool& extract) {
            if (!std::exchange(began, true)) atFirstEntry = StateOf(frm_Install);
            begin(s, fn, rec, extract);
        };
        boxes.OnShow = [&](const TMessageBoxRecorder::Box& Box) {
            if (Box.Kind == TMessageBoxKind::Information) atSummary = StateOf(frm_Install);
        };
        WhenShown(frm_Install, [&] {
            QApplication::setActiveWindow(frm_Install);
            before = StateOf(frm_Install);
            QTest::keyClick(frm_Install, Qt::Key_E, Qt::AltModifier);
        });
        QTest::keyClick(frm_Main, Qt::Key_I, Qt::AltModifier);
        const bool ended = QTest::qWaitFor([&] { return !boxes.Shown.empty() && !frm_Install->isVisible(); }, 10000);
        frm_Install->UnRAR->OnBegin = begin;
        boxes.OnShow = nullptr;
        ASSERT_TRUE(ended) << testing::PrintToString(boxes.Texts());
        frm_Install->UnRAR->OnBegin = begin;
        boxes.OnShow = nullptr;

        EXPECT_EQ(before.focused, "btn_Extract");
        EXPECT_EQ(before.cancel, "Cancel");
        ASSERT_TRUE(began) << "Alt+E did not start the run";
        // A second run starts from nothing done, not from the first run's end.
        EXPECT_TRUE(atFirstEntry.figuresShown);
        EXPECT_THAT(atFirstEntry.files.toStdString(), testing::StartsWith("0 files done, 4 to do · 0 bytes of "));
        EXPECT_EQ(atSummary.cancel, "Close");
        EXPECT_EQ(atSummary.focused, "btn_Cancel");
        EXPECT_EQ(atSummary.timeLeft, "");
        EXPECT_THAT(atSummary.files.toStdString(), testing::StartsWith("4 files done, 0 to do"));
        EXPECT_EQ(boxes.Texts().back(), Confirmation(4, dest));
        // Ready for the next showing.
        EXPECT_EQ(frm_Install->btn_Cancel->accessibleName(), "Cancel");
    }
}

TEST_F(Keyboard, NoToReplacingSaysThatNothingWasInstalled) {
    MakeRelease();
    Install();
    const rarfixtures::Tree installed = rarfixtures::ReadTree(dest);
    boxes.Clear();
    boxes.Answers = {mrNo};
    Install();
    ASSERT_EQ(boxes.Shown.size(), 2u) << testing::PrintToString(boxes.Texts());
    EXPECT_EQ(boxes.Shown[0].Kind, TMessageBoxKind::WarningYesNo);
    EXPECT_EQ(boxes.Shown[1].Kind, TMessageBoxKind::Information);
    EXPECT_EQ(boxes.Shown[1].Text, "Nothing was installed: the files in " + dest + "/ are as they were.");
    EXPECT_EQ(rarfixtures::ReadTree(dest), installed);
}

// A control with the focus looks different from the same control without it.
TEST_F(Keyboard, EveryFocusableControlOfTheFolderDialogShowsItsFocus) {
    MakeRelease();
    frm_ChangeDir->show();
    Activate(frm_ChangeDir);
    const auto controls = frm_ChangeDir->findChildren<QWidget*>();
    int looked = 0;
    for (QWidget* w : controls) {
        if (!w->isVisible() || w->focusPolicy() == Qt::NoFocus || !w->isEnabled()) continue;
        if (qobject_cast<QAbstractItemView*>(w->parentWidget())) continue;  // a view's own parts
        SCOPED_TRACE(w->objectName().toStdString() + " (" + w->metaObject()->className() + ")");
        frm_ChangeDir->setFocus();
        w->clearFocus();
        QApplication::processEvents();
        const QImage without = w->grab().toImage();
        w->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([w] { return w->hasFocus(); }, 2000));
        QApplication::processEvents();
        EXPECT_NE(w->grab().toImage(), without);
        ++looked;
    }
    EXPECT_GE(looked, 4) << "the drive box, the folder list and the buttons";
    frm_ChangeDir->hide();
}

// An installation in the window writes the lines an unattended run's --log
// gets into the user's state folder, and its summary names the file; a
// second installation adds to it.
TEST_F(Keyboard, AnInstallationInTheWindowIsLoggedInTheStateFolderAndItsSummaryNamesTheLog) {
    const std::string state = dir.file("state");
    stateHome.Set("XDG_STATE_HOME", state);
    MakeRelease();
    const std::string log = state + "/vexn-installer/install.log";
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        boxes.Clear();
        boxes.Answers = {mrYes};  // the second replaces the first's files
        Install();
        ASSERT_FALSE(boxes.Shown.empty());
        EXPECT_EQ(boxes.Texts().back(), Confirmation(4, dest) + "\n\nThis installation's log: " + log);
    }
    const std::string text = testsupport::ReadFile(log);
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text.substr(start, end - start);
        // Each line after its local time, as --log writes it.
        EXPECT_TRUE(testing::Matches(testing::MatchesRegex(
            "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}[-+][0-9]{4} .*"))(line))
            << line;
        lines.push_back(line.substr(line.find(' ') + 1));
    }
    const auto count = [&](const std::string& prefix) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
    };
    EXPECT_EQ(count("start window"), 2);
    EXPECT_EQ(count("destination " + dest + "/"), 2);
    EXPECT_EQ(count("totals 4 files, "), 2);
    EXPECT_EQ(count("begin "), 8);
    EXPECT_EQ(count("end "), 8);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.ends_with(" ok"); }), 8);
    EXPECT_EQ(count("replace "), 4) << "the second run replaced the first's files";
    EXPECT_EQ(count("note " + Confirmation(4, dest)), 2);
    EXPECT_EQ(lines.back(), "finish");
}
