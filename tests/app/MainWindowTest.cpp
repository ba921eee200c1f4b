// The main window at work: activation plays the tune and starts the line,
// errors of the tune are shown once, the buttons are reachable and named.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QTimer>
#include <QtTest/QTest>
#include <cmath>

#include "ReleaseFixture.h"
#include "app/FileView.h"

namespace {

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

TEST_F(MainWindow, WithoutAnAudioOutputTheErrorIsShownOnceAndTheWindowWorksOn) {
    frm_Main->m_MidiPlayer->SetOutput(
        std::make_unique<TDeviceAudioOutput>(std::vector<std::string>{"alsa"}, "vexn_no_such_device"));
    frm_Main->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Shown.empty(); }, 3000)) << "no error box";
    QTest::qWait(200);
    ASSERT_EQ(boxes.Shown.size(), 1u) << "the error is shown once";
    EXPECT_EQ(boxes.Shown[0].Kind, TMessageBoxKind::Error);
    EXPECT_NE(boxes.Shown[0].Text.find("No audio output"), std::string::npos) << boxes.Shown[0].Text;
    EXPECT_TRUE(frm_Main->m_ScrollText->Active()) << "the line still scrolls";
    EXPECT_FALSE(Application().Terminated());

    // The window works on: the info button shows the info file.
    QTimer::singleShot(0, frm_FileView, [] { frm_FileView->reject(); });
    QTest::mouseClick(frm_Main->btn_VexnNfo, Qt::LeftButton);
    EXPECT_EQ(frm_FileView->Memo->toPlainText().trimmed(), "The release's info file");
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

}  // namespace
