/*
 * Plays a short MIDI tune into an output that keeps its samples in memory, so the sound can be
 * measured without a sound device. SetUp writes the tune and gives the output to the player,
 * keeping a raw pointer to it; the playing tests then call Open, Play and Render in that order and
 * examine Samples. The remaining tests cover which SoundFont is chosen and what Open reports when
 * the tune, the font or the output cannot be used.
 */
#include "controls/MediaPlayer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "MidiFixture.h"
#include "support/TestSupport.h"

using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Root mean square of the samples from from up to, but not including, to, as a measure of
// loudness: 0.5 and -0.5 give 0.5, silence gives 0. An empty range gives 0 instead of dividing by
// zero.
double Rms(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to && i < samples.size(); ++i) sum += double(samples[i]) * samples[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

class MediaPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        tune = dir.file("chords.mid");
        WriteFile(tune, ChordsMidi());
        auto out = std::make_unique<TMemoryAudioOutput>();
        // Taken before the move, which leaves out empty. The player owns the output, so this
        // pointer is good only while the player keeps it.
        memory = out.get();
        player.SetOutput(std::move(out));
        player.FileName = tune;
    }

    // Declared first and so destroyed last: the folder with the tune outlives the player.
    TempDir dir;
    std::string tune;
    TMediaPlayer player;
    TMemoryAudioOutput* memory = nullptr;
};

TEST_F(MediaPlayerTest, RendersTheTuneThroughTheSynthesizerWithTheSystemSoundFont) {
    player.Open();
    EXPECT_EQ(player.SoundFont(), "/usr/share/sounds/sf2/TimGM6mb.sf2")
        << "without a SoundFont beside the executable the system's General MIDI one is used";
    player.Play();
    EXPECT_TRUE(player.Playing());
    memory->Render(1.0);
    // One second of stereo: 44100 frames of two samples each, 88200 in all.
    ASSERT_EQ(memory->Samples.size(), 2u * 44100u);
    EXPECT_GT(Rms(memory->Samples, 0, memory->Samples.size()), 0.01) << "the rendered tune is silent";

    // Four beats at 120 per minute: two seconds, then the synthesizer lets
    // the last notes die away; the tune does not start over.
    memory->Render(8.0);
    EXPECT_FALSE(player.Playing()) << "the tune plays once, to its end";
    const std::size_t end = memory->Samples.size();
    // Nine seconds have been rendered by now; 2 * 44100 samples back from the end is the last of
    // them.
    EXPECT_LT(Rms(memory->Samples, end - 2 * 44100, end), 1e-4) << "silence after the end";
}

TEST_F(MediaPlayerTest, OpeningAgainStartsTheTuneFromItsBeginning) {
    player.Open();
    player.Play();
    memory->Render(0.5);
    // A copy, since Samples changes with the rendering that follows.
    const std::vector<float> first = memory->Samples;
    memory->Render(0.5);  // the tune moves on

    player.Open();
    player.Play();
    memory->Render(0.5);
    // Whole vectors are compared, so Samples must hold just the half second rendered since the
    // reopening, 44100 values.
    EXPECT_EQ(memory->Samples, first) << "a reopened tune must sound as it did from the start";
}

