/*
 * Drives TAnimate through clips that the ffmpeg command makes on the spot: opening, stepping by
 * hand, playing on the timer, and refusing files that are no playable clip or that pass the
 * limits. The fixture gives each test a fresh temporary folder and a fresh control. A clip is
 * written first and handed to SetFileName, then the control is read back through its frame, frame
 * index, loop count and active state. A refusal has to arrive as EAnimateError and leave no
 * picture behind, even where a good clip was open before.
 */
#include "controls/Animate.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "ClipFixture.h"
#include "FrameFixture.h"
#include "support/TestSupport.h"

using framefixture::MeanDifference;
using framefixture::ReferenceFrame;
using testsupport::TempDir;

namespace {

// A clip of the ffmpeg command's test pattern: Frames frames at 10 per second.
std::string MakeClip(const TempDir& dir, const std::string& name, int frames, const std::string& codec = "-c:v mpeg4") {
    const std::string path = dir.file(name);
    const std::string cmd = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=10 -frames:v " +
                            std::to_string(frames) + " " + codec + " '" + path + "'";
    // EXPECT and not ASSERT, because a fatal gtest assertion cannot stand in a function that
    // returns a value. When ffmpeg fails, the failure is recorded, the path is still returned and
    // the test goes on to open it.
    EXPECT_EQ(testsupport::Run(cmd), 0) << cmd;
    return path;
}

}  // namespace

class Animate : public ::testing::Test {
protected:
    TempDir dir;
    // Declared after dir, so it is destroyed first, while the folder its clip lies in still
    // exists.
    TAnimate animate;
};

TEST_F(Animate, OpeningTheClipShowsItsFirstFrame) {
    int n = 0;
    for (const char* codec : {"-c:v mpeg4", "-c:v mjpeg", "-c:v rawvideo -pix_fmt bgr24", "-c:v msvideo1"}) {
        // The counter gives each codec its own file. With one shared name, ffmpeg's -y would
        // overwrite the clip the control opened in the round before.
        const std::string clip = MakeClip(dir, "clip" + std::to_string(++n) + ".avi", 5, codec);
        animate.SetFileName(clip);
        EXPECT_EQ(animate.FileName(), clip);
        // Fatal, since the size and the comparison below mean nothing without a picture.
        ASSERT_FALSE(animate.Frame().isNull()) << codec;
        EXPECT_EQ(animate.Frame().size(), QSize(64, 48)) << codec;
        EXPECT_EQ(animate.FrameIndex(), 0);
        EXPECT_FALSE(animate.Active()) << "opening does not play";
        EXPECT_DOUBLE_EQ(animate.FrameRate(), 10.0);
        // A tolerance instead of equality: some of these codecs are lossy, and two decoding paths
        // may round colours differently.
        EXPECT_LT(MeanDifference(animate.Frame(), ReferenceFrame(dir, clip)), 6.0)
            << "the picture the ffmpeg command decodes, " << codec;
    }
}

TEST_F(Animate, PlayingRepeatsTheClip) {
    animate.SetFileName(MakeClip(dir, "clip.avi", 4));
    const QImage first = animate.Frame();
    // Opening has already shown frame 0, so three steps reach index 3, the last of four frames.
    // The fourth step, after the loop, is the one that wraps to 0 and counts a loop.
    for (int i = 1; i < 4; ++i) {
        animate.Step();
        EXPECT_EQ(animate.FrameIndex(), i);
    }
    EXPECT_NE(animate.Frame(), first) << "the pattern moves from frame to frame";
    animate.Step();
    EXPECT_EQ(animate.FrameIndex(), 0) << "after the last frame the clip starts again";
    EXPECT_EQ(animate.Loops(), 1);
    EXPECT_EQ(animate.Frame(), first);

    // On the timer: 10 frames a second, so within a few seconds it has gone round.
    animate.SetActive(true);
    EXPECT_TRUE(animate.Active());
    // qWaitFor runs the event loop while it waits; a plain sleep would deliver no timer events and
    // the clip would stand still.
    EXPECT_TRUE(QTest::qWaitFor([&] { return animate.Loops() >= 1; }, 5000)) << "Active repeats without end";
    EXPECT_TRUE(animate.Active());
    animate.SetActive(false);
    EXPECT_FALSE(animate.Active());
}

TEST_F(Animate, ARepetitionCountStopsOnTheLastFrame) {
    animate.SetFileName(MakeClip(dir, "clip.avi", 3));
    animate.Repetitions = 2;
    animate.SetActive(true);
    // Two passes of three frames at 10 per second take well under a second, so the 5 seconds are
    // only a ceiling for a slow machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !animate.Active(); }, 5000));
    EXPECT_EQ(animate.Loops(), 2);
    // The last pass counts as a loop although no wrap follows it: the clip rests on index 2 and
    // does not jump back to 0.
    EXPECT_EQ(animate.FrameIndex(), 2);
}

