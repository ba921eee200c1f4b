/*
 * Proves the cutter by what a synthesizer plays: a small tune is built as MIDI bytes in memory,
 * the font is cut for the presets and keys it strikes, and FluidSynth renders the tune with the
 * cut font and with the whole one. Tune makes the bytes, CutFor takes them through
 * ReadMidiSequence, PresetsPlayed and CutSoundFont to a file, and Render gives back the presets
 * found and the samples heard. The table of tunes covers the rules by which a channel finds its
 * preset. Damaged fonts go straight to CutSoundFont, which must throw.
 */
#include "SoundFontCut.h"

#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Smf.h"
#include "support/TestSupport.h"

namespace {

const char* const kFullFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

using Preset = std::pair<int, int>;  // bank, program

std::string Tune(const std::function<void(smf::Track&)>& body) {
    smf::Track track;
    track.Tempo(500000);
    body(track);
    track.Wait(track.Ppq());
    return track.Bytes();
}

// Notes struck one after another on a channel, a quarter each.
void Strike(smf::Track& t, int channel, std::initializer_list<int> keys, int velocity = 100) {
    for (int key : keys) {
        t.NoteOn(channel, key, velocity);
        t.Wait(t.Ppq());
        t.NoteOff(channel, key);
    }
}

// The font loaded by the real FluidSynth, with the tune rendered through its
// player as the installer plays it (sample rate, reverb).
struct Rendered {
    // Stays false when FluidSynth refuses the file; presets and samples are then empty, so tests
    // assert it before they trust silence or equality.
    bool loaded = false;
    std::set<Preset> presets;
    std::vector<float> samples;
};

Rendered Render(const std::string& fontPath, const std::string& tune) {
    // A cut font lacks the program 0 every channel starts with, and says so.
    fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    Rendered out;
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", 44100.0);
    fluid_settings_setint(settings, "synth.reverb.active", 1);
    fluid_synth_t* synth = new_fluid_synth(settings);
    // The last argument has the channels look up their presets again, now in the font just loaded.
    const int id = fluid_synth_sfload(synth, fontPath.c_str(), 1);
    if (id != FLUID_FAILED) {
        out.loaded = true;
        fluid_sfont_t* font = fluid_synth_get_sfont_by_id(synth, id);
        fluid_sfont_iteration_start(font);
        while (fluid_preset_t* p = fluid_sfont_iteration_next(font))
            out.presets.insert({fluid_preset_get_banknum(p), fluid_preset_get_num(p)});
        fluid_player_t* player = new_fluid_player(synth);
        fluid_player_add_mem(player, tune.data(), tune.size());
        fluid_player_play(player);
        float left[512], right[512];
        // Counted in frames and only run down once the player has stopped: 44100 / 512 takes 87
        // more blocks.
        int tail = 44100;  // a second after the end, for releases and reverb
        // The first bound stops a player that never finishes, after 5167 blocks, just under a
        // minute of sound.
        for (int blocks = 0; blocks < 44100 * 60 / 512 && tail > 0; ++blocks) {
            fluid_synth_write_float(synth, 512, left, 0, 1, right, 0, 1);
            for (int i = 0; i < 512; ++i) {
                // Left and right alternate, so samples holds 1024 floats for each block.
                out.samples.push_back(left[i]);
                out.samples.push_back(right[i]);
            }
            if (fluid_player_get_status(player) != FLUID_PLAYER_PLAYING) tail -= 512;
        }
        // The player drives the synth and the synth was made from the settings, so they go in the
        // reverse order of their making.
        fluid_player_stop(player);
        delete_fluid_player(player);
    }
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return out;
}

// No samples at all give 0, the same as silence.
float Peak(const std::vector<float>& s) {
    float peak = 0;
    for (float v : s) peak = std::max(peak, std::abs(v));
    return peak;
}

// Renderings of different length can't match, and infinity fails whatever bound the caller sets.
// Two empty ones give 0.
float LargestDifference(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return INFINITY;
    float most = 0;
    for (std::size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(a[i] - b[i]));
    return most;
}

// Loads the whole font once per test and gives each test its own folder for cut fonts. Where the
// system has no such font the skip in SetUp keeps the test body from running.
class SoundFontCut : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kFullFont)) GTEST_SKIP() << kFullFont << " is missing (timgm6mb-soundfont)";
        full_ = testsupport::ReadFile(kFullFont);
    }
    // The font cut for tune, written to a file.
    std::string CutFor(const std::string& tune, const std::string& name) {
        const std::string path = dir_.file(name);
        // The whole font is needed twice: PresetsPlayed looks up which presets exist, to fall back
        // as the synthesizer does, and CutSoundFont copies from it.
        testsupport::WriteFile(path, CutSoundFont(full_, PresetsPlayed(ReadMidiSequence(tune), full_)));
        return path;
    }
    std::string full_;
    testsupport::TempDir dir_;
};

