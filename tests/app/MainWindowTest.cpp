// The main window at work: activation plays the tune and starts the line,
// errors of the tune are shown once, the buttons are reachable and named.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAccessible>
#include <QTimer>
#include <QtTest/QTest>
#include <cmath>
#include <filesystem>

#include "ReleaseFixture.h"
#include "app/FileView.h"

namespace {

// Opens the info viewer, which closes itself once it has the focus, then
// gives the focus back to the main window as a window manager would
// (offscreen nothing does). False when the viewer never had the focus.
bool VisitTheViewer() {
    bool viewerHadFocus = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QApplication::activeWindow() != frm_FileView) return;
        viewerHadFocus = true;
        frm_FileView->reject();
    });
    poll.start(10);
    QTest::mouseClick(frm_Main->btn_VexnNfo, Qt::LeftButton);
    poll.stop();
    QApplication::setActiveWindow(frm_Main);
    return viewerHadFocus;
}

class MainWindow : public ReleaseTest {
protected:
    void SetUp() override {
        ReleaseTest::SetUp();
        WriteIni();
        CreateForms();
        ASSERT_TRUE(boxes.Shown.empty());
    }
    void TearDown() override {
        FreeForms();
        ReleaseTest::TearDown();
    }
};

TEST_F(MainWindow, ActivationStartsTheLineAndPlaysTheTuneFromItsFile) {
    auto output = std::make_unique<TMemoryAudioOutput>();
    TMemoryAudioOutput* memory = output.get();
    frm_Main->m_MidiPlayer->SetOutput(std::move(output));

    frm_Main->show();
    ASSERT_TRUE(QTest::qWaitFor([] { return frm_Main->m_MidiPlayer->Playing(); }, 3000)) << "the tune plays";
    EXPECT_TRUE(frm_Main->m_ScrollText->Active());
    memory->Render(1.0);
    double energy = 0;
    for (float s : memory->Samples) energy += double(s) * s;
    EXPECT_GT(std::sqrt(energy / double(memory->Samples.size())), 0.01) << "the tune is silent";
    EXPECT_TRUE(boxes.Shown.empty());
}

// Once for the run: coming back from a dialog tries the tune again, but says
// nothing more.
TEST_F(MainWindow, WithoutAnAudioOutputOrASoundFontOrAPlayableTuneTheErrorIsShownOnceAndTheWindowWorksOn) {
    // The tune replaced after the start, when install.ini's checks are done.
    ASSERT_EQ(mkfifo(Path("pipe.mid").c_str(), 0644), 0);
    std::filesystem::create_symlink("/dev/zero", Path("zero.mid"));
    testsupport::WriteFile(Path("huge.mid"), ChordsMidi());
    std::filesystem::resize_file(Path("huge.mid"), kMaxTuneBytes + 1);
    struct Case {
        const char* name;
        bool deviceOutput;
        std::vector<std::string> soundFonts;
        std::string expected;
        std::string tune = {};  // empty: the release's
        // No sound on the machine is a note, not an error, and says nothing
        // of the drivers' own words.
        TMessageBoxKind kind = TMessageBoxKind::Error;
    };
    const Case cases[] = {
        {"no audio output", true, {}, ENoSoundOutput::kText, {}, TMessageBoxKind::Information},
        {"no SoundFont", false, {Path("none.sf2")}, "No General MIDI SoundFont"},
        {"the tune a pipe nobody writes",
         false,
         {},
         "The tune " + Path("pipe.mid") + " cannot be played: it is not a regular file.",
         Path("pipe.mid")},
        {"the tune /dev/zero behind a symbolic link",
         false,
         {},
         "The tune " + Path("zero.mid") + " cannot be played: it is not a regular file.",
         Path("zero.mid")},
        {"the tune over its limit",
         false,
         {},
         "The tune " + Path("huge.mid") + " cannot be played: it is larger than 2 MB.",
         Path("huge.mid")},
    };
    const testsupport::Watchdog watchdog("opening tunes that cannot be played");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!frm_Main) CreateForms();
        boxes.Clear();
        if (c.deviceOutput)
            frm_Main->m_MidiPlayer->SetOutput(
                std::make_unique<TDeviceAudioOutput>(std::vector<std::string>{"alsa"}, "vexn_no_such_device"));
        else
            frm_Main->m_MidiPlayer->SetOutput(std::make_unique<TMemoryAudioOutput>());
        frm_Main->m_MidiPlayer->SoundFonts = c.soundFonts;
        if (!c.tune.empty()) frm_Main->m_MidiPlayer->FileName = c.tune;
        frm_Main->show();
        QApplication::setActiveWindow(frm_Main);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Shown.empty(); }, 3000)) << "no error box";
        QTest::qWait(200);
        ASSERT_EQ(boxes.Shown.size(), 1u) << "the error is shown once";
        EXPECT_EQ(boxes.Shown[0].Kind, c.kind);
        EXPECT_NE(boxes.Shown[0].Text.find(c.expected), std::string::npos) << boxes.Shown[0].Text;
        EXPECT_FALSE(frm_Main->m_MidiPlayer->Playing());
        EXPECT_TRUE(frm_Main->m_ScrollText->Active()) << "the line still scrolls";
        EXPECT_FALSE(Application().Terminated());

        // The window works on: the info button shows the info file, and
        // coming back from it, twice, says nothing more.
        for (int visit = 1; visit <= 2; ++visit) {
            ASSERT_TRUE(VisitTheViewer()) << "visit " << visit;
            EXPECT_EQ(frm_FileView->Memo->Text().trimmed(), "The release's info file");
            ASSERT_TRUE(QTest::qWaitForWindowActive(frm_Main));
            QTest::qWait(100);
            EXPECT_EQ(boxes.Shown.size(), 1u) << "the error again after visit " << visit;
            EXPECT_FALSE(frm_Main->m_MidiPlayer->Playing());
        }
        FreeForms();
    }
}

