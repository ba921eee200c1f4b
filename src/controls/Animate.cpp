// What the animation control does whatever decodes its clip: playing,
// repeating and drawing the frames. The clip itself is opened and decoded by
// the system's own file (AnimatePosix.cpp: FFmpeg; AnimateWin32.cpp: Video
// for Windows).
#include "controls/Animate.h"

#include <QPainter>
#include <cmath>

void TAnimate::SetFileName(const std::string& Value) {
    timer_.stop();
    clip_.reset();
    frame_ = QImage();
    frameIndex_ = -1;
    frameLimit_ = kMaxClipFrames;
    loops_ = 0;
    fileName_ = Value;
    update();
    clip_ = Open(Value);
    if (!DecodeNext()) {
        clip_.reset();
        throw EAnimateError("Cannot play the clip " + Value + ": no frame of it can be decoded");
    }
    frameIndex_ = 0;
    frameLimit_ = ClipFramesAllowed(std::int64_t(frame_.width()) * frame_.height());
    updateGeometry();
    update();
}

QSize TAnimate::sizeHint() const { return frame_.isNull() ? QSize(160, 90) : frame_.size(); }

void TAnimate::SetActive(bool Value) {
    if (!Value) {
        timer_.stop();
        return;
    }
    if (!clip_) return;
    if (frameIndex_ != 0) {
        Rewind();
        if (DecodeNext()) frameIndex_ = 0;
    }
    loops_ = 0;
    timer_.start(static_cast<int>(std::lround(1000.0 / FrameRate())));
}

void TAnimate::Step() {
    if (!clip_) return;
    if (frameIndex_ + 1 < frameLimit_ && DecodeNext()) {
        ++frameIndex_;
    } else {
        ++loops_;
        if (Repetitions > 0 && loops_ >= Repetitions) {
            timer_.stop();
            return;
        }
        Rewind();
        if (!DecodeNext()) {
            timer_.stop();
            return;
        }
        frameIndex_ = 0;
    }
    update();
}

void TAnimate::paintEvent(QPaintEvent*) {
    if (frame_.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Centred, scaled down to fit, never up.
    QSize size = frame_.size();
    if (size.width() > width() || size.height() > height()) size.scale(this->size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    p.drawImage(target, frame_);
}
