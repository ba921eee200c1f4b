// Pictures drawn from PNG renderings of their SVG sources, made at build
// time: ":/glyphs/ok.svg" is drawn from ":/glyphs/ok.png". Glyphs are rendered
// as masks and tinted here.
#include <QHash>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>

#include "controls/IconSource.h"

namespace {

QString Rendering(const QString& File) {
    QString png = File;
    if (png.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive))
        png.replace(png.size() - 4, 4, QStringLiteral(".png"));
    return png;
}

const QImage& Picture(const QString& File) {
    static QHash<QString, QImage> pictures;
    auto it = pictures.find(File);
    if (it == pictures.end())
        it = pictures.insert(File, QImage(Rendering(File)).convertToFormat(QImage::Format_ARGB32_Premultiplied));
    return *it;
}

// The picture at the size it takes on the device, scaled down once with
// smoothing: a painter's own scaling of a large image would alias.
QImage Scaled(const QString& File, const QRectF& Box, const QPainter& Painter) {
    const QImage& picture = Picture(File);
    const qreal ratio = Painter.device() ? Painter.device()->devicePixelRatioF() : 1.0;
    const QSize size = (Box.size() * ratio).toSize().expandedTo(QSize(1, 1));
    if (picture.isNull() || picture.size() == size) return picture;
    return picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

bool IconSource::Exists(const QString& File) { return !Picture(File).isNull(); }

void IconSource::Draw(QPainter& Painter, const QString& File, const QRectF& Box) {
    const QImage image = Scaled(File, Box, Painter);
    if (!image.isNull()) Painter.drawImage(Box, image);
}

void IconSource::DrawGlyph(QPainter& Painter, const QString& File, const QColor& Colour, const QRectF& Box) {
    QImage glyph = Scaled(File, Box, Painter);
    if (glyph.isNull()) return;
    glyph = glyph.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter tint(&glyph);
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(glyph.rect(), Colour);
    tint.end();
    Painter.drawImage(Box, glyph);
}

QIcon IconSource::Icon(const QString& File) {
    const QImage& picture = Picture(File);
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 96, 128})
        icon.addPixmap(QPixmap::fromImage(picture.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    return icon;
}
