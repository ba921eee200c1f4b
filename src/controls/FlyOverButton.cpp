#include "controls/FlyOverButton.h"

#include <QDialog>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

#include "controls/Application.h"
#include "controls/IconSource.h"
#include "controls/Look.h"

namespace {
constexpr int kGlyphSize = 22;
}  // namespace

TrsFlyOverButton::TrsFlyOverButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::clicked, this, &TrsFlyOverButton::Click);
}

void TrsFlyOverButton::SetGlyph(const QString& SvgFile) {
    // An unknown name is stored as empty, so HasGlyph is false and neither sizeHint nor paintEvent
    // leaves a gap for it.
    glyph_ = IconSource::Exists(SvgFile) ? SvgFile : QString();
    update();
}

QSize TrsFlyOverButton::sizeHint() const {
    const QFontMetrics fm(font());
    // The mnemonic's marker takes no room.
    const int textWidth = fm.horizontalAdvance(QString(text()).remove(QLatin1Char('&')));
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
        // An accepted Enter does not travel on to the dialog, which would press its default
        // button.
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void TrsFlyOverButton::Click() {
    // Cleared only once OnClick has returned, so a handler that throws leaves the window open.
    bool failed = true;
    Application().Guard([&] {
        if (OnClick) OnClick();
        failed = false;
    });
    // Read after OnClick, so the handler can still set ModalResult, or reset it to mrNone to keep
    // the window open.
    if (failed || ModalResult == mrNone) return;
    if (auto* dialog = qobject_cast<QDialog*>(window())) EndModal(dialog, ModalResult);
}

void TrsFlyOverButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    const bool enabled = isEnabled();
    const bool lit = enabled && hot_;

    QPainterPath shape;
    shape.addRoundedRect(frame, 7, 7);
    const auto gradient = [&](const QColor& top, const QColor& bottom) {
        QLinearGradient fill(frame.topLeft(), frame.bottomLeft());
        fill.setColorAt(0, top);
        fill.setColorAt(1, bottom);
        return fill;
    };
    if (isDown())
        p.fillPath(shape, Look::Alpha(Look::kAccent, 70));
    else if (lit)
        p.fillPath(shape, gradient(Look::Alpha(Look::kAccent, 58), Look::Alpha(Look::kAccent, 24)));
    else if (Accent && enabled)
        p.fillPath(shape, gradient(Look::Alpha(Look::kAccentFill, 150), Look::Alpha(Look::kAccentFillLow, 150)));
    else
        p.fillPath(shape, Look::Alpha(Look::kBrightText, 14));
    const QColor rest = Accent && enabled ? Look::Alpha(Look::kAccent, 120) : Look::Alpha(Look::kBrightText, 40);
    p.setPen(QPen(lit || isDown() ? Look::kAccent : rest, 1.2));
    p.drawPath(shape);
    if (hasFocus()) {
        QPainterPath ring;
        ring.addRoundedRect(frame.adjusted(-1, -1, 1, 1), 8, 8);
        p.setPen(QPen(Look::kFocus, 2, Qt::DotLine));
        p.drawPath(ring);
    }

    int x = 14;
    if (HasGlyph()) {
        const QColor colour = !enabled ? Look::kDisabledText
                              : lit    ? Look::kAccent
                              : Accent ? Look::kBrightText
                                       : Look::kGlyph;
        IconSource::DrawGlyph(p, glyph_, colour, QRectF(x, (height() - kGlyphSize) / 2.0, kGlyphSize, kGlyphSize));
        x += kGlyphSize + 10;
    }
    QFont f = font();
    p.setFont(f);
    p.setPen(!enabled ? Look::kDisabledText : lit ? Look::kBrightText : Look::kButtonText);
    // The mnemonic underlined where the platform shows it (always here;
    // on Windows once Alt is pressed, as its style says).
    const int mnemonic =
        style()->styleHint(QStyle::SH_UnderlineShortcut, nullptr, this) ? Qt::TextShowMnemonic : Qt::TextHideMnemonic;
    p.drawText(QRect(x, 0, width() - x - 8, height()), Qt::AlignVCenter | Qt::AlignLeft | mnemonic, text());
}
