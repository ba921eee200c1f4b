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

// The headers' picture sizes, judged before reading the stream information
// decodes a frame of each.
std::string HeaderSizeFault(const AVFormatContext& format) {
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVCodecParameters* p = format.streams[i]->codecpar;
        if (p->codec_type != AVMEDIA_TYPE_VIDEO || (p->width == 0 && p->height == 0)) continue;
        if (std::string why = ClipSizeFault(p->width, p->height, 0); !why.empty()) return why;
    }
    return {};
}

// Sizes the headers did not give, or gave wrong, meet the decoders' limit: a
// larger frame is refused before its memory is taken.
int FindStreamInfo(AVFormatContext& format) {
    std::vector<AVDictionary*> options(format.nb_streams, nullptr);
    for (AVDictionary*& o : options) av_dict_set_int(&o, "max_pixels", kMaxClipPixels, 0);
    const int found = avformat_find_stream_info(&format, options.data());
    for (AVDictionary*& o : options) av_dict_free(&o);
    return found;
}

// Only the codecs the release folder's FFmpeg decodes, whichever FFmpeg this
// is: a clip that plays here plays for the release's users.
std::string CodecFault(AVFormatContext& format) {
    const int best = av_find_best_stream(&format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (best < 0) return {};
    const AVCodecID id = format.streams[best]->codecpar->codec_id;
    if (IsClipCodec(avcodec_get_name(id))) return {};
    const AVCodecDescriptor* named = avcodec_descriptor_get(id);
    return std::string("its video is in ") + avcodec_get_name(id) +
           (named && named->long_name ? std::string(" (") + named->long_name + ")" : std::string()) +
           ", which the installer does not play";
}

// The frames the stream says it has, or its duration gives.
std::int64_t FrameCount(const AVStream& stream, AVRational rate) {
    if (stream.nb_frames > 0) return stream.nb_frames;
    if (stream.duration <= 0 || rate.num <= 0 || rate.den <= 0) return stream.nb_frames;
    return std::llround(static_cast<double>(stream.duration) * av_q2d(stream.time_base) * av_q2d(rate));
}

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

void TAnimate::ClipClose::operator()(Clip* clip) const { delete clip; }

TAnimate::ClipHeld TAnimate::Open(const std::string& FileName) {
    // What goes wrong reaches the caller as EAnimateError; the libraries'
    // own chatter is not for the user.
    av_log_set_level(AV_LOG_QUIET);
    const auto fail = [&](const std::string& why) -> void {
        throw EAnimateError("Cannot play the clip " + FileName + ": " + why);
    };
    ClipHeld clip(new Clip());
    if (!clip->file.Open(FileName)) fail(FileSystem::ReadStatusText(FileSystem::WhyNotOpened(FileName), 0));
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    if (buffer) clip->io = avio_alloc_context(buffer, kIoBufferSize, 0, &clip->file, ReadClip, nullptr, SeekClip);
    if (!clip->io) av_free(buffer);
    clip->format = clip->io ? avformat_alloc_context() : nullptr;
    if (!clip->format) fail("out of memory");
    clip->format->pb = clip->io;
    clip->format->io_open = RefuseNestedOpen;
    clip->format->protocol_whitelist = av_strdup("none");
    if (const int e = avformat_open_input(&clip->format, FileName.c_str(), nullptr, nullptr); e < 0) fail(AvError(e));
    if (const std::string why = HeaderSizeFault(*clip->format); !why.empty()) fail(why);
    if (const int found = FindStreamInfo(*clip->format); found < 0) fail(AvError(found));
    if (const std::string why = CodecFault(*clip->format); !why.empty()) fail(why);

    const AVCodec* decoder = nullptr;
    clip->stream = av_find_best_stream(clip->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (clip->stream < 0 || !decoder) fail("it holds no video that can be decoded");
    AVStream* stream = clip->format->streams[clip->stream];
    const AVRational rate = stream->avg_frame_rate.num ? stream->avg_frame_rate : stream->r_frame_rate;
    if (const std::string why = ClipSizeFault(stream->codecpar->width, stream->codecpar->height, FrameCount(*stream, rate));
        !why.empty())
        fail(why);
    clip->codec = avcodec_alloc_context3(decoder);
    if (!clip->codec) fail("out of memory");
    if (const int e = avcodec_parameters_to_context(clip->codec, stream->codecpar); e < 0) fail(AvError(e));
    clip->codec->max_pixels = kMaxClipPixels;
    if (const int e = avcodec_open2(clip->codec, decoder, nullptr); e < 0) fail(AvError(e));
    if (rate.num > 0 && rate.den > 0) clip->rate = std::clamp(av_q2d(rate), 1.0, 120.0);
    clip->packet = av_packet_alloc();
    clip->frame = av_frame_alloc();
    if (!clip->packet || !clip->frame) fail("out of memory");
    return clip;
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

