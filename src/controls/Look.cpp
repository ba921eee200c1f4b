/*
 * Carries the palette of Look.h into Qt by three routes: a proxy style, a QPalette and style
 * sheets. ApplyToApplication sets the style and palette for the whole program, while Apply gives
 * one window its palette and a sheet that reaches the labels inside it. Most of the other
 * functions dress a single widget with a font, palette or sheet of its own, and such a sheet wins
 * over the window's.
 */
#include "controls/Look.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

#include "controls/IconSource.h"

namespace {

// Fusion, with message box pictures in the installer's own flat style and no
// pictures on the boxes' buttons, whose words say enough.
class TLookStyle : public QProxyStyle {
public:
    TLookStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    int styleHint(StyleHint Hint, const QStyleOption* Option, const QWidget* Widget,
                  QStyleHintReturn* Return) const override {
        if (Hint == SH_DialogButtonBox_ButtonsHaveIcons) return 0;
        return QProxyStyle::styleHint(Hint, Option, Widget, Return);
    }

    // A list or box that has the focus says so with the focus colour around
    // it, as the buttons do: Fusion marks it too faintly to be seen here.
    void drawPrimitive(PrimitiveElement Element, const QStyleOption* Option, QPainter* Painter,
                       const QWidget* Widget) const override {
        // Fusion draws first, so that the ring lies on top of its frame.
        QProxyStyle::drawPrimitive(Element, Option, Painter, Widget);
        const bool framed = Element == PE_Frame || Element == PE_FrameLineEdit || Element == PE_PanelLineEdit;
        // Widget may be null when a style is asked to draw without one; then there is no focus to
        // ask about and the plain frame stands.
        if (!framed || !Widget || !Widget->hasFocus() || !Option) return;
        Painter->save();
        Painter->setRenderHint(QPainter::Antialiasing);
        Painter->setPen(QPen(Look::kFocus, 2, Qt::SolidLine));
        Painter->setBrush(Qt::NoBrush);
        // A pen 2 wide reaches 1 to each side of its path, so the path is inset by 1: for a
        // rectangle 100 by 30 it runs from 1 to 99 and 1 to 29, and the stroke just fills the
        // rectangle without being clipped.
        Painter->drawRoundedRect(QRectF(Option->rect).adjusted(1, 1, -1, -1), 3, 3);
        Painter->restore();
    }

    QIcon standardIcon(StandardPixmap Icon, const QStyleOption* Option, const QWidget* Widget) const override {
        // Only these three pictures are replaced; others, the question mark among them, still come
        // from Fusion.
        switch (Icon) {
            case SP_MessageBoxCritical:
                return IconSource::Icon(QStringLiteral(":/glyphs/message-error.svg"));
            case SP_MessageBoxWarning:
                return IconSource::Icon(QStringLiteral(":/glyphs/message-warning.svg"));
            case SP_MessageBoxInformation:
                // Fusion's is a small bitmap, blurred at 2x.
                return IconSource::GlyphIcon(QStringLiteral(":/glyphs/info.svg"), Look::kAccent, Look::kDisabledText);
            default:
                return QProxyStyle::standardIcon(Icon, Option, Widget);
        }
    }

};

// setColor without a colour group sets the active, inactive and disabled groups alike. Roles not
// named here keep what the given palette had.
QPalette Colours(QPalette palette) {
    palette.setColor(QPalette::Window, Look::kWindow);
    palette.setColor(QPalette::WindowText, Look::kText);
    palette.setColor(QPalette::Base, Look::kBase);
    palette.setColor(QPalette::Text, Look::kText);
    palette.setColor(QPalette::Highlight, Look::kAccentFill);
    palette.setColor(QPalette::HighlightedText, Look::kBrightText);
    palette.setColor(QPalette::Button, Look::kButton);
    palette.setColor(QPalette::ButtonText, Look::kButtonText);
    palette.setColor(QPalette::Light, Look::kLight);
    palette.setColor(QPalette::Dark, Look::kDark);
    return palette;
}

// Gives "#rrggbb", which drops any alpha; translucent colours in the sheets are written as rgba()
// instead, so Veil(0.06) gives "rgba(255,255,255,0.06)".
QString Hex(const QColor& Colour) { return Colour.name(); }

// White over the panel, as much as Alpha shows of it.
QString Veil(double Alpha) { return QStringLiteral("rgba(255,255,255,%1)").arg(Alpha, 0, 'f', 2); }

}  // namespace

// Needs a constructed QApplication, since the icon is built from pixmaps. The application takes
// ownership of the style, which is set before the palette because a change of style can reset the
// palette.
void Look::ApplyToApplication() {
    QApplication::setStyle(new TLookStyle);
    QApplication::setPalette(Colours(QApplication::palette()));
    QApplication::setWindowIcon(IconSource::Icon(QStringLiteral(":/icon.svg")));
}

// Colour is a copy, so a palette constant passed in stays as it was.
QColor Look::Alpha(QColor Colour, int Value) {
    Colour.setAlpha(Value);
    return Colour;
}

