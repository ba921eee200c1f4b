#pragma once
// The errors of the media controls and the limits they read by. Defined
// below Qt, so that the engines behind the controls throw them as they are.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string>

// The largest tune the player takes. FluidSynth keeps every event of a tune
// in memory, some 40 bytes for what may take 2 bytes of the file: at this size
// a tune of nothing but events still costs it well under 100 MB. A release's
// tune takes some 10 to 100 KB.
inline constexpr std::uint64_t kMaxTuneBytes = 2000000;

// The largest clip the animation control takes. A release's clip is a small
// picture of seconds; past these a clip costs gigabytes and hours to decode
// (a 16000x16000 MS RLE frame takes 2 GB), on the thread of the window. Both
// engines read the clip's size and length before they decode anything.
inline constexpr std::int64_t kMaxClipSide = 4096;
inline constexpr std::int64_t kMaxClipPixels = 16000000;
inline constexpr std::int64_t kMaxClipFrames = 18000;
// Frames times pixels: a thousand frames of the largest size.
inline constexpr std::int64_t kMaxClipVolume = 1000 * kMaxClipPixels;

// Why a clip of frames Width x Height, FrameCount of them (0: not known), is
// refused; empty when it is taken.
inline std::string ClipSizeFault(std::int64_t Width, std::int64_t Height, std::int64_t FrameCount) {
    const std::string size = std::to_string(Width) + "x" + std::to_string(Height);
    if (Width <= 0 || Height <= 0) return "its picture size (" + size + ") is not valid";
    if (Width > kMaxClipSide || Height > kMaxClipSide)
        return "its pictures of " + size + " are larger than a clip's " + std::to_string(kMaxClipSide) + " a side";
    if (Width * Height > kMaxClipPixels)
        return "its pictures of " + size + " are larger than a clip's 16 megapixels";
    if (FrameCount > kMaxClipFrames)
        return "its " + std::to_string(FrameCount) + " frames are more than a clip's " +
               std::to_string(kMaxClipFrames);
    if (FrameCount * Width * Height > kMaxClipVolume)
        return "its " + std::to_string(FrameCount) + " frames of " + size +
               " are more than a clip's 16,000 megapixels in all";
    return {};
}

// The frames one pass of a clip whose frames are Pixels large may have, however
// many its header claims.
inline std::int64_t ClipFramesAllowed(std::int64_t Pixels) {
    return Pixels <= 0 ? kMaxClipFrames : std::min(kMaxClipFrames, kMaxClipVolume / Pixels);
}

// An error of the media player; its text says what is missing and what to do.
class EMediaPlayerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// This machine has no sound output: no fault of the release and nothing the
// user must act on; the window goes on without its tune.
class ENoSoundOutput : public EMediaPlayerError {
public:
    ENoSoundOutput() : EMediaPlayerError(kText) {}
    static constexpr const char* kText =
        "No sound output is available here, so the tune does not play. Everything else works as usual.";
};

// The clip cannot be opened or decoded; the text says which file and why.
class EAnimateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The video codecs a release's clip may be in on Linux: those our lean FFmpeg
// decodes (scripts/build-release-deps.sh builds its decoders of these, by
// the same names), so that a clip plays or not alike with every FFmpeg the
// program meets. Named as FFmpeg names a codec, and as people know it.
struct TClipCodec {
    const char* ffmpeg;
    const char* name;
};
inline constexpr TClipCodec kClipCodecs[] = {
    {"rawvideo", "uncompressed"},     {"msrle", "Microsoft RLE"},       {"msvideo1", "Microsoft Video 1"},
    {"cinepak", "Cinepak"},           {"indeo3", "Indeo 3"},            {"indeo4", "Indeo 4"},
    {"indeo5", "Indeo 5"},            {"mjpeg", "Motion JPEG"},         {"huffyuv", "Huffyuv"},
    {"ffvhuff", "FFmpeg's Huffyuv"},  {"mpeg4", "MPEG-4 part 2 (Xvid, DivX)"},
    {"msmpeg4v1", "MS-MPEG-4 v1"},    {"msmpeg4v2", "MS-MPEG-4 v2"},    {"msmpeg4v3", "MS-MPEG-4 v3 (DivX 3)"},
    {"h264", "H.264"},
};

inline bool IsClipCodec(const std::string& FFmpegName) {
    return std::any_of(std::begin(kClipCodecs), std::end(kClipCodecs),
                       [&](const TClipCodec& c) { return FFmpegName == c.ffmpeg; });
}

// "uncompressed, Microsoft RLE, ... or H.264"
inline std::string ClipCodecNames() {
    std::string names;
    const std::size_t n = std::size(kClipCodecs);
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) names += i + 1 == n ? " or " : ", ";
        names += kClipCodecs[i].name;
    }
    return names;
}
