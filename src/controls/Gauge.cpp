/*
 * Draws a percentage bar itself instead of leaving it to the style. SetProgress stores a clamped
 * value in QProgressBar and repaints at once; paintEvent takes both the bar's length and its text
 * from PercentDone, so the two agree.
 */
#include "controls/Gauge.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

TGauge::TGauge(QWidget* parent) : QProgressBar(parent) {
    setRange(0, 100);
    // QProgressBar starts out below its minimum; this makes the first reading 0%.
    setValue(0);
    setTextVisible(true);
    setFormat(QStringLiteral("%p%"));
    setAccessibleName(QStringLiteral("Progress"));
    setMinimumHeight(22);
}

void TGauge::SetProgress(int Value) {
    // QProgressBar ignores values outside its range, so without the clamp 120 would leave the old
    // value standing instead of showing 100.
    const int clamped = std::clamp(Value, minimum(), maximum());
    if (clamped == value()) return;
    setValue(clamped);
    // The extraction keeps the thread busy: draw now, not when it ends.
    repaint();
}

int TGauge::PercentDone() const {
    const int span = maximum() - minimum();
    // Rounds down: 2 of a span of 3 gives 66. An empty range counts as done, which also avoids
    // dividing by zero.
    return span <= 0 ? 100 : (value() - minimum()) * 100 / span;
}

void TGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = std::min<qreal>(6, r.height() / 2);
    const QPalette& pal = palette();

    QPainterPath frame;
    frame.addRoundedRect(r, radius, radius);
    p.fillPath(frame, pal.color(QPalette::Base));
    const qreal done = r.width() * PercentDone() / 100.0;
    if (done > 0) {
        p.save();
        // Keeps the square-cornered fill inside the rounded frame.
        p.setClipPath(frame);
        QLinearGradient fill(r.topLeft(), r.topRight());
        fill.setColorAt(0, pal.color(QPalette::Highlight).darker(130));
        fill.setColorAt(1, pal.color(QPalette::Highlight).lighter(125));
        p.fillRect(QRectF(r.left(), r.top(), done, r.height()), fill);
        p.restore();
    }
    p.setPen(QPen(pal.color(QPalette::Highlight).darker(110), 1));
    p.drawPath(frame);
    p.setPen(pal.color(QPalette::HighlightedText));
    p.drawText(rect(), Qt::AlignCenter, QString::number(PercentDone()) + QLatin1Char('%'));
}
