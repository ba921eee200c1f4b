/*
 * Sends clicks and keys to a read-only text control in a real window and checks its cursor,
 * selection, clipboard text, accessibility data and drawn pixels. The fixture shows the control at
 * a fixed size and font before each test. CharacterRect ties a text position to a place on the
 * screen: Click aims with it, and RightmostInk searches the rows it gives. Positions run through
 * the whole text, and each line break counts as one.
 */
#include "controls/Memo.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QTest>
#include <optional>

#include "support/TestSupport.h"

namespace {

class Memo : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed-width font, because the tab test expects equal columns to lie at equal pixels.
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setStyleHint(QFont::Monospace);
        font.setPointSizeF(10);
        memo.setFont(font);
        memo.resize(400, 300);
        memo.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&memo));
    }

    // Rightmost column of pixels drawn in the rows of Rect, if any.
    std::optional<int> RightmostInk(const QRectF& Rect) {
        const QImage image = memo.viewport()->grab().toImage();
        // The bottom right pixel stands for the background, so no text may cover it.
        const QRgb background = image.pixel(image.width() - 1, image.height() - 1);
        // Stays empty unless a pixel is more than 60 grey levels darker than the background; on
        // white, 255, that means a grey below 195.
        std::optional<int> ink;
        // The rows are cut to the picture, as Rect may reach outside it. They are searched over
        // their full width, so the result belongs to the last character drawn in them, not
        // necessarily to the one Rect came from.
        for (int y = std::max(0, int(Rect.top())); y < std::min(image.height(), int(Rect.bottom())); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) + 60 < qGray(background) && (!ink || x > *ink)) ink = x;
        return ink;
    }

    // Aims one pixel left of the character's centre, so that the cursor lands before the character
    // and not after it. The character has to be in view.
    void Click(int Position, Qt::KeyboardModifiers Modifiers = {}) {
        QTest::mouseClick(memo.viewport(), Qt::LeftButton, Modifiers,
                          memo.CharacterRect(Position).center().toPoint() - QPoint(1, 0));
    }

    TMemo memo;
};

TEST_F(Memo, TabsStopEveryEightColumnsAndMarksAndControlsTakeNone) {
    // Each line's X stands in column 8, as a terminal draws it.
    memo.SetText(
        QString::fromUtf8("\tX\n        X\nab\tX\n1234567\tX\ne\xCC\x81"
                          "bcdefghX\n\x1A"
                          "12345678X"));
    ASSERT_EQ(memo.LineCount(), 6);
    std::optional<int> first;
    int start = 0;
    for (int line = 0; line < memo.LineCount(); ++line) {
        SCOPED_TRACE(memo.Line(line).toStdString());
        // Position of the X in the whole text: the first line takes 3 positions with its break, so
        // the second line's X is at 3 + 8 = 11.
        const int x = start + static_cast<int>(memo.Line(line).indexOf(u'X'));
        EXPECT_EQ(memo.ColumnOf(x), 8);
        const std::optional<int> ink = RightmostInk(memo.CharacterRect(x));
        ASSERT_TRUE(ink) << "the line is drawn";
        // The first line sets the pixel column that the others must match.
        if (!first) first = ink;
        EXPECT_EQ(*ink, *first) << "drawn where its column is";
        start += static_cast<int>(memo.Line(line).size()) + 1;
    }
}

