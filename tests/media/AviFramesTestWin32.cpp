/*
 * Opens AVI clips through TAviFramesWin32 and holds the size, rate, frame count and decoded pixels
 * against known values. Frame fills a vector of 0xFFRRGGBB pixels, Reference builds the same form
 * from the raw frames ffmpeg wrote, and MeanDifference compares the two with some tolerance, as
 * decoders need not agree to the bit. The last test turns to files that must be refused and checks
 * the full error text. The clips have to be made beforehand, and the tests skip themselves where
 * they are not found.
 */
#include "media/AviFramesWin32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "MediaTestSupport.h"
#include "media/MediaErrors.h"

using mediatest::ReadFile;
using mediatest::TempFolder;
using mediatest::WriteFile;

namespace {

// The clips the ffmpeg command made before this program ran.
std::string Clip(const std::string& name) {
#ifdef MEDIA_CLIPS_DIR
    return std::string(MEDIA_CLIPS_DIR) + "/" + name;
#else
    // An empty path tells SKIP_WITHOUT_CLIPS that the build was given no folder of clips.
    return {};
#endif
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, which must be the
// test itself. One clip, cinepak.avi, stands for the whole set.
#define SKIP_WITHOUT_CLIPS()                                                                                   \
    do {                                                                                                       \
        if (Clip("").empty() || !std::filesystem::exists(mediatest::FromUtf8(Clip("cinepak.avi"))))            \
            GTEST_SKIP() << "the clips are made by the ffmpeg command before the tests run (media.MakeClips)"; \
    } while (0)

// The size and length of the test clips. Reference also cuts the raw files by them, so they must
// match what the ffmpeg command produces.
constexpr int kWidth = 64, kHeight = 48, kFrames = 5;

// Mean difference per colour channel of two pictures of 0xFFRRGGBB pixels.
double MeanDifference(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    // 255 is the largest difference there can be, so a missing reference or a wrong size fails the
    // comparison instead of passing as equal.
    if (a.size() != b.size() || a.empty()) return 255;
    double sum = 0;
    // The shifts take blue, green and red and leave out alpha. The casts to int come before the
    // subtraction, which would wrap round in unsigned arithmetic. If one pixel differs by 6 in
    // blue alone, its mean is 6 / 3 = 2.
    for (std::size_t i = 0; i < a.size(); ++i)
        for (int shift : {0, 8, 16}) sum += std::abs(int(a[i] >> shift & 0xFF) - int(b[i] >> shift & 0xFF));
    return sum / (3.0 * a.size());
}

// Frame n as the ffmpeg command decodes it (BGRA bytes, top row first).
std::vector<std::uint32_t> Reference(const std::string& name, int n) {
    const std::string bytes = ReadFile(Clip(name + ".bgra"));
    const std::size_t size = std::size_t(kWidth) * kHeight * 4;
    std::vector<std::uint32_t> frame(std::size_t(kWidth) * kHeight);
    // The raw file has no header, just frames of 64 * 48 * 4 = 12288 bytes. Frame 2 starts at byte
    // 24576 and needs 36864 in all. A shorter or missing file gives an empty picture.
    if (bytes.size() < size * (n + 1)) return {};
    for (std::size_t i = 0; i < frame.size(); ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + size * n + 4 * i);
        // The bytes 30 20 10 (hex) become 0xFF102030. The fourth byte is ignored and alpha set to
        // FF. Reading through unsigned char keeps bytes above 7F from being sign-extended.
        frame[i] = 0xFF000000u | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
    }
    return frame;
}

TEST(AviFramesWin32, EveryCodecTheSystemHasGivesEachFrameAsFfmpegDecodesIt) {
    SKIP_WITHOUT_CLIPS();
    struct Case {
        const char* name;
        double rate;
    };
    for (const Case c : {Case{"cinepak", 10}, Case{"msvideo1", 15}, Case{"raw-bgr24", 10}, Case{"raw-rgb555", 10},
                         Case{"raw-pal8", 10}}) {
        SCOPED_TRACE(c.name);
        TAviFramesWin32 clip(Clip(std::string(c.name) + ".avi"));
        EXPECT_EQ(clip.Width(), kWidth);
        EXPECT_EQ(clip.Height(), kHeight);
        EXPECT_EQ(clip.FrameCount(), kFrames);
        EXPECT_DOUBLE_EQ(clip.FrameRate(), c.rate);
        std::vector<std::uint32_t> pixels;
        // Backwards too: a frame after a later one must not show what that left.
        for (const int n : {0, 1, 2, 3, 4, 2, 0}) {
            SCOPED_TRACE("frame " + std::to_string(n));
            ASSERT_TRUE(clip.Frame(n, pixels));
            ASSERT_EQ(pixels.size(), std::size_t(kWidth) * kHeight);
            // The pattern moves between frames by more than this.
            EXPECT_LT(MeanDifference(pixels, Reference(c.name, n)), 6.0);
        }
        // Three zeros are a size no decoded frame has, so any write by a refused call shows. Valid
        // numbers run from 0 to 4, and the calls try one past either end.
        pixels.assign(3, 0);
        EXPECT_FALSE(clip.Frame(kFrames, pixels));
        EXPECT_FALSE(clip.Frame(-1, pixels));
        EXPECT_EQ(pixels, std::vector<std::uint32_t>(3, 0)) << "a frame not decoded leaves the pixels alone";
    }
}

TEST(AviFramesWin32, TheDemoReleasesClipPlaysWithWhatEveryWindowsHas) {
    SKIP_WITHOUT_CLIPS();
    TAviFramesWin32 clip(Clip("demo-outro.avi"));
    EXPECT_EQ(clip.Width(), 320);
    EXPECT_EQ(clip.Height(), 120);
    EXPECT_DOUBLE_EQ(clip.FrameRate(), 15.0);
    ASSERT_EQ(clip.FrameCount(), 60);
    std::vector<std::uint32_t> pixels;
    // Checks that each frame decodes, not what it shows. The 60 frames at 15 a second make four
    // seconds.
    for (int n = 0; n < clip.FrameCount(); ++n) ASSERT_TRUE(clip.Frame(n, pixels)) << "frame " << n;
}

TEST(AviFramesWin32, TheVideoIsFoundBehindASoundStreamAndUnderAnyName) {
    SKIP_WITHOUT_CLIPS();
    // Names Video for Windows' own file opener cannot take as they are: not
    // in the system's code page, and longer than 127 characters.
    TempFolder temp;
    const std::string unicode = temp.File("Clip \xC3\xBCn\xC3\xAF \xE2\x98\x83.dat");
    WriteFile(unicode, ReadFile(Clip("cinepak.avi")));
    // Folder and file name take 100 characters each, since a single component may not exceed 255,
    // and together they pass the 127.
    const std::string longName = temp.File(std::string(100, 'f') + "\\" + std::string(100, 'c') + ".avi");
    // Must come before the file is written, because an output stream does not create folders.
    std::filesystem::create_directory(mediatest::FromUtf8(temp.File(std::string(100, 'f'))));
    WriteFile(longName, ReadFile(Clip("cinepak.avi")));
    for (const std::string& path : {Clip("sound-first.avi"), unicode, longName}) {
        SCOPED_TRACE(path);
        TAviFramesWin32 clip(path);
        EXPECT_EQ(clip.Width(), kWidth);
        EXPECT_EQ(clip.FrameCount(), kFrames);
        std::vector<std::uint32_t> pixels;
        ASSERT_TRUE(clip.Frame(0, pixels));
        // All three paths are held against the cinepak frames, so sound-first.avi has to carry the
        // same picture behind its sound.
        EXPECT_LT(MeanDifference(pixels, Reference("cinepak", 0)), 6.0);
    }
}

TEST(AviFramesWin32, WhatCannotBePlayedSaysWhichClipAndWhy) {
    SKIP_WITHOUT_CLIPS();
    TempFolder temp;
    WriteFile(temp.File("riff.avi"), "RIFF");
    WriteFile(temp.File("text.avi"), "This is no clip at all, just some words in a file.\n");
    std::filesystem::create_directory(mediatest::FromUtf8(temp.File("folder.avi")));
    // A pipe that someone serves, which opens like a file.
    const wchar_t* pipeName = L"\\\\.\\pipe\\media-test-clip";
    // The server end stays open until all cases have run. Without it the pipe's name would not
    // exist, and the case would meet a different error.
    const HANDLE server = CreateNamedPipeW(pipeName, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 4, 4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);

    struct Case {
        std::string path;
        const char* why;
    };
    // A missing file and a missing folder are different errors to Windows, yet both must read as
    // "it does not exist".
    const Case cases[] = {
        {Clip("mpeg4.avi"), "its video is compressed with FMP4, for which this system has no decoder"},
        {Clip("sound.avi"), "it holds no video"},
        {temp.File("riff.avi"), "it is not an AVI file that can be read"},
        {temp.File("text.avi"), "it is not an AVI file that can be read"},
        {temp.File("missing.avi"), "it does not exist"},
        {temp.File("no folder\\missing.avi"), "it does not exist"},
        {"", "it does not exist"},
        {temp.File("folder.avi"), "it is not a regular file"},
        {"NUL", "it is not a regular file"},
        {"\\\\.\\pipe\\media-test-clip", "it is not a regular file"},
        // The Linux side's own: a pipe nobody writes and a device.
        {Clip("pipe.avi"), "it is not a regular file"},
        {Clip("zero.avi"), "it is not a regular file"},
        // Refused by their headers, before a frame buffer is made.
        {Clip("claims-16000x16000.avi"), "its pictures of 16000x16000 are larger than a clip's 4096 a side"},
        {Clip("claims-a-million-frames.avi"), "its 1000000 frames are more than a clip's 18000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            TAviFramesWin32 clip(c.path);
            ADD_FAILURE() << "opened";
        } catch (const EAnimateError& e) {
            // The whole text is compared, with the path exactly as it was given, even when it is
            // empty.
            EXPECT_EQ(std::string(e.what()), "Cannot play the clip " + c.path + ": " + c.why);
        }
    }
    CloseHandle(server);
}

}  // namespace
