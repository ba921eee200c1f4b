// The clip through FFmpeg's libraries.
#include "controls/Animate.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/FileSystem.h"

namespace {

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// FFmpeg reads the clip through our own descriptor, never by its path, so it
// can only ever read the regular file we opened.
int ReadClip(void* opaque, uint8_t* buffer, int size) {
    const std::optional<std::size_t> n = static_cast<FileSystem::File*>(opaque)->Read(buffer, std::size_t(size));
    if (!n) return AVERROR(EIO);
    return *n == 0 ? AVERROR_EOF : static_cast<int>(*n);
}

int64_t SeekClip(void* opaque, int64_t offset, int whence) {
    auto* file = static_cast<FileSystem::File*>(opaque);
    const std::optional<std::int64_t> size = file->Size();
    const std::optional<std::int64_t> position = file->Position();
    if (!size || !position) return AVERROR(EIO);
    std::int64_t target = offset;
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return *size;
        case SEEK_SET:
            break;
        case SEEK_CUR:
            target += *position;
            break;
        case SEEK_END:
            target += *size;
            break;
        default:
            return AVERROR(EINVAL);
    }
    return file->Seek(target) ? target : AVERROR(EINVAL);
}

// A clip is one file: whatever it names besides (the entries of a list) is
// not opened, neither through the context's own opener nor through a nested
// demuxer, which only follows the protocol list.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

constexpr int kIoBufferSize = 64 * 1024;

}  // namespace

// The open clip: its file, demuxer, decoder and scaler, each freed with the
// clip.
struct TAnimate::Clip {
    FileSystem::File file;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* scaler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    double rate = 10;
    bool draining = false;

