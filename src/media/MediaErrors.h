#pragma once
// The errors of the media controls and the limits they read by. Defined
// below Qt, so that the engines behind the controls throw them as they are.

#include <algorithm>
#include <cstdint>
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