TEST_F(MainWindow, ComingBackFromADialogStartsTheTuneAgainFromItsBeginning) {
    auto output = std::make_unique<TMemoryAudioOutput>();
    TMemoryAudioOutput* memory = output.get();
    frm_Main->m_MidiPlayer->SetOutput(std::move(output));
    frm_Main->show();
    QApplication::setActiveWindow(frm_Main);
    ASSERT_TRUE(QTest::qWaitForWindowActive(frm_Main));
    ASSERT_TRUE(QTest::qWaitFor([] { return frm_Main->m_MidiPlayer->Playing(); }, 3000)) << "the tune plays";
    memory->Render(0.5);
    const std::vector<float> start = memory->Samples;
    memory->Render(0.5);  // the tune moves on

    ASSERT_TRUE(VisitTheViewer());

    // Reopened, the output starts afresh.
    ASSERT_TRUE(QTest::qWaitFor([&] { return memory->Samples.empty(); }, 3000)) << "the tune was not reopened";
    ASSERT_TRUE(frm_Main->m_MidiPlayer->Playing());
    memory->Render(0.5);
    EXPECT_EQ(memory->Samples, start) << "the tune starts again from its beginning";
    EXPECT_TRUE(boxes.Shown.empty());

    // Once the program is ending, coming back starts nothing.
    Application().Terminate();
    VisitTheViewer();
    QTest::qWait(100);
    EXPECT_EQ(memory->Samples, start) << "the tune was opened again while the program ends";
}

TEST_F(MainWindow, EveryButtonIsReachedWithTabAndNamedForScreenReaders) {
    frm_Main->m_MidiPlayer->SetOutput(std::make_unique<TMemoryAudioOutput>());
    frm_Main->show();
    QApplication::setActiveWindow(frm_Main);
    ASSERT_TRUE(QTest::qWaitForWindowActive(frm_Main));
    const std::vector<std::pair<TrsFlyOverButton*, QString>> buttons = {
        {frm_Main->btn_Install, "Install"}, {frm_Main->btn_ChangeDir, "Change folder"},
        {frm_Main->btn_VexnNfo, "Info"},    {frm_Main->btn_Filediz, "Description"},
        {frm_Main->btn_Exit, "Exit"},
    };
    frm_Main->btn_Install->setFocus();
    for (const auto& [button, name] : buttons) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(button->hasFocus());
        QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(a11y, nullptr);
        EXPECT_EQ(a11y->role(), QAccessible::Button);
        EXPECT_EQ(a11y->text(QAccessible::Name), name);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    for (QLabel* label : {frm_Main->m_Title, frm_Main->m_InstallNotes0, frm_Main->m_InstallDir}) {
        QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(label);
        ASSERT_NE(a11y, nullptr);
        EXPECT_EQ(a11y->text(QAccessible::Name), label->text()) << "labels expose their text";
    }
}

using MainWindowLayout = ReleaseTest;

// The title stays whole on the header picture, below its mark (which ends
// 50 pixels down), however long it is; a long destination wraps.
TEST_F(MainWindowLayout, ALongTitleOrDestinationStaysWholeInItsPlace) {
    const std::string longTitle = "The Extraordinarily Long Adventures of Aurora Drift: Director's Cut Edition";
    const std::string longDir = "/srv/games/a/very/deep/folder/structure/that/goes/on/and/on/for/a/long/while";
    for (const std::string& title : {std::string("Aurora Drift"), longTitle, longTitle + " " + longTitle}) {
        SCOPED_TRACE(title);
        keys["sTitle"] = title;
        keys["sInstallDir"] = longDir;
        WriteIni();
        Tfrm_Main form;
        form.m_MidiPlayer->SetOutput(std::make_unique<TMemoryAudioOutput>());
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        const QRect box = form.m_Title->geometry();
        EXPECT_GE(box.top(), 50) << "the title runs over the header's mark";
        EXPECT_LE(box.bottom(), form.Image1->height());
        EXPECT_LE(form.m_Title->heightForWidth(box.width()), box.height()) << "the title is cut";
        // The destination is longer than its line: it takes the lines it needs.
        const int needed = form.m_InstallDir->heightForWidth(form.m_InstallDir->width());
        EXPECT_GT(needed, 0) << "the destination does not wrap";
        EXPECT_LE(needed, form.m_InstallDir->height()) << "the destination is cut";
        form.close();
        Application().ClearTermination();
    }
}

}  // namespace
