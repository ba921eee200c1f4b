// The clip through Video for Windows: the media layer's decoder hands over
// whole frames by number.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "controls/Animate.h"
#include "media/AviFramesWin32.h"

struct TAnimate::Clip {
    explicit Clip(const std::string& FileName) : frames(FileName) {}
    TAviFramesWin32 frames;
    int next = 0;  // the frame DecodeNext decodes
    double rate = 10;
};

TAnimate::TAnimate(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Animation"));
    connect(&timer_, &QTimer::timeout, this, [this] { Step(); });
}

TAnimate::~TAnimate() = default;

// What Windows decodes by itself, Video for Windows' own codecs.
std::string TAnimate::PlayableCodecs() { return "uncompressed, Microsoft RLE, Microsoft Video 1 or Cinepak"; }

double TAnimate::FrameRate() const { return clip_ ? clip_->rate : 10; }

void TAnimate::ClipClose::operator()(Clip* clip) const { delete clip; }

TAnimate::ClipHeld TAnimate::Open(const std::string& FileName) {
    ClipHeld clip(new Clip(FileName));  // the decoder throws EAnimateError
    if (const double rate = clip->frames.FrameRate(); rate > 0) clip->rate = std::clamp(rate, 1.0, 120.0);
    return clip;
}

void TAnimate::Rewind() { clip_->next = 0; }

bool TAnimate::DecodeNext() {
    Clip& c = *clip_;
    if (c.next >= c.frames.FrameCount()) return false;
    std::vector<std::uint32_t> pixels;
    if (!c.frames.Frame(c.next, pixels)) return false;
    const int w = c.frames.Width(), h = c.frames.Height();
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        std::memcpy(image.scanLine(y), pixels.data() + std::size_t(y) * std::size_t(w), std::size_t(w) * 4);
    ++c.next;
    frame_ = std::move(image);
    return true;
}
