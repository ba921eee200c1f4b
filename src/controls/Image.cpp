/*
 * Shows one picture stretched over the whole widget, without keeping its proportions: an SVG by
 * name through IconSource, anything else as a loaded pixmap.
 */
#include "controls/Image.h"

#include <QPainter>

#include "controls/IconSource.h"

TImage::TImage(QWidget* parent) : QWidget(parent) {}

TImage::~TImage() = default;

void TImage::SetPicture(const QString& FileName) {
    // Both are cleared first, so at most one is set afterwards; a name that cannot be loaded
    // leaves the control blank.
    picture_.clear();
    bitmap_ = QPixmap();
    if (FileName.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        if (IconSource::Exists(FileName)) picture_ = FileName;
    } else {
        bitmap_.load(FileName);
    }
    update();
}

bool TImage::HasPicture() const { return !picture_.isEmpty() || !bitmap_.isNull(); }

void TImage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!picture_.isEmpty())
        IconSource::Draw(p, picture_, QRectF(rect()));
    else if (!bitmap_.isNull())
        p.drawPixmap(rect(), bitmap_);
}
