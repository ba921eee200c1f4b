#pragma once
// A SoundFont 2 cut to what one tune plays: the presets its channels sound
// with and, inside them, the zones of the keys it strikes, with the
// instruments and samples those zones reach. The release ships the cut font
// beside setup instead of the whole General MIDI set; the tune sounds the
// same, nothing else is in it.

#include <bitset>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "media/MidiSequence.h"

// The bytes are no SoundFont 2 this cutter can read; the text says why.
class ESoundFontError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TPresetKeys {
    int Bank = 0;
    int Program = 0;
    std::bitset<128> Keys;  // the keys struck with this preset

    bool operator==(const TPresetKeys&) const = default;
};

// The presets of Font that Tune's notes sound with, found as FluidSynth
// finds them with its default settings: channel 10 plays bank 128, bank
// select is the GS kind (controller 0 names the bank, 32 is ignored, the
// drum channel ignores both), a program change takes the bank selected
// before it, and a preset the font lacks falls back to bank 0 (melodic) or
// to kit 0 (drums). Ordered by bank, then program. System exclusive
// messages are not followed (the sequence holds none).
std::vector<TPresetKeys> PresetsPlayed(const TMidiSequence& Tune, std::string_view Font);

// Font with only the presets named in Keep, and in each only its global zone
// and the zones whose key range holds one of the preset's keys; likewise for
// the instruments they reach. Samples keep their data, loops and links; the
// terminal records are kept. Throws ESoundFontError for a malformed font.
std::string CutSoundFont(std::string_view Font, const std::vector<TPresetKeys>& Keep);
