/*
 * Drives a fly-over button inside a modal dialog with synthetic events and checks its hot state,
 * glyph colour, click handling, keyboard access and accessibility data. Each test builds its own
 * Fixture, which opens the dialog with open() so that control comes back to the test, and waits
 * until the window is exposed before events are sent. Pointer tests send enter and leave events
 * straight to the button and read the outcome from Hot() or a grabbed image. Click tests set
 * ModalResult and OnClick before the click, then look at the dialog's visibility and result.
 */
#include "controls/FlyOverButton.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDialog>
#include <QEnterEvent>
#include <QVBoxLayout>
#include <QtTest/QTest>
#include <stdexcept>

#include "controls/Look.h"
#include "controls/MessageBox.h"
#include "support/TestSupport.h"

namespace {

// A modal window holding one fly-over button, shown without blocking.
struct Fixture {
    Fixture() {
        auto* layout = new QVBoxLayout(&dialog);
        button = new TrsFlyOverButton(&dialog);
        button->setText("Install");
        layout->addWidget(button);
        dialog.open();
        // EXPECT, not ASSERT: the ASSERT macros return from the function, which a constructor does
        // not allow.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }
    QDialog dialog;
    // Not owned here: the dialog is the button's parent and deletes it.
    TrsFlyOverButton* button;
};

TEST(FlyOverButton, IsHotOnlyWhileThePointerIsOverIt) {
    Fixture f;
    EXPECT_FALSE(f.button->Hot());
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(f.button, &enter);
    EXPECT_TRUE(f.button->Hot());
    // Grabbed before the leave event, so that there is a hot picture to compare with the resting
    // one.
    const QImage hot = f.button->grab().toImage();
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(f.button, &leave);
    EXPECT_FALSE(f.button->Hot());
    EXPECT_NE(f.button->grab().toImage(), hot) << "the hot state must look different";
}

// The glyph's "currentColor" is the button's: its glyph colour at rest, the
// accent while the pointer is over it, the dimmed text colour when disabled.
TEST(FlyOverButton, TheGlyphTakesTheColourOfTheButtonsState) {
    const testsupport::TempDir dir;
    const std::string glyph = dir.file("square.svg");
    testsupport::WriteFile(glyph,
                           "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" width=\"24\" height=\"24\">"
                           "<rect width=\"24\" height=\"24\" fill=\"currentColor\"/></svg>");
    Fixture f;
    f.button->SetGlyph(QString::fromStdString(glyph));
    ASSERT_TRUE(f.button->HasGlyph());
    // The middle of the glyph, which lies at the button's left, centred.
    const auto middle = [&] {
        const QImage image = f.button->grab().toImage();
        // The point is in logical pixels but the image in device pixels, hence the scaling: x is
        // 25 at ratio 1 and 50 at ratio 2.
        return image.pixelColor(QPoint(14 + 11, f.button->height() / 2) * image.devicePixelRatio()).rgb();
    };
    EXPECT_EQ(middle(), Look::kGlyph.rgb()) << "at rest";
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(f.button, &enter);
    EXPECT_EQ(middle(), Look::kAccent.rgb()) << "while hot";
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(f.button, &leave);
    // Disabled only after the pointer has left, so the hot state plays no part in the colour.
    f.button->setEnabled(false);
    EXPECT_EQ(middle(), Look::kDisabledText.rgb()) << "disabled";

    // The button still has a glyph here, so this also shows that a failed load does not keep the
    // old one.
    f.button->SetGlyph(QString::fromStdString(dir.file("missing.svg")));
    EXPECT_FALSE(f.button->HasGlyph());
}

TEST(FlyOverButton, ClickRunsTheHandlerThenClosesTheModalWindowWithItsResult) {
    struct Case {
        const char* name;
        int modalResult;
        bool closes;
    };
    for (const Case& c : {Case{"ok", mrOk, true}, Case{"cancel", mrCancel, true}, Case{"none", mrNone, false}}) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.button->ModalResult = c.modalResult;
        // Starts false, so a handler that never runs fails the test as well.
        bool openDuringHandler = false;
        f.button->OnClick = [&] { openDuringHandler = f.dialog.isVisible(); };
        QTest::mouseClick(f.button, Qt::LeftButton);
        EXPECT_TRUE(openDuringHandler) << "the handler runs before the window closes";
        EXPECT_EQ(f.dialog.isVisible(), !c.closes);
        if (c.closes) {
            EXPECT_EQ(f.dialog.result(), c.modalResult);
        }
    }
}

TEST(FlyOverButton, EnterAndSpaceClickItFromTheKeyboard) {
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        SCOPED_TRACE(key);
        Fixture f;
        int clicks = 0;
        f.button->OnClick = [&] { ++clicks; };
        f.button->setFocus();
        QTest::keyClick(f.button, key);
        // The click may arrive after keyClick returns, so the event loop runs until it does, for
        // two seconds at most.
        EXPECT_TRUE(QTest::qWaitFor([&] { return clicks > 0; }, 2000));
        EXPECT_EQ(clicks, 1);
    }
}

TEST(FlyOverButton, AnErrorInTheHandlerIsShownAndTheWindowStaysOpen) {
    // Created before the click so that the error box is recorded in Shown, where the test can read
    // it.
    TMessageBoxRecorder boxes;
    Fixture f;
    f.button->ModalResult = mrOk;
    f.button->OnClick = [] { throw std::runtime_error("Cannot open file /nowhere/info.nfo"); };
    QTest::mouseClick(f.button, Qt::LeftButton);
    // ASSERT, because the next lines index the first entry.
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Kind, TMessageBoxKind::Error);
    EXPECT_EQ(boxes.Shown[0].Text, "Cannot open file /nowhere/info.nfo");
    EXPECT_TRUE(f.dialog.isVisible());
}

TEST(FlyOverButton, TellsScreenReadersItIsAButtonAndWhatItDoes) {
    Fixture f;
    f.button->setAccessibleName("Change folder");
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(f.button);
    ASSERT_NE(a11y, nullptr);
    EXPECT_EQ(a11y->role(), QAccessible::Button);
    EXPECT_EQ(a11y->text(QAccessible::Name), "Change folder");
    // The focus policy is a set of bits; this accepts any policy that includes reaching the button
    // by Tab.
    EXPECT_TRUE(f.button->focusPolicy() & Qt::TabFocus);
}

}  // namespace
