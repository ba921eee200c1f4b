#pragma once
// A Standard MIDI File read into the short messages it sends, each with the
// time from the start of the tune at which it is due: what a MIDI output
// plays without knowing anything of the file.

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

// The bytes are no MIDI file the player can read; the text says why, in the
// form "its track 2 is cut short".
class EMidiFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TMidiMessage {
    std::int64_t Microseconds;  // from the start of the tune
    // As the MIDI output takes it: status in the low byte, then the data bytes.
    std::uint32_t Message;

    bool operator==(const TMidiMessage&) const = default;
};

struct TMidiSequence {
    // In the order they are sent; times never decrease.
    std::vector<TMidiMessage> Messages;
    // Where the tune ends: its last end of track, which may come after the
    // last message.
    std::int64_t DurationMicroseconds = 0;
};

// Reads a whole file (format 0, 1 or 2; the tracks of all three sound
// together, as FluidSynth plays them), at most kMaxTuneBytes. Channel
// messages become short messages; tempo changes set the times; system
// exclusive and other meta events are skipped. Throws EMidiFileError for
// anything malformed, never reading outside Bytes.
TMidiSequence ReadMidiSequence(std::string_view Bytes);
