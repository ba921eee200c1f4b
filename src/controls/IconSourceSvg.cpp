// Pictures drawn from their SVG sources by Qt's SVG module.
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include "controls/IconSource.h"

namespace {

// A glyph's source, read once.
const QByteArray& Source(const QString& File) {
    static QHash<QString, QByteArray> sources;
    auto it = sources.find(File);
    if (it == sources.end()) {
        QFile file(File);
        it = sources.insert(File, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    return *it;
}

}  // namespace

bool IconSource::Exists(const QString& File) { return QSvgRenderer(File).isValid(); }

void IconSource::Draw(QPainter& Painter, const QString& File, const QRectF& Box) {
    QSvgRenderer(File).render(&Painter, Box);
}

void IconSource::DrawGlyph(QPainter& Painter, const QString& File, const QColor& Colour, const QRectF& Box) {
    QByteArray svg = Source(File);
    QSvgRenderer(svg.replace("currentColor", Colour.name().toLatin1())).render(&Painter, Box);
}

QIcon IconSource::Icon(const QString& File) {
    // Drawn here rather than through Qt's SVG icon plug-in, which a release
    // folder may lack.
    QSvgRenderer renderer(File);
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 96, 128}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
