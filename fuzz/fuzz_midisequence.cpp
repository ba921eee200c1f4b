// Arbitrary bytes as a MIDI file: the reader must refuse them or give
// messages a MIDI output can take, in time order, without reading outside
// the bytes, unbounded allocation or looping.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "media/MidiSequence.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TMidiSequence sequence;
    try {
        sequence = ReadMidiSequence(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const EMidiFileError&) {
        return 0;
    }
    std::int64_t last = 0;
    for (const TMidiMessage& m : sequence.Messages) {
        const std::uint32_t status = m.Message & 0xFF;
        if (status < 0x80 || status >= 0xF0 || (m.Message & 0x808000) || m.Message >> 24) std::abort();
        if (m.Microseconds < last) std::abort();
        last = m.Microseconds;
    }
    if (sequence.DurationMicroseconds < last) std::abort();
    return 0;
}
