#pragma once
// Clips too large to play, made cheaply: a real AVI of a few small MS Video 1
// frames whose headers then claim another picture size or length, as a
// hostile release's would. What decodes it must refuse it by its headers.

#include <cstdint>
#include <string>

#include "support/TestSupport.h"

namespace clipfixture {

inline void PutLe32(std::string& Bytes, std::size_t At, std::uint32_t Value) {
    for (int i = 0; i < 4; ++i) Bytes[At + i] = static_cast<char>(Value >> (8 * i) & 0xFF);
}

// Writes a clip of Made frames of 64x48 at Path, whose headers claim
// Width x Height and Frames (0: the length it has). False when ffmpeg failed
// or the headers are not where an AVI has them.
inline bool MakeClaimingClip(const std::string& Path, std::uint32_t Width, std::uint32_t Height,
                             std::uint32_t Frames = 0, int Made = 3) {
    const std::string made = Path + ".small.avi";
    if (testsupport::Run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=10 -frames:v " +
                         std::to_string(Made) + " -c:v msvideo1 '" + made + "'") != 0)
        return false;
    std::string bytes = testsupport::ReadFile(made);
    // The main header (its frame count, width, height), the video stream's
    // header (its length, its frame rectangle) and its picture format.
    const std::size_t avih = bytes.find("avih"), strh = bytes.find("strh"), strf = bytes.find("strf");
    if (avih == std::string::npos || strh == std::string::npos || strf == std::string::npos) return false;
    PutLe32(bytes, avih + 8 + 32, Width);
    PutLe32(bytes, avih + 8 + 36, Height);
    PutLe32(bytes, strf + 8 + 4, Width);
    PutLe32(bytes, strf + 8 + 8, Height);
    const auto side = [](std::uint32_t v) { return v > 32767 ? 32767u : v; };
    PutLe32(bytes, strh + 8 + 48, 0);
    PutLe32(bytes, strh + 8 + 52, side(Width) | side(Height) << 16);
    if (Frames) {
        PutLe32(bytes, avih + 8 + 16, Frames);
        PutLe32(bytes, strh + 8 + 32, Frames);
    }
    testsupport::WriteFile(Path, bytes);
    return true;
}

}  // namespace clipfixture
