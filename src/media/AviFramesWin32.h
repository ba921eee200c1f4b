#pragma once
// The frames of a video clip (an AVI file) through Video for Windows: the
// first video stream, decoded by the codecs the system has installed.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TAviFramesWin32 {
public:
    // Opens FileName, a regular disk file. Throws EAnimateError ("Cannot
    // play the clip <name>: <why>") when it is missing, not a regular file,
    // no AVI file, holds no video, or its video needs a codec the system
    // lacks.
    explicit TAviFramesWin32(const std::string& FileName);
    ~TAviFramesWin32();
    TAviFramesWin32(const TAviFramesWin32&) = delete;
    TAviFramesWin32& operator=(const TAviFramesWin32&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    // Frames per second as the stream gives them; 0 when it gives none.
    double FrameRate() const { return rate_; }
    int FrameCount() const { return count_; }

    // Frame Index (from 0) as Width() x Height() pixels 0xFFRRGGBB, rows
    // from the top. False, leaving Pixels as they were, when it cannot be
    // decoded.
    bool Frame(int Index, std::vector<std::uint32_t>& Pixels);

private:
    struct Clip;
    std::unique_ptr<Clip> clip_;
    int width_ = 0;
    int height_ = 0;
    double rate_ = 0;
    int count_ = 0;
};
