/*
 * Makes a QIcon that keeps a glyph's file name and two colours instead of pixels; its pixmap
 * requests end in paint, which leaves the drawing to IconSource::DrawGlyph.
 */
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

#include "controls/IconSource.h"

namespace {

// Draws the glyph afresh at every size and pixel ratio it is asked for, so
// that it is as sharp at 2x as at 1x.
class TGlyphIconEngine : public QIconEngine {
public:
    TGlyphIconEngine(QString File, QColor Colour, QColor Disabled)
        : file_(std::move(File)), colour_(Colour), disabled_(Disabled) {}

    void paint(QPainter* Painter, const QRect& Rect, QIcon::Mode Mode, QIcon::State) override {
        IconSource::DrawGlyph(*Painter, file_, Mode == QIcon::Disabled ? disabled_ : colour_, Rect);
    }
    QPixmap pixmap(const QSize& Size, QIcon::Mode Mode, QIcon::State State) override {
        return scaledPixmap(Size, Mode, State, 1.0);
    }
    QPixmap scaledPixmap(const QSize& Size, QIcon::Mode Mode, QIcon::State State, qreal Scale) override {
        // Size counts logical pixels: 16x16 at Scale 2 gives a 32x32 pixmap. With its ratio set to
        // 2, the painter still measures 16x16, so the rectangle passed to paint is Size unscaled.
        QPixmap pixmap(Size * Scale);
        pixmap.setDevicePixelRatio(Scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        paint(&painter, QRect(QPoint(), Size), Mode, State);
        return pixmap;
    }
    QIconEngine* clone() const override { return new TGlyphIconEngine(file_, colour_, disabled_); }

private:
    QString file_;
    QColor colour_;
    QColor disabled_;
};

}  // namespace

QIcon IconSource::GlyphIcon(const QString& File, const QColor& Colour, const QColor& Disabled) {
    // The QIcon takes ownership of the engine and deletes it.
    return QIcon(new TGlyphIconEngine(File, Colour, Disabled));
}
