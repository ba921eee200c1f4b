/*
 * Event methods append to one growing byte string, each event prefixed by the ticks gathered in
 * delta_ since the one before, so calls must come in playing order. Wait only adds to that count;
 * writing an event spends it and resets it to zero. Bytes wraps a copy in the headers and end
 * marker, so a track can be saved and then extended.
 */
#pragma once
// A small writer of Standard MIDI Files (format 0, one track), enough for a
// short tune and for test fixtures.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace smf {

class Track {
public:
    explicit Track(int TicksPerQuarter = 480) : ppq_(TicksPerQuarter) {}

    int Ppq() const { return ppq_; }
    // The tempo goes out as three bytes, high byte first, so it must fit in 24 bits: 517241
    // becomes 07 E4 79.
    void Tempo(std::uint32_t MicrosecondsPerQuarter) {
        Meta(0x51, {static_cast<std::uint8_t>(MicrosecondsPerQuarter >> 16),
                    static_cast<std::uint8_t>(MicrosecondsPerQuarter >> 8),
                    static_cast<std::uint8_t>(MicrosecondsPerQuarter)});
    }
    // Channel is 0 to 15 and shares the status byte with the event kind; a larger one would change
    // the kind. Data bytes must stay below 128.
    void Program(int Channel, int Program) { Event(0xC0 | Channel, {static_cast<std::uint8_t>(Program)}); }
    void Control(int Channel, int Controller, int Value) {
        Event(0xB0 | Channel, {static_cast<std::uint8_t>(Controller), static_cast<std::uint8_t>(Value)});
    }
    void NoteOn(int Channel, int Key, int Velocity) {
        Event(0x90 | Channel, {static_cast<std::uint8_t>(Key), static_cast<std::uint8_t>(Velocity)});
    }
    void NoteOff(int Channel, int Key) { Event(0x80 | Channel, {static_cast<std::uint8_t>(Key), 0}); }
    // Time passes before the next event.
    void Wait(std::uint32_t Ticks) { delta_ += Ticks; }

    // The whole file.
    std::string Bytes() const {
        std::string track = data_;
        // Ticks still waiting go before the end marker, which keeps a closing silence.
        AppendDelta(track, delta_);
        // The explicit length keeps the final zero byte, which would otherwise end the literal.
        track += std::string("\xFF\x2F\x00", 3);  // end of track
        std::string out = std::string("MThd") + Be32(6) + Be16(0) + Be16(1) + Be16(static_cast<std::uint16_t>(ppq_));
        out += std::string("MTrk") + Be32(static_cast<std::uint32_t>(track.size())) + track;
        return out;
    }
    bool Save(const std::string& Path) const {
        std::ofstream out(Path, std::ios::binary);
        const std::string bytes = Bytes();
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(out);
    }

private:
    void Event(int Status, std::vector<std::uint8_t> Data) {
        AppendDelta(data_, delta_);
        delta_ = 0;
        data_ += static_cast<char>(Status);
        for (auto b : Data) data_ += static_cast<char>(b);
    }
    void Meta(int Type, std::vector<std::uint8_t> Data) {
        AppendDelta(data_, delta_);
        delta_ = 0;
        data_ += '\xFF';
        data_ += static_cast<char>(Type);
        // The length is written as a single byte, so Data must stay under 128 bytes.
        data_ += static_cast<char>(Data.size());
        for (auto b : Data) data_ += static_cast<char>(b);
    }
    // Seven bits per byte, collected lowest first and emitted in reverse, with the top bit set on
    // all but the last: 480 becomes 83 60. Five bytes hold any 32-bit value.
    static void AppendDelta(std::string& out, std::uint32_t value) {
        char bytes[5];
        int n = 0;
        bytes[n++] = static_cast<char>(value & 0x7F);
        while (value >>= 7) bytes[n++] = static_cast<char>((value & 0x7F) | 0x80);
        while (n) out += bytes[--n];
    }
    static std::string Be32(std::uint32_t v) {
        return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                static_cast<char>(v)};
    }
    static std::string Be16(std::uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }

    int ppq_;
    std::uint32_t delta_ = 0;
    std::string data_;
};

}  // namespace smf