struct TuneCase {
    const char* name;
    std::function<void(smf::Track&)> body;
    std::set<Preset> presets;  // what the cut font holds
};

// Each tune tries one way of choosing a preset; the set after it is what the cut font must hold,
// no more and no less.
const TuneCase kTunes[] = {
    {"melodic channels and the drum channel",
     [](smf::Track& t) {
         t.Program(0, 81);
         t.Program(1, 38);
         t.Program(2, 89);
         Strike(t, 0, {69, 72, 76});
         Strike(t, 1, {33, 45});
         Strike(t, 2, {57, 60});
         Strike(t, 9, {36, 38, 42, 49});
     },
     {{0, 81}, {0, 38}, {0, 89}, {128, 0}}},
    {"a channel with no program change plays program 0",
     [](smf::Track& t) { Strike(t, 3, {60, 64}); },
     {{0, 0}}},
    {"a bank the font lacks falls back to bank 0",
     [](smf::Track& t) {
         // Controller 0 is the bank select: the tune asks for bank 5, program 19, and gets bank 0,
         // program 19.
         t.Control(0, 0, 5);
         t.Program(0, 19);
         Strike(t, 0, {60});
     },
     {{0, 19}}},
    {"drum kits: one the font has, then one it lacks (kit 0 plays)",
     [](smf::Track& t) {
         t.Program(9, 25);
         Strike(t, 9, {36});
         t.Program(9, 99);
         Strike(t, 9, {38});
     },
     {{128, 25}, {128, 0}}},
    {"presets chosen but never struck are left out",
     [](smf::Track& t) {
         t.Program(1, 40);
         t.Program(2, 60);
         t.NoteOn(2, 60, 0);  // velocity 0: a note-off
         t.Program(0, 10);
         t.Control(0, 0, 1);  // bank select waits for a program change
         Strike(t, 0, {72});
     },
     {{0, 10}}},
};

TEST_F(SoundFontCut, HoldsOnlyThePresetsTheTunePlaysAndSoundsTheSame) {
    const std::string fullPath = kFullFont;
    for (const auto& c : kTunes) {
        SCOPED_TRACE(c.name);
        const std::string tune = Tune(c.body);
        const std::string cutPath = CutFor(tune, "cut.sf2");
        const Rendered cut = Render(cutPath, tune);
        ASSERT_TRUE(cut.loaded) << "FluidSynth refused the cut font";
        EXPECT_EQ(cut.presets, c.presets) << "the cut font holds other presets than the tune plays";
        // Sharing the right presets is not enough: a cut that carried all the sample data along
        // would pass the other checks.
        EXPECT_LT(std::filesystem::file_size(cutPath), full_.size() / 4);
        const Rendered whole = Render(fullPath, tune);
        ASSERT_TRUE(whole.loaded);
        // Two silent renderings would compare as equal, so the whole font must be heard first.
        EXPECT_GT(Peak(whole.samples), 0.01f) << "the tune is silent even with the whole font";
        EXPECT_LE(LargestDifference(cut.samples, whole.samples), 1e-6f)
            << "the tune sounds different with the cut font";
    }
}

// Zones of keys the tune never strikes go: another drum of the same kit is
// silent in the cut font (what is left is the reverb's rounding), the tune's
// own drum is not.
TEST_F(SoundFontCut, KeepsOnlyTheKeysStruck) {
    const std::string cutPath = CutFor(Tune([](smf::Track& t) { Strike(t, 9, {36}); }), "kick.sf2");
    // The kick drum sounding shows that the silence of key 56 below comes from the cut and not
    // from a font that plays nothing.
    EXPECT_GT(Peak(Render(cutPath, Tune([](smf::Track& t) { Strike(t, 9, {36}); })).samples), 0.01f);
    const Rendered other = Render(cutPath, Tune([](smf::Track& t) { Strike(t, 9, {56}); }));
    ASSERT_TRUE(other.loaded);
    EXPECT_LT(Peak(other.samples), 1e-4f) << "the cowbell still sounds in a font cut for the kick drum";
    // The whole font does have a sound on key 56, so its absence above means that its zone was
    // dropped.
    EXPECT_GT(Peak(Render(kFullFont, Tune([](smf::Track& t) { Strike(t, 9, {56}); })).samples), 0.01f);
}

TEST_F(SoundFontCut, RefusesWhatIsNoSoundFont) {
    const std::vector<TPresetKeys> keep = {{0, 0, std::bitset<128>().set(60)}};
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"a WAVE file", std::string("RIFF\x04\0\0\0WAVE", 12)},
        {"cut short in its sample data", full_.substr(0, 4096)},
        {"its presets' zones cut off", full_.substr(0, full_.size() - 30000)},
    };
    // The first two fail on the 12-byte header and its form type. The two shortened fonts still
    // state their old sizes, so a list runs past the bytes that are there and ReadFont throws.
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_THROW(CutSoundFont(bytes, keep), ESoundFontError);
    }
}

}  // namespace
