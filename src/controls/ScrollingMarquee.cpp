/*
 * Scrolls a caption by moving a ready-made picture of it. RenderText draws the caption into text_
 * whenever the caption, font, palette or size changes; Tick moves offset_ by the time passed and
 * asks for a repaint; paintEvent lays copies of the picture side by side from offset_ on. Tick and
 * paintEvent must work out the same period, text width plus Gap, or the text would jump when the
 * offset wraps.
 */
#include "controls/ScrollingMarquee.h"

#include <QEvent>
#include <QPainter>
#include <cmath>

TEsScrollingMarquee::TEsScrollingMarquee(QWidget* parent) : QWidget(parent) {
    // Qt no longer clears the background, so paintEvent has to fill the whole widget before
    // drawing.
    setAttribute(Qt::WA_OpaquePaintEvent);
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(16);
    connect(&timer_, &QTimer::timeout, this, &TEsScrollingMarquee::Tick);
    setAccessibleName(QStringLiteral("Scrolling text"));
}

void TEsScrollingMarquee::SetCaption(const std::string& Value) {
    caption_ = Value;
    setAccessibleDescription(QString::fromStdString(Value));
    setToolTip(QString::fromStdString(Value));
    RenderText();
    update();
}

void TEsScrollingMarquee::SetActive(bool Value) {
    if (active_ == Value) return;
    active_ = Value;
    if (active_) {
        offset_ = width();  // enters from the right edge
        clock_.start();
        // Goes with the restart of clock_: a value left from the last run would make the first
        // step negative and push the text backwards.
        lastTick_ = 0;
        timer_.start();
    } else {
        timer_.stop();
    }
    update();
}

QSize TEsScrollingMarquee::sizeHint() const { return {400, fontMetrics().height() + 12}; }

void TEsScrollingMarquee::RenderText() {
    const QString text = QString::fromStdString(caption_);
    const QFontMetricsF fm(font());
    const qreal dpr = devicePixelRatioF();
    // The two extra pixels leave a margin of one around the text, which is drawn from (1, 1)
    // below.
    const QSizeF size(std::ceil(fm.horizontalAdvance(text)) + 2, std::ceil(fm.height()) + 2);
    if (text.isEmpty()) {
        text_ = QPixmap();
        return;
    }
    // Sized in device pixels to stay sharp: 100 by 20 at a ratio of 1.5 makes 150 by 30. With the
    // ratio set on the pixmap, painting goes on in logical pixels.
    text_ = QPixmap((size * dpr).toSize());
    text_.setDevicePixelRatio(dpr);
    text_.fill(Qt::transparent);
    QPainter p(&text_);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QPointF(1, 1 + fm.ascent()), text);
}

void TEsScrollingMarquee::Tick() {
    const qint64 now = clock_.elapsed();
    const double seconds = (now - lastTick_) / 1000.0;
    lastTick_ = now;
    // In logical pixels, like offset_. Zero without a text, which keeps the wrapping loop below
    // from running forever.
    const double period = text_.isNull() ? 0 : text_.width() / text_.devicePixelRatio() + Gap;
    // At 70 pixels per second a tick of 16 ms moves 1.12 pixels. With a text of 200 and a gap of
    // 120, an offset of -325 then wraps to -5; the loop also covers a tick late by several
    // periods.
    offset_ -= Speed * seconds;
    // Once the text has gone by, the next copy starts where it left off.
    if (period > 0)
        while (offset_ < -period) offset_ += period;
    update();
}

void TEsScrollingMarquee::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    if (text_.isNull()) return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double textWidth = text_.width() / text_.devicePixelRatio();
    const double y = (height() - text_.height() / text_.devicePixelRatio()) / 2.0;
    const double period = textWidth + Gap;
    // Whole device pixels: a half-pixel shift would blur the text.
    const qreal dpr = devicePixelRatioF();
    // With an offset of -300, a text of 200, a gap of 120 and a width of 400, the copy at -300 is
    // skipped as out of view and those at 20 and 340 are drawn. Just after a start the offset
    // equals the width, so nothing shows yet.
    for (double x = offset_; x < width(); x += period) {
        if (x + textWidth < 0) continue;
        p.drawPixmap(QPointF(std::round(x * dpr) / dpr, std::round(y * dpr) / dpr), text_);
    }
}

void TEsScrollingMarquee::changeEvent(QEvent* event) {
    // Font and text colour are fixed in the pixmap, so a change of either means drawing it again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) RenderText();
    QWidget::changeEvent(event);
}

void TEsScrollingMarquee::resizeEvent(QResizeEvent* event) {
    RenderText();  // the device pixel ratio may have changed with the screen
    QWidget::resizeEvent(event);
}
