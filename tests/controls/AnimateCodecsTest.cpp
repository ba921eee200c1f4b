// The codecs of release clips, each in a clip the ffmpeg command makes, opened
// by the closing window's player. Run against Debian's FFmpeg by the suite and
// once more against our lean build, the one the release folder ships (ctest
// sets INSTALLER_TEST_LEAN_FFMPEG and puts that build first in the library
// path): there a clip in a codec the lean build leaves out gets the error any
// clip that cannot be played gets.

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QImage>
#include <cstdlib>
#include <string>

#include "controls/Animate.h"
#include "FrameFixture.h"
#include "support/TestSupport.h"

using framefixture::kFFmpeg;
using framefixture::MeanDifference;
using framefixture::ReferenceFrame;
using testsupport::TempDir;

namespace {

bool LeanFFmpeg() { return std::getenv("INSTALLER_TEST_LEAN_FFMPEG") != nullptr; }

// The ffmpeg command's test pattern, 80x48, five frames at 10 per second,
// with its own options for the video (and the sound that rides with it).
std::string MakeClip(const TempDir& dir, const std::string& name, const std::string& codec) {
    const std::string path = dir.file(name);
    const std::string cmd =
        kFFmpeg + "-f lavfi -i testsrc=size=80x48:rate=10 "
        "-f lavfi -i sine=frequency=440:sample_rate=22050 -frames:v 5 -shortest " +
        codec + " '" + path + "'";
    EXPECT_EQ(testsupport::Run(cmd), 0) << cmd;
    return path;
}

}  // namespace

TEST(AnimateCodecs, TheLibraryUnderTestIsTheOneAsked) {
    const std::string configuration = avcodec_configuration();
    EXPECT_EQ(configuration.find("--disable-everything") != std::string::npos, LeanFFmpeg())
        << "FFmpeg's configuration: " << configuration;
}

TEST(AnimateCodecs, EachCodecOfReleaseClipsShowsItsFirstFrame) {
    TempDir dir;
    TAnimate animate;
    struct Case {
        const char* name;
        const char* options;  // video, then sound
    };
    const Case cases[] = {
        {"uncompressed", "-c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le"},
        {"uncompressed, 8 bits", "-c:v rawvideo -pix_fmt pal8 -c:a pcm_u8"},
        {"Microsoft Video 1", "-c:v msvideo1 -c:a adpcm_ms"},
        {"Cinepak", "-c:v cinepak -c:a adpcm_ima_wav"},
        {"Motion JPEG", "-c:v mjpeg -c:a pcm_s16le"},
        {"Huffyuv", "-c:v huffyuv -c:a pcm_s16le"},
        {"Huffyuv, FFmpeg's variant", "-c:v ffvhuff -an"},
        {"MPEG-4 part 2 as XviD", "-c:v mpeg4 -vtag XVID -c:a libmp3lame"},
        {"MPEG-4 part 2 as DivX", "-c:v mpeg4 -vtag DIVX -c:a libmp3lame"},
        {"MS-MPEG-4 v2", "-c:v msmpeg4v2 -c:a pcm_s16le"},
        {"MS-MPEG-4 v3 (DivX 3)", "-c:v msmpeg4 -c:a libmp3lame"},
        {"H.264", "-c:v libx264 -pix_fmt yuv420p -c:a libmp3lame"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string clip = MakeClip(dir, "clip" + std::to_string(++n) + ".avi", c.options);
        try {
            animate.SetFileName(clip);
        } catch (const EAnimateError& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        EXPECT_EQ(animate.Frame().size(), QSize(80, 48));
        EXPECT_EQ(animate.FrameIndex(), 0);
        EXPECT_LT(MeanDifference(animate.Frame(), ReferenceFrame(dir, clip)), 6.0)
            << "the picture the ffmpeg command decodes";
    }
}

// Codecs the ffmpeg command cannot write: their decoders are there.
TEST(AnimateCodecs, DecodersOfCodecsNoCommandWritesAreThere) {
    for (const AVCodecID id : {AV_CODEC_ID_MSRLE, AV_CODEC_ID_INDEO3, AV_CODEC_ID_INDEO4, AV_CODEC_ID_INDEO5,
                               AV_CODEC_ID_MSMPEG4V1, AV_CODEC_ID_MP3})
        EXPECT_NE(avcodec_find_decoder(id), nullptr) << avcodec_get_name(id);
}

TEST(AnimateCodecs, ACodecLeftOutGetsTheErrorOfAClipThatCannotBePlayed) {
    TempDir dir;
    TAnimate animate;
    for (const char* codec : {"-c:v ffv1 -an", "-c:v mpeg2video -an", "-c:v flv -an"}) {
        SCOPED_TRACE(codec);
        const std::string clip = MakeClip(dir, "left-out.avi", codec);
        if (!LeanFFmpeg()) {
            EXPECT_NO_THROW(animate.SetFileName(clip)) << "Debian's FFmpeg decodes it";
            continue;
        }
        try {
            animate.SetFileName(clip);
            ADD_FAILURE() << "opened";
        } catch (const EAnimateError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot play the clip " + clip + ": it holds no video that can be decoded");
        }
        EXPECT_TRUE(animate.Frame().isNull());
        EXPECT_FALSE(animate.Active());
    }
}
