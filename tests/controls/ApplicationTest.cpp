/*
 * Checks how the program's run ends, what happens to errors that leave a handler, and how message
 * boxes are shown and answered. Application() reaches the same state from every call, so a
 * termination request outlives the test that made it and has to be cleared again. While a
 * TMessageBoxRecorder exists, boxes land in its list and are answered from its script. The last
 * test does without it and presses the buttons of the real Qt boxes.
 */
#include "controls/Application.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <stdexcept>

#include "controls/MessageBox.h"
#include "platform/MessagePump.h"

namespace {

// Clears the request in its destructor, so that it happens even when an assertion leaves the test
// early. Without it the next test's Run would end at once.
struct ClearTerminationAfter {
    ~ClearTerminationAfter() { Application().ClearTermination(); }
};

TEST(Application, ARequestBeforeTheLoopEndsTheRunAtOnceWithoutShowingTheMainWindow) {
    ClearTerminationAfter clear;
    QWidget main;
    Application().Terminate();
    EXPECT_EQ(Application().Run(&main), 0);
    EXPECT_FALSE(main.isVisible());
}

TEST(Application, ARequestFromAHandlerEndsTheRunningLoop) {
    ClearTerminationAfter clear;
    QWidget main;
    bool ranAfterShow = false;
    // A zero timer fires only when events are processed, so this body runs inside Run, after the
    // window was shown.
    QTimer::singleShot(0, [&] {
        ranAfterShow = main.isVisible();
        Application().Terminate();
    });
    EXPECT_EQ(Application().Run(&main), 0);
    EXPECT_TRUE(ranAfterShow);
    EXPECT_FALSE(Application().Running());
}

TEST(Application, MessageBoxesStillShowAfterTheRequest) {
    ClearTerminationAfter clear;
    TMessageBoxRecorder boxes;
    Application().Terminate();
    ShowError("first");
    ShowError("second");
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"first", "second"}));
}

TEST(Application, AnErrorLeavingAHandlerIsShownWithItsTextAndTheProgramGoesOn) {
    TMessageBoxRecorder boxes;
    bool after = false;
    Application().Guard([] { throw std::runtime_error("The tune cannot be played."); });
    // An int carries no text, so Guard has to fall back on its fixed message. The third call then
    // shows that later handlers still run, and adds no box.
    Application().Guard([] { throw 42; });
    Application().Guard([&] { after = true; });
    ASSERT_EQ(boxes.Shown.size(), 2u);
    EXPECT_EQ(boxes.Shown[0].Kind, TMessageBoxKind::Error);
    EXPECT_EQ(boxes.Shown[0].Caption, "Error");
    EXPECT_EQ(boxes.Shown[0].Text, "The tune cannot be played.");
    EXPECT_EQ(boxes.Shown[1].Text, "An unknown error occurred.");
    EXPECT_TRUE(after);
    EXPECT_FALSE(Application().Terminated());
}

TEST(Application, TheArchiveComponentsPendingMessagesRunQtEvents) {
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    MessagePump::ProcessMessages();
    EXPECT_TRUE(ran);
}

TEST(Application, TheTitleNamesTheProgram) {
    Application().SetTitle("VeXN instaler");
    EXPECT_EQ(Application().Title(), "VeXN instaler");
    EXPECT_EQ(QApplication::applicationDisplayName(), "VeXN instaler");
}

TEST(MessageBoxRecorder, AnswersWarningsFromItsScriptThenNo) {
    TMessageBoxRecorder boxes;
    boxes.Answers = {mrYes};
    EXPECT_EQ(AskYesNo("Do you want abort this operation"), mrYes);
    // The script held one answer and the first question used it up; from then on a question gets
    // mrNo.
    EXPECT_EQ(AskYesNo("Do you want abort this operation"), mrNo);
    EXPECT_EQ(boxes.Shown[0].Kind, TMessageBoxKind::WarningYesNo);
}

// The real boxes, answered by a timer: texts that hold archive names are
// shown as they are, never as markup.
TEST(MessageBoxes, ShowTheirTextAsPlainTextAndAnswer) {
    struct Case {
        bool question;
        QMessageBox::StandardButton press;
        int expected;
    };
    const std::string text = "<img src=\"file:///etc/passwd\"><b>x.txt</b>: error(25162)";
    for (const Case& c :
         {Case{false, QMessageBox::Ok, mrOk}, Case{true, QMessageBox::Yes, mrYes}, Case{true, QMessageBox::No, mrNo}}) {
        QString shown;
        // Starts as a value other than the expected one, so a box that was never seen cannot pass
        // the check.
        Qt::TextFormat format = Qt::AutoText;
        bool seen = false;
        // The box blocks in its own modal loop until answered, so the press must be scheduled
        // before it opens.
        QTimer::singleShot(50, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // A fatal assertion here leaves only the lambda; seen then stays false and fails the
            // test outside as well.
            ASSERT_NE(box, nullptr);
            seen = true;
            shown = box->text();
            format = box->textFormat();
            box->button(c.press)->click();
        });
        // The comma expression supplies mrOk after ShowError, so both branches yield an int to
        // compare.
        const int answer = c.question ? AskYesNo(text) : (ShowError(text), mrOk);
        EXPECT_TRUE(seen);
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(shown.toStdString(), text);
        EXPECT_EQ(format, Qt::PlainText);
    }
}

}  // namespace