TEST_F(Animate, AClipThatCannotBePlayedThrowsAndLeavesTheControlEmpty) {
    testsupport::WriteFile(dir.file("riff.avi"), "RIFF");
    testsupport::WriteFile(dir.file("text.avi"), "This is no clip at all, just some words in a file.\n");
    ASSERT_EQ(testsupport::Run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=duration=0.5 '" +
                               dir.file("sound.avi") + "'"),
              0);
    // A plain open of a pipe for reading blocks until a writer comes, and none does here. The
    // file's kind has to be found out without such a wait.
    ASSERT_EQ(mkfifo(dir.file("pipe.avi").c_str(), 0644), 0);
    std::filesystem::create_symlink("/dev/zero", dir.file("zero.avi"));
    // A list FFmpeg would follow to the pipe beside it: the clip is one file.
    testsupport::WriteFile(dir.file("list.avi"), "ffconcat version 1.0\nfile pipe.avi\n");
    const std::string good = MakeClip(dir, "good.avi", 2);
    struct Case {
        const char* name;
        const char* says;
    };
    const testsupport::Watchdog watchdog("opening clips that cannot be played");
    for (const Case c : {Case{"riff.avi", ""}, Case{"text.avi", ""}, Case{"sound.avi", ""},
                         Case{"missing.avi", ": it does not exist"}, Case{"pipe.avi", ": it is not a regular file"},
                         Case{"zero.avi", ": it is not a regular file"}, Case{"list.avi", ""}}) {
        SCOPED_TRACE(c.name);
        // Each case starts with a good clip playing, so the empty frame and the stopped state
        // below show that the failed open cleared them.
        animate.SetFileName(good);
        animate.SetActive(true);
        try {
            animate.SetFileName(dir.file(c.name));
            ADD_FAILURE() << "opened";
        } catch (const EAnimateError& e) {
            // Position 0 makes this a test of how the message begins. Where says is empty, only
            // the clip's name is required and the reason stays open.
            EXPECT_EQ(std::string(e.what()).find("Cannot play the clip " + dir.file(c.name) + c.says), 0u)
                << "the error names the clip and why: " << e.what();
        }
        EXPECT_TRUE(animate.Frame().isNull());
        EXPECT_FALSE(animate.Active());
        animate.SetActive(true);
        EXPECT_FALSE(animate.Active()) << "nothing to play";
    }
}

// A clip whose size or length would cost gigabytes or hours is refused by its
// headers with the clip's error, before a frame of it is decoded.
TEST_F(Animate, AClipPastTheLimitsIsRefusedByItsHeaders) {
    struct Case {
        const char* what;
        std::uint32_t width, height, frames;  // frames 0: the 3 it has
        std::string says;
    };
    // The cases sit close to the limits. 4096 x 3907 is 16,003,072 pixels, just over 16 million,
    // while 4096 x 3906 is 15,998,976 and passes. 4000 x 4000 is exactly 16 million and passes as
    // a picture, but 1001 of them make 16,016 million pixels, over the total; 1000 frames of 4096
    // x 3906 stay below it.
    const Case cases[] = {
        {"16000x16000", 16000, 16000, 0, "its pictures of 16000x16000 are larger than a clip's 4096 a side"},
        {"wider than 4096", 4097, 48, 0, "its pictures of 4097x48 are larger than a clip's 4096 a side"},
        {"taller than 4096", 64, 4097, 0, "its pictures of 64x4097 are larger than a clip's 4096 a side"},
        {"over 16 megapixels", 4096, 3907, 0, "its pictures of 4096x3907 are larger than a clip's 16 megapixels"},
        {"a million frames", 64, 48, 1000000, "its 1000000 frames are more than a clip's 18000"},
        {"large frames, many of them", 4000, 4000, 1001,
         "its 1001 frames of 4000x4000 are more than a clip's 16,000 megapixels in all"},
        // Taken by the limits, then found to hold less than its size: the
        // limits are no stricter than they say.
        {"4096x3906, a thousand frames", 4096, 3906, 1000, "no frame of it can be decoded"},
    };
    const std::string good = MakeClip(dir, "good.avi", 2);
    const testsupport::Watchdog watchdog("opening clips past the limits");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string clip = dir.file(std::string(c.what) + ".avi");
        ASSERT_TRUE(clipfixture::MakeClaimingClip(clip, c.width, c.height, c.frames));
        animate.SetFileName(good);
        try {
            animate.SetFileName(clip);
            ADD_FAILURE() << "opened";
        } catch (const EAnimateError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot play the clip " + clip + ": " + c.says);
        }
        EXPECT_TRUE(animate.Frame().isNull());
    }
}

// A header may claim a short clip and hold more: a pass ends at the limit.
TEST_F(Animate, APassEndsAtTheFrameLimitWhateverTheHeaderSays) {
    const std::string clip = dir.file("short-claim.avi");
    // The headers claim 3 frames and the file holds ten more than the limit, so the wrap below can
    // come neither from the claim nor from the end of the file.
    ASSERT_TRUE(clipfixture::MakeClaimingClip(clip, 64, 48, 3, kMaxClipFrames + 10));
    animate.SetFileName(clip);
    const testsupport::Watchdog watchdog("stepping through the clip", 60);
    // Frame 0 is shown by opening, so kMaxClipFrames - 1 steps end on the last frame allowed.
    for (int i = 1; i < kMaxClipFrames; ++i) animate.Step();
    ASSERT_EQ(animate.Loops(), 0) << "every frame up to the limit is shown";
    EXPECT_EQ(animate.FrameIndex(), kMaxClipFrames - 1);
    animate.Step();
    EXPECT_EQ(animate.Loops(), 1) << "the frame past the limit starts the clip again";
    EXPECT_EQ(animate.FrameIndex(), 0);
}
