#include "controls/FlyOverButton.h"

#include <QDialog>
#include <QFile>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include "controls/Application.h"

namespace {
const QColor kGlyphNormal(0xB8, 0xC4, 0xD8);
const QColor kGlyphHot(0x5F, 0xE0, 0xFF);
const QColor kTextNormal(0xE6, 0xEC, 0xF5);
const QColor kTextDisabled(0x6A, 0x74, 0x86);
const QColor kAccent(0x5F, 0xE0, 0xFF);
constexpr int kGlyphSize = 22;
}  // namespace

TrsFlyOverButton::TrsFlyOverButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::clicked, this, &TrsFlyOverButton::Click);
}

void TrsFlyOverButton::SetGlyph(const QString& SvgFile) {
    QFile file(SvgFile);
    glyph_ = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    update();
}

QByteArray TrsFlyOverButton::Tinted(const QColor& colour) const {
    QByteArray svg = glyph_;
    return svg.replace("currentColor", colour.name().toLatin1());
}

QSize TrsFlyOverButton::sizeHint() const {
    const QFontMetrics fm(font());
    const int textWidth = fm.horizontalAdvance(text());
    return {16 + (HasGlyph() ? kGlyphSize + 10 : 0) + textWidth + 18, std::max(40, fm.height() + 18)};
}

QSize TrsFlyOverButton::minimumSizeHint() const { return sizeHint(); }

void TrsFlyOverButton::SetHot(bool hot) {
    if (hot_ == hot) return;
    hot_ = hot;
    update();
}

void TrsFlyOverButton::enterEvent(QEnterEvent* event) {
    SetHot(true);
    QAbstractButton::enterEvent(event);
}

void TrsFlyOverButton::leaveEvent(QEvent* event) {
    SetHot(false);
    QAbstractButton::leaveEvent(event);
}

void TrsFlyOverButton::keyPressEvent(QKeyEvent* event) {
    // Space is the button's own key; Enter works too, as users expect.
    if (!event->isAutoRepeat() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        animateClick();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void TrsFlyOverButton::Click() {
    bool failed = true;
    Application().Guard([&] {
        if (OnClick) OnClick();
        failed = false;
    });
    if (failed || ModalResult == mrNone) return;
    if (auto* dialog = qobject_cast<QDialog*>(window())) dialog->done(ModalResult);
}

void TrsFlyOverButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    const bool enabled = isEnabled();
    const bool lit = enabled && hot_;

    QPainterPath shape;
    shape.addRoundedRect(frame, 7, 7);
    if (isDown()) {
        p.fillPath(shape, QColor(0x5F, 0xE0, 0xFF, 70));
    } else if (lit) {
        QLinearGradient fill(frame.topLeft(), frame.bottomLeft());
        fill.setColorAt(0, QColor(0x5F, 0xE0, 0xFF, 58));
        fill.setColorAt(1, QColor(0x5F, 0xE0, 0xFF, 24));
        p.fillPath(shape, fill);
    } else if (Accent && enabled) {
        QLinearGradient fill(frame.topLeft(), frame.bottomLeft());
        fill.setColorAt(0, QColor(0x2F, 0x8F, 0xB8, 150));
        fill.setColorAt(1, QColor(0x24, 0x6E, 0x96, 150));
        p.fillPath(shape, fill);
    } else {
        p.fillPath(shape, QColor(255, 255, 255, 14));
    }
    const QColor rest = Accent && enabled ? QColor(0x5F, 0xE0, 0xFF, 120) : QColor(255, 255, 255, 40);
    p.setPen(QPen(lit || isDown() ? kAccent : rest, 1.2));
    p.drawPath(shape);
    if (hasFocus()) {
        QPainterPath ring;
        ring.addRoundedRect(frame.adjusted(-1, -1, 1, 1), 8, 8);
        p.setPen(QPen(QColor(0xFF, 0xD1, 0x66), 2, Qt::DotLine));
        p.drawPath(ring);
    }

    int x = 14;
    if (HasGlyph()) {
        QSvgRenderer renderer(Tinted(!enabled ? kTextDisabled
                                     : lit    ? kGlyphHot
                                     : Accent ? QColor(Qt::white)
                                              : kGlyphNormal));
        const QRectF box(x, (height() - kGlyphSize) / 2.0, kGlyphSize, kGlyphSize);
        renderer.render(&p, box);
        x += kGlyphSize + 10;
    }
    QFont f = font();
    p.setFont(f);
    p.setPen(!enabled ? kTextDisabled : lit ? QColor(Qt::white) : kTextNormal);
    p.drawText(QRect(x, 0, width() - x - 8, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}
