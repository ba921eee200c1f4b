/*
 * Checks the gauge both by the numbers it reports after SetProgress and by the share of coloured
 * pixels in a grabbed picture of it.
 */
#include "controls/Gauge.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

// Share of the middle row's pixels drawn in the fill colours.
double FilledShare(TGauge& gauge) {
    const QImage image = gauge.grab().toImage();
    // For a picture 24 pixels high this is row 12 - 4 = 8.
    const int y = image.height() / 2 - 4;
    const QColor fill = gauge.palette().color(QPalette::Highlight);
    int filled = 0;
    for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // Near hues count, so shading within the fill is accepted; greys have no saturation and
        // are left out.
        if (std::abs(c.hue() - fill.hue()) < 12 && c.saturation() > 80) ++filled;
    }
    return double(filled) / image.width();
}

}  // namespace

TEST(Gauge, KeepsItsProgressInRangeAndShowsIt) {
    TGauge gauge;
    gauge.resize(200, 24);
    struct Case {
        int set, expected;
    };
    for (const Case c : {Case{0, 0}, Case{10, 10}, Case{100, 100}, Case{101, 100}, Case{-5, 0}, Case{55, 55}}) {
        gauge.SetProgress(c.set);
        EXPECT_EQ(gauge.Progress(), c.expected) << c.set;
        EXPECT_EQ(gauge.PercentDone(), c.expected);
    }
    gauge.SetProgress(0);
    const double empty = FilledShare(gauge);
    gauge.SetProgress(50);
    const double half = FilledShare(gauge);
    gauge.SetProgress(100);
    const double full = FilledShare(gauge);
    EXPECT_LT(empty, 0.05);
    // The wide tolerance accepts shares from 0.35 to 0.65, as borders and text also take pixels.
    EXPECT_NEAR(half, 0.5, 0.15) << "half the bar is filled at 50%";
    EXPECT_GT(full, 0.85);
    EXPECT_EQ(gauge.text(), "100%") << "what a screen reader reads";
}