void Look::Apply(QWidget* Window) {
    Window->setWindowIcon(IconSource::Icon(QStringLiteral(":/icon.svg")));
    Window->setPalette(Colours(Window->palette()));
    Window->setAutoFillBackground(true);
    // Replaces any sheet the window had. The label rules match the dynamic property "role", which
    // Qt reads when it polishes a label: a role set or changed later shows only after the label is
    // polished again. The gradient reaches only a QFrame whose object name is Panel1.
    Window->setStyleSheet(
        QStringLiteral(
            "QFrame#Panel1 { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:1 %2); }"
            "QLabel { color: %3; }"
            "QLabel[role=\"caption\"] { color: %4; font-size: 8.5pt; font-weight: 600; letter-spacing: 1px; }"
            "QLabel[role=\"value\"] { color: %5; background: %6;"
            "  border: 1px solid %7; border-radius: 6px; padding: 7px 10px; }"
            "QLabel[role=\"note\"] { color: %8; font-size: 10.5pt; }"
            // A value that only a button changes: no box that looks typed into.
            "QLabel[role=\"path\"] { color: %5; background: transparent; border: none;"
            "  border-left: 3px solid %9; padding: 3px 10px; }")
            .arg(Hex(kPanelTop), Hex(kPanelBottom), Hex(kText), Hex(kCaptionText), Hex(kBrightText), Veil(0.06),
                 Veil(0.10), Hex(kNoteText), Hex(kAccent)));
}

// Same geometry as the ring in TLookStyle::drawPrimitive, so both kinds of control match. The
// painter's state is restored for the caller, who may go on drawing.
void Look::FocusRing(QPainter& Painter, const QRect& Rect) {
    Painter.save();
    Painter.setRenderHint(QPainter::Antialiasing);
    Painter.setPen(QPen(kFocus, 2, Qt::SolidLine));
    Painter.setBrush(Qt::NoBrush);
    Painter.drawRoundedRect(QRectF(Rect).adjusted(1, 1, -1, -1), 3, 3);
    Painter.restore();
}

void Look::Title(QLabel* Label, int PointSize) {
    Label->setStyleSheet(QStringLiteral("color: %1; font-size: %2pt; font-weight: 700; background: transparent;")
                             .arg(Hex(kBrightText))
                             .arg(PointSize));
}

// font() returns a copy, so the change takes effect only once it is set back.
void Look::Figure(QLabel* Label) {
    QFont big = Label->font();
    big.setPointSizeF(13);
    big.setBold(true);
    Label->setFont(big);
}

// Done with a sheet because the window's "QLabel { color }" rule would override a palette colour.
// It replaces the label's whole own sheet, so calling it after Title also drops the title's size
// and weight.
void Look::TextColour(QLabel* Label, const QColor& Colour) {
    Label->setStyleSheet(QStringLiteral("color: %1;").arg(Hex(Colour)));
}

// The selector uses Strip's object name, so that must be set before this call and kept, and Strip
// must be a QFrame. Naming it also keeps the border off the widgets inside. The first arg call
// fills %1 and %2, the next three the channels, giving rgba(95,224,255,0.35) for kAccent.
void Look::MarqueeStrip(QWidget* Strip, QWidget* Marquee) {
    Strip->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-top: 1px solid rgba(%3,%4,%5,0.35); }")
                             .arg(Strip->objectName(), Hex(kStrip))
                             .arg(kAccent.red())
                             .arg(kAccent.green())
                             .arg(kAccent.blue()));
    QPalette colours = Marquee->palette();
    colours.setColor(QPalette::Window, kStrip);
    colours.setColor(QPalette::WindowText, kAccent);
    Marquee->setPalette(colours);
    QFont font = Marquee->font();
    font.setPointSizeF(10.5);
    font.setWeight(QFont::DemiBold);
    Marquee->setFont(font);
}

void Look::MainButton(QWidget* Button) {
    Button->setMinimumWidth(190);
    QFont font = Button->font();
    font.setPointSizeF(10);
    font.setWeight(QFont::DemiBold);
    Button->setFont(font);
}

// The box's own class name becomes the selector, "QPlainTextEdit" for a plain QPlainTextEdit, so
// border and padding do not spread to its child widgets. The name comes from the meta-object: a
// subclass without Q_OBJECT reports its base class, which still matches.
void Look::TextBox(QWidget* Box) {
    Box->setStyleSheet(
        QStringLiteral("%1 { background: %2; color: %3; border: 1px solid %4;"
                       " border-radius: 6px; padding: 6px; selection-background-color: %5; }"
                       "QScrollBar { background: %6; border: none; width: 10px; height: 10px; margin: 2px; }"
                       "QScrollBar::handle { background: %7; border-radius: 3px; min-height: 24px; min-width: 24px; }"
                       "QScrollBar::handle:hover { background: %8; }"
                       "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
                       "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
            .arg(QString::fromLatin1(Box->metaObject()->className()), Hex(kTextBox), Hex(kTextBoxText), Veil(0.10),
                 Hex(kAccentFill), Hex(kBase), Hex(kLight), Hex(kLightHover)));
}