TEST_F(Memo, MouseAndKeyboardSelectAndCopy) {
    memo.SetText(QStringLiteral("first line\nsecond\nthird line here"));
    const auto selected = [&] { return memo.SelectedText().toStdString(); };

    Click(6);  // before the l of "line"
    // The third line starts at 18, so 23 is just after "third" and the selection runs from 6 to
    // 23.
    Click(23, Qt::ShiftModifier);
    EXPECT_EQ(selected(), "line\nsecond\nthird");
    memo.setFocus();
    QTest::keyClick(&memo, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "line\nsecond\nthird");

    // Down keeps its column across a shorter line.
    Click(9);
    QTest::keyClick(&memo, Qt::Key_Down, Qt::ShiftModifier);
    // The second line starts at 11 and has six characters, so column 9 does not exist there and
    // the cursor stops at 11 + 6.
    EXPECT_EQ(memo.CursorPosition(), 17) << "the end of the shorter line";
    QTest::keyClick(&memo, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(memo.CursorPosition(), 18 + 9) << "back in the column it started from";
    QTest::keyClick(&memo, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(selected(), "e\nsecond\nthird line here");
    QTest::keyClick(&memo, Qt::Key_Home);
    EXPECT_EQ(selected(), "") << "a move without shift selects nothing";
    EXPECT_EQ(memo.CursorPosition(), 18);

    QTest::keyClick(&memo, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(memo.SelectedText(), memo.Text());
    // Position 13 is the c inside "second", so the selection has to grow both ways.
    QTest::mouseDClick(memo.viewport(), Qt::LeftButton, {}, memo.CharacterRect(13).center().toPoint());
    EXPECT_EQ(selected(), "second") << "a double click takes the word";
}

// The text is only read: with the focus, no text cursor shows.
TEST_F(Memo, NoTextCursorShowsWithTheFocus) {
    // Both lines are empty, so any ink found can't come from the text.
    memo.SetText(QStringLiteral("\n"));
    QApplication::setActiveWindow(&memo);
    memo.setFocus();
    // Without the focus the check below would pass for the wrong reason.
    ASSERT_TRUE(QTest::qWaitFor([&] { return memo.hasFocus(); }, 2000));
    EXPECT_FALSE(RightmostInk(memo.CharacterRect(0))) << "something is drawn where a text cursor would be";
}

// Millions of lines, or one line of millions of characters, are shown whole
// and drawn to their ends.
TEST_F(Memo, AHugeTextShowsToItsEnd) {
    struct Case {
        const char* what;
        QString text;
        // One more than the number of line breaks: four million breaks make 4000001 lines.
        int lines;
    };
    const Case cases[] = {
        {"four million empty lines", QString(4000000, u'\n') + QStringLiteral("END"), 4000001},
        {"one line of four million characters", QString(4000000, u'x') + QStringLiteral("END"), 1},
        {"one line of a million tabs", QString(1000000, u'\t') + QStringLiteral("END"), 1},
    };
    const testsupport::Watchdog watchdog("showing huge texts");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        memo.SetText(c.text);
        EXPECT_EQ(memo.LineCount(), c.lines);
        EXPECT_EQ(memo.Line(c.lines - 1).right(3), QStringLiteral("END"));
        memo.setFocus();
        QTest::keyClick(&memo, Qt::Key_End, Qt::ControlModifier);
        EXPECT_EQ(memo.CursorPosition(), c.text.size());
        // The cursor stands after the last character, so the D is one position before it.
        const QRectF d = memo.CharacterRect(static_cast<int>(c.text.size()) - 1);
        EXPECT_TRUE(memo.viewport()->rect().contains(d.toAlignedRect())) << "the end is in view";
        const std::optional<int> ink = RightmostInk(d);
        ASSERT_TRUE(ink) << "the end is drawn";
        // The ink must lie within the D's own rectangle, which shows that the computed and the
        // drawn positions still agree this far into the text.
        EXPECT_GE(*ink, d.left());
        EXPECT_LE(*ink, d.right());
        QTest::keyClick(&memo, Qt::Key_Home, Qt::ControlModifier);
        EXPECT_EQ(memo.FirstVisibleLine(), 0);
    }
}

TEST_F(Memo, AScreenReaderFindsAReadOnlyTextFieldWithTheText) {
    memo.setAccessibleName(QStringLiteral("Text"));
    memo.SetText(QStringLiteral("one\ntwo"));
    // The end is exclusive: 4 to 7 is "two", the last three of the seven characters.
    memo.SetSelection(4, 7);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&memo);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::EditableText);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Text");
    EXPECT_TRUE(accessible->state().readOnly);
    QAccessibleTextInterface* text = accessible->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->characterCount(), 7);
    EXPECT_EQ(text->text(0, 7), "one\ntwo");
    // Neither value is a valid position, so results that are never filled in fail the checks.
    int start = -1, end = -1;
    ASSERT_EQ(text->selectionCount(), 1);
    text->selection(0, &start, &end);
    EXPECT_EQ(start, 4);
    EXPECT_EQ(end, 7);
    // There and back: the centre of the w's rectangle must lead to position 5 again.
    EXPECT_EQ(text->offsetAtPoint(text->characterRect(5).center()), 5);
}

}  // namespace