TEST_F(MediaPlayerTest, AFileThatIsNotATuneOrAMissingSoundFontOrOutputGivesAClearError) {
    const std::string notMidi = dir.file("notes.txt");
    WriteFile(notMidi, "These are not the notes you are looking for.\n");
    const std::string emptySf = dir.file("empty.sf2");
    WriteFile(emptySf, "");
    const std::string pipe = dir.file("pipe.mid");
    // Opening a pipe for reading normally blocks until somebody opens it for writing, so Open has
    // to look at the file type first.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    const std::string zero = dir.file("zero.mid");
    std::filesystem::create_symlink("/dev/zero", zero);
    // A real tune with room to spare after it: only the size is wrong.
    const std::string huge = dir.file("huge.mid");
    WriteFile(huge, ChordsMidi());
    // Growing the file fills it with zero bytes, to one byte past the limit.
    std::filesystem::resize_file(huge, kMaxTuneBytes + 1);

    struct Case {
        const char* name;
        std::string fileName;
        std::vector<std::string> soundFonts;
        bool deviceOutput;
        const char* expected;
    };
    const Case cases[] = {
        {"missing tune", dir.file("gone.mid"), {}, false, "is missing, unreadable or not a MIDI file"},
        {"not a tune", notMidi, {}, false, "is missing, unreadable or not a MIDI file"},
        {"a pipe nobody writes", pipe, {}, false, "cannot be played: it is not a regular file."},
        {"/dev/zero behind a symbolic link", zero, {}, false, "cannot be played: it is not a regular file."},
        {"over the size limit", huge, {}, false, "cannot be played: it is larger than 2 MB."},
        {"no SoundFont", tune, {dir.file("none.sf2"), emptySf}, false, "No General MIDI SoundFont"},
        {"no audio output", tune, {}, true, "No sound output is available here"},
    };
    // A pipe without a writer can block and /dev/zero never ends, so a mistake in these cases
    // would hang rather than fail.
    const testsupport::Watchdog watchdog("opening tunes that cannot be played");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMediaPlayer p;
        // The device case names a device that does not exist, so that it fails on machines with
        // sound too.
        if (!c.deviceOutput)
            p.SetOutput(std::make_unique<TMemoryAudioOutput>());
        else
            p.SetOutput(std::make_unique<TDeviceAudioOutput>(std::vector<std::string>{"alsa"}, "vexn_no_such_device"));
        p.FileName = c.fileName;
        p.SoundFonts = c.soundFonts;
        try {
            p.Open();
            // Reached only when Open throws nothing; an exception of another type is not caught
            // below and fails the test.
            ADD_FAILURE() << "Open succeeded";
        } catch (const EMediaPlayerError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
            // When the tune itself is at fault the message must name it. The last two cases use
            // the good tune and fail for other reasons.
            if (c.fileName != tune) {
                EXPECT_NE(std::string(e.what()).find("The tune " + c.fileName), std::string::npos) << e.what();
            }
        }
        EXPECT_FALSE(p.IsOpen());
        // A failed Open must leave the player closed, and Play must then throw rather than do
        // nothing.
        EXPECT_THROW(p.Play(), EMediaPlayerError);
    }
}

TEST_F(MediaPlayerTest, ASoundFontBesideTheExecutableComesBeforeTheSystems) {
    // dir stands for the executable's folder; the release brings its own font.
    const std::string system = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    // The capital extension checks that the search does not depend on the case of the letters.
    const std::string own = dir.file("Release.SF2");
    // A link gives a font that really loads without copying it.
    std::filesystem::create_symlink(system, own);
    WriteFile(dir.file("readme.txt"), "not a SoundFont");

    const std::vector<std::string> fonts = TMediaPlayer::DefaultSoundFonts(dir.str());
    ASSERT_FALSE(fonts.empty());
    EXPECT_EQ(fonts.front(), own);
    EXPECT_NE(std::find(fonts.begin(), fonts.end(), system), fonts.end()) << "the system's stays the fallback";
    EXPECT_EQ(std::find(fonts.begin(), fonts.end(), dir.file("readme.txt")), fonts.end());

    player.SoundFonts = fonts;
    player.Open();
    // The path is reported as it was listed, not as the target of the link.
    EXPECT_EQ(player.SoundFont(), own);
}

TEST_F(MediaPlayerTest, AnUnusableSoundFontIsPassedOverForTheNext) {
    const std::string broken = dir.file("broken.sf2");
    WriteFile(broken, "RIFF, but not a SoundFont");
    // Two kinds of failure come in a row, a file that is absent and one that is present but
    // malformed, before the font that works.
    player.SoundFonts = {dir.file("missing.sf2"), broken, "/usr/share/sounds/sf2/TimGM6mb.sf2"};
    player.Open();
    EXPECT_EQ(player.SoundFont(), "/usr/share/sounds/sf2/TimGM6mb.sf2");
}

}  // namespace
