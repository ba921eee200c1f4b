/*
 * Gives the program its dark appearance at two levels. ApplyToApplication sets a Fusion-based
 * style, the palette and the icon for the whole application, while Apply sets the palette, the
 * icon and a style sheet on one window. Both run the palette already in force through Colours, so
 * roles it does not name keep their values.
 */
#include "app/Look.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QSvgRenderer>
#include <QWidget>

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

    QIcon standardIcon(StandardPixmap Icon, const QStyleOption* Option, const QWidget* Widget) const override {
        switch (Icon) {
            case SP_MessageBoxCritical:
                return Drawn(QStringLiteral(":/glyphs/message-error.svg"));
            case SP_MessageBoxWarning:
                return Drawn(QStringLiteral(":/glyphs/message-warning.svg"));
            default:
                return QProxyStyle::standardIcon(Icon, Option, Widget);
        }
    }

private:
    // Drawn here rather than through Qt's SVG icon plug-in, which a release
    // folder may lack.
    static QIcon Drawn(const QString& File) {
        // The SVG is scaled to fill each pixmap, so every size is drawn from the vector shapes and
        // stays sharp. Qt picks the size that suits the box and the screen's scaling.
        QSvgRenderer renderer(File);
        QIcon icon;
        for (const int size : {32, 48, 64, 96, 128}) {
            QPixmap pixmap(size, size);
            // A new pixmap's contents are undefined; without this fill, stray pixels could show
            // around the picture.
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            renderer.render(&painter);
            // The painter must let go of the pixmap before the icon takes its copy.
            painter.end();
            icon.addPixmap(pixmap);
        }
        return icon;
    }
};

// Setting a role without naming a colour group changes it for active, inactive and disabled
// widgets alike. The palette comes by value, so the caller's own stays as it was.
QPalette Colours(QPalette palette) {
    palette.setColor(QPalette::Window, QColor(0x10, 0x17, 0x26));
    palette.setColor(QPalette::WindowText, QColor(0xDC, 0xE4, 0xF0));
    palette.setColor(QPalette::Base, QColor(0x0A, 0x0F, 0x1A));
    palette.setColor(QPalette::Text, QColor(0xDC, 0xE4, 0xF0));
    palette.setColor(QPalette::Highlight, QColor(0x2F, 0x8F, 0xB8));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Button, QColor(0x1B, 0x26, 0x3B));
    palette.setColor(QPalette::ButtonText, QColor(0xE6, 0xEC, 0xF5));
    palette.setColor(QPalette::Light, QColor(0x2A, 0x38, 0x52));
    palette.setColor(QPalette::Dark, QColor(0x06, 0x0A, 0x12));
    return palette;
}
}  // namespace

void Look::ApplyToApplication() {
    // The application takes ownership of the style. It is set before the palette because a change
    // of style can bring back default colours, which would undo ours.
    QApplication::setStyle(new TLookStyle);
    QApplication::setPalette(Colours(QApplication::palette()));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icon.svg")));
}

void Look::Apply(QWidget* Window) {
    Window->setWindowIcon(QIcon(QStringLiteral(":/icon.svg")));
    Window->setPalette(Colours(Window->palette()));
    Window->setAutoFillBackground(true);
    // The role selectors match a dynamic property of the label and, being more specific, win over
    // the plain QLabel colour. A label whose role changes after the sheet is applied must be
    // polished again to show it.
    Window->setStyleSheet(QStringLiteral(
        "QFrame#Panel1 { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #131c2e, stop:1 #0c1220); }"
        "QLabel { color: #dce4f0; }"
        "QLabel[role=\"caption\"] { color: #7f93b2; font-size: 8.5pt; font-weight: 600; letter-spacing: 1px; }"
        "QLabel[role=\"value\"] { color: #ffffff; background: rgba(255,255,255,0.06);"
        "  border: 1px solid rgba(255,255,255,0.10); border-radius: 6px; padding: 7px 10px; }"
        "QLabel[role=\"note\"] { color: #c9d3e3; font-size: 10.5pt; }"));
}
