#include "controls/Image.h"

#include <QPainter>
#include <QSvgRenderer>

TImage::TImage(QWidget* parent) : QWidget(parent) {}

TImage::~TImage() = default;

void TImage::SetPicture(const QString& FileName) {
    svg_.reset();
    bitmap_ = QPixmap();
    if (FileName.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        auto renderer = std::make_unique<QSvgRenderer>(FileName);
        if (renderer->isValid()) svg_ = std::move(renderer);
    } else {
        bitmap_.load(FileName);
    }
    update();
}

bool TImage::HasPicture() const { return svg_ || !bitmap_.isNull(); }

void TImage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (svg_)
        svg_->render(&p, QRectF(rect()));
    else if (!bitmap_.isNull())
        p.drawPixmap(rect(), bitmap_);
}
