/*
 * Shows a marquee and samples Offset() over real time to check that the text rests while inactive,
 * moves left while active and stays within one round; a second test checks the text given to
 * screen readers.
 */
#include "controls/ScrollingMarquee.h"

#include <gtest/gtest.h>

#include <QtTest/QTest>

namespace {

// Only an exact match counts, so blended edge pixels are ignored and one pure pixel of text is
// enough.
bool HasTextColour(const QImage& image, QColor colour) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour) return true;
    return false;
}

TEST(ScrollingMarquee, StandsStillUntilActiveThenScrollsLeftAndComesRoundAgain) {
    TEsScrollingMarquee marquee;
    QPalette palette = marquee.palette();
    // An unusual colour, set explicitly so that finding it in the picture points to the text.
    palette.setColor(QPalette::WindowText, QColor(0x5F, 0xE0, 0xFF));
    marquee.setPalette(palette);
    marquee.resize(300, 30);
    marquee.SetCaption("Greetings to everyone who reads scrollers");
    marquee.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&marquee));

    const double still = marquee.Offset();
    QTest::qWait(100);
    EXPECT_EQ(marquee.Offset(), still) << "an inactive marquee does not move";

    marquee.Speed = 2000;  // a full round in well under a second
    marquee.SetActive(true);
    EXPECT_TRUE(marquee.Active());
    const double start = marquee.Offset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return marquee.Offset() < start - 10; }, 2000)) << "the line does not move";

    // However long it runs, the text start stays within one round of the left edge.
    double lowest = marquee.Offset();
    // Sampled for at least 600 ms, keeping the lowest offset seen.
    for (int i = 0; i < 20; ++i) {
        QTest::qWait(30);
        lowest = std::min(lowest, marquee.Offset());
        EXPECT_LE(marquee.Offset(), 300.0);
    }
    // With a text 280 wide and a gap of 40, the offset must stay above -324; the 4 is tolerance.
    EXPECT_GT(lowest,
              -(marquee.fontMetrics().horizontalAdvance(QString::fromStdString(marquee.Caption())) + marquee.Gap + 4));
    EXPECT_TRUE(HasTextColour(marquee.grab().toImage(), QColor(0x5F, 0xE0, 0xFF))) << "the text is drawn";

    marquee.SetActive(false);
    // Read after stopping, so movement before that does not matter.
    const double stopped = marquee.Offset();
    QTest::qWait(80);
    EXPECT_EQ(marquee.Offset(), stopped);
}

TEST(ScrollingMarquee, ExposesItsTextToScreenReaders) {
    TEsScrollingMarquee marquee;
    marquee.SetCaption("Welcome to the release");
    EXPECT_EQ(marquee.accessibleDescription(), "Welcome to the release");
}

}  // namespace