    ~Clip() {
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (io) av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

TAnimate::TAnimate(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Animation"));
    connect(&timer_, &QTimer::timeout, this, [this] { Step(); });
}

TAnimate::~TAnimate() = default;

std::string TAnimate::PlayableCodecs() { return ClipCodecNames(); }

double TAnimate::FrameRate() const { return clip_ ? clip_->rate : 10; }

void TAnimate::SetFileName(const std::string& Value) {
    timer_.stop();
    clip_.reset();
    frame_ = QImage();
    frameIndex_ = -1;
    frameLimit_ = kMaxClipFrames;
    loops_ = 0;
    fileName_ = Value;
    update();
    // What goes wrong reaches the caller as EAnimateError; the libraries'
    // own chatter is not for the user.
    av_log_set_level(AV_LOG_QUIET);
    const auto fail = [&](const std::string& why) -> void {
        clip_.reset();
        throw EAnimateError("Cannot play the clip " + Value + ": " + why);
    };

    auto clip = std::make_unique<Clip>();
    if (!clip->file.Open(Value)) fail(FileSystem::ReadStatusText(FileSystem::WhyNotOpened(Value), 0));
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    if (buffer) clip->io = avio_alloc_context(buffer, kIoBufferSize, 0, &clip->file, ReadClip, nullptr, SeekClip);
    if (!clip->io) av_free(buffer);
    clip->format = clip->io ? avformat_alloc_context() : nullptr;
    if (!clip->format) fail("out of memory");
    clip->format->pb = clip->io;
    clip->format->io_open = RefuseNestedOpen;
    clip->format->protocol_whitelist = av_strdup("none");
    if (const int e = avformat_open_input(&clip->format, Value.c_str(), nullptr, nullptr); e < 0) fail(AvError(e));
    clip_ = std::move(clip);
    // The headers' picture sizes, before reading the stream information
    // decodes a frame of each.
    for (unsigned i = 0; i < clip_->format->nb_streams; ++i)
        if (const AVCodecParameters* p = clip_->format->streams[i]->codecpar;
            p->codec_type == AVMEDIA_TYPE_VIDEO && (p->width != 0 || p->height != 0))
            if (const std::string why = ClipSizeFault(p->width, p->height, 0); !why.empty()) fail(why);
    // Sizes the headers did not give, or gave wrong, meet the decoders'
    // limit: a larger frame is refused before its memory is taken.
    std::vector<AVDictionary*> options(clip_->format->nb_streams, nullptr);
    for (AVDictionary*& o : options) av_dict_set_int(&o, "max_pixels", kMaxClipPixels, 0);
    const int found = avformat_find_stream_info(clip_->format, options.data());
    for (AVDictionary*& o : options) av_dict_free(&o);
    if (found < 0) fail(AvError(found));
    // Only the codecs the release folder's FFmpeg decodes, whichever FFmpeg
    // this is: a clip that plays here plays for the release's users.
    if (const int best = av_find_best_stream(clip_->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0); best >= 0) {
        const AVCodecID id = clip_->format->streams[best]->codecpar->codec_id;
        if (!IsClipCodec(avcodec_get_name(id))) {
            const AVCodecDescriptor* named = avcodec_descriptor_get(id);
            fail(std::string("its video is in ") + avcodec_get_name(id) +
                 (named && named->long_name ? std::string(" (") + named->long_name + ")" : std::string()) +
                 ", which the installer does not play");
        }
    }
    const AVCodec* decoder = nullptr;
    clip_->stream = av_find_best_stream(clip_->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (clip_->stream < 0 || !decoder) fail("it holds no video that can be decoded");
    AVStream* stream = clip_->format->streams[clip_->stream];
    const AVRational rate = stream->avg_frame_rate.num ? stream->avg_frame_rate : stream->r_frame_rate;
    std::int64_t frames = stream->nb_frames;
    if (frames <= 0 && stream->duration > 0 && rate.num > 0 && rate.den > 0)
        frames = std::llround(static_cast<double>(stream->duration) * av_q2d(stream->time_base) * av_q2d(rate));
    if (const std::string why = ClipSizeFault(stream->codecpar->width, stream->codecpar->height, frames);
        !why.empty())
        fail(why);
    clip_->codec = avcodec_alloc_context3(decoder);
    if (!clip_->codec) fail("out of memory");
    if (const int e = avcodec_parameters_to_context(clip_->codec, stream->codecpar); e < 0) fail(AvError(e));
    clip_->codec->max_pixels = kMaxClipPixels;
    if (const int e = avcodec_open2(clip_->codec, decoder, nullptr); e < 0) fail(AvError(e));
    if (rate.num > 0 && rate.den > 0) clip_->rate = std::clamp(av_q2d(rate), 1.0, 120.0);
    clip_->packet = av_packet_alloc();
    clip_->frame = av_frame_alloc();
    if (!clip_->packet || !clip_->frame) fail("out of memory");
    if (!DecodeNext()) fail("no frame of it can be decoded");
    frameIndex_ = 0;
    frameLimit_ = ClipFramesAllowed(std::int64_t(frame_.width()) * frame_.height());
    updateGeometry();
    update();
}

void TAnimate::Rewind() {
    av_seek_frame(clip_->format, clip_->stream, 0, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(clip_->codec);
    clip_->draining = false;
}

// Decodes the next frame of the clip into frame_; false at its end.
bool TAnimate::DecodeNext() {
    Clip& c = *clip_;
    for (;;) {
        const int got = avcodec_receive_frame(c.codec, c.frame);
        if (got == 0) break;
        if (got == AVERROR_EOF) return false;
        if (got != AVERROR(EAGAIN)) return false;
        if (c.draining) return false;
        const int read = av_read_frame(c.format, c.packet);
        if (read < 0) {
            c.draining = true;
            avcodec_send_packet(c.codec, nullptr);
            continue;
        }
        if (c.packet->stream_index == c.stream) avcodec_send_packet(c.codec, c.packet);
        av_packet_unref(c.packet);
    }
    const int w = c.frame->width, h = c.frame->height;
    // A frame may be larger than the headers said: no larger than the
    // limits, nor than the first frame, on which the frame limit rests.
    if (!ClipSizeFault(w, h, 0).empty()) return false;
    if (!frame_.isNull() && std::int64_t(w) * h > std::int64_t(frame_.width()) * frame_.height()) return false;
    c.scaler = sws_getCachedContext(c.scaler, w, h, static_cast<AVPixelFormat>(c.frame->format), w, h, AV_PIX_FMT_RGB32,
                                    SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!c.scaler) return false;
    QImage image(w, h, QImage::Format_RGB32);
    uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
    sws_scale(c.scaler, c.frame->data, c.frame->linesize, 0, h, planes, strides);
    av_frame_unref(c.frame);
    frame_ = std::move(image);
    return true;
}

