#include "media/MidiSequence.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "media/MediaErrors.h"

namespace {

// 120 beats a minute until the file says otherwise.
constexpr std::uint32_t kDefaultTempo = 500000;

struct TimedEvent {
    enum class Kind : std::uint8_t { Message, Tempo, End };
    std::uint64_t tick;
    Kind kind;
    std::uint32_t value;  // the short message, or microseconds per quarter note
};

std::uint32_t Be32(std::string_view b, std::size_t at) {
    return std::uint32_t(std::uint8_t(b[at])) << 24 | std::uint32_t(std::uint8_t(b[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 8 | std::uint8_t(b[at + 3]);
}

std::uint16_t Be16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(std::uint8_t(b[at]) << 8 | std::uint8_t(b[at + 1]));
}

[[noreturn]] void Fail(const std::string& why) { throw EMidiFileError(why); }

[[noreturn]] void FailTrack(int number, const std::string& why) {
    Fail("its track " + std::to_string(number) + " " + why);
}

// Appends the events of one track chunk with their ticks from the start.
// One track chunk's events, read with the track's number for the errors.
class TrackReader {
public:
    TrackReader(std::string_view data, int number, std::vector<TimedEvent>& out)
        : data_(data), number_(number), out_(out) {}

    void Read() {
        while (pos_ < data_.size()) {
            tick_ += Number7();
            std::uint8_t status = Byte();
            if (!(status & 0x80)) {
                // Running status: the byte read is the first data byte.
                if (!running_) Fail("has a data byte where a status byte is due");
                status = running_;
                --pos_;
            }
            if (status < 0xF0) {
                running_ = status;
                ChannelMessage(status);
                continue;
            }
            running_ = 0;
            if (status == 0xF0 || status == 0xF7) {
                Skip(Number7());  // system exclusive goes to no General MIDI output
            } else if (status != 0xFF) {
                Fail("holds a system message that has no place in a file");
            } else if (!MetaEvent()) {
                break;  // end of track; what follows is not read
            }
        }
        // A track without its end-of-track event ends with its chunk.
        out_.push_back({tick_, TimedEvent::Kind::End, 0});
    }

private:
    [[noreturn]] void Fail(const std::string& what) const { FailTrack(number_, what); }

    std::uint8_t Byte() {
        if (pos_ >= data_.size()) Fail("is cut short");
        return static_cast<std::uint8_t>(data_[pos_++]);
    }

    std::uint32_t Number7() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t b = Byte();
            value = value << 7 | (b & 0x7Fu);
            if (!(b & 0x80)) return value;
        }
        Fail("holds a number longer than four bytes");
    }

    void Skip(std::uint32_t length) {
        if (length > data_.size() - pos_) Fail("is cut short");
        pos_ += length;
    }

    void ChannelMessage(std::uint8_t status) {
        const int count = (status & 0xE0) == 0xC0 ? 1 : 2;  // program change and channel pressure take one
        std::uint32_t message = status;
        for (int i = 1; i <= count; ++i) {
            const std::uint8_t d = Byte();
            if (d & 0x80) Fail("has a status byte where a data byte is due");
            message |= std::uint32_t(d) << (8 * i);
        }
        out_.push_back({tick_, TimedEvent::Kind::Message, message});
    }

    // A meta event: a tempo change is kept, the rest skipped; false at the
    // end of the track.
    bool MetaEvent() {
        const std::uint8_t type = Byte();
        const std::uint32_t length = Number7();
        if (length > data_.size() - pos_) Fail("is cut short");
        if (type == 0x51) {
            if (length != 3) Fail("has a tempo change that is not three bytes long");
            const std::uint32_t tempo = std::uint32_t(std::uint8_t(data_[pos_])) << 16 |
                                        std::uint32_t(std::uint8_t(data_[pos_ + 1])) << 8 |
                                        std::uint8_t(data_[pos_ + 2]);
            out_.push_back({tick_, TimedEvent::Kind::Tempo, tempo});
        }
        pos_ += length;
        return type != 0x2F;
    }

    std::string_view data_;
    int number_;
    std::vector<TimedEvent>& out_;
    std::size_t pos_ = 0;
    std::uint64_t tick_ = 0;
    std::uint8_t running_ = 0;
};

void ReadTrack(std::string_view data, int number, std::vector<TimedEvent>& out) {
    TrackReader(data, number, out).Read();
}

}  // namespace

TMidiSequence ReadMidiSequence(std::string_view Bytes) {
    static_assert(kMaxTuneBytes % 1000000 == 0);
    if (Bytes.size() > kMaxTuneBytes) Fail("it is larger than " + std::to_string(kMaxTuneBytes / 1000000) + " MB");
    if (Bytes.size() < 8 || Bytes.substr(0, 4) != "MThd") Fail("it is not a MIDI file");
    const std::uint32_t headerLength = Be32(Bytes, 4);
    if (headerLength < 6) Fail("its header is too short");
    if (headerLength > Bytes.size() - 8) Fail("its header is cut short");
    const std::uint16_t format = Be16(Bytes, 8);
    const std::uint16_t tracks = Be16(Bytes, 10);
    const std::uint16_t division = Be16(Bytes, 12);
    if (format > 2) Fail("it is of a MIDI file format that does not exist (" + std::to_string(format) + ")");
    if (tracks == 0) Fail("it holds no track");

    // Ticks count parts of a quarter note, whose length the tempo sets, or
    // (SMPTE time) parts of a video frame, whatever the tempo says.
    double microsecondsPerTick = 0;
    int ticksPerQuarter = 0;
    if (division & 0x8000) {
        const int frames = -static_cast<std::int8_t>(division >> 8);
        const int ticksPerFrame = division & 0xFF;
        if ((frames != 24 && frames != 25 && frames != 29 && frames != 30) || ticksPerFrame == 0)
            Fail("its time division is not valid");
        const double framesPerSecond = frames == 29 ? 30000.0 / 1001.0 : frames;
        microsecondsPerTick = 1e6 / (framesPerSecond * ticksPerFrame);
    } else {
        if (division == 0) Fail("its time division is zero");
        ticksPerQuarter = division;
        microsecondsPerTick = double(kDefaultTempo) / ticksPerQuarter;
    }

    std::vector<TimedEvent> events;
    std::size_t pos = 8 + std::size_t(headerLength);
    int found = 0;
    while (found < tracks && pos < Bytes.size()) {
        if (Bytes.size() - pos < 8) Fail("it ends within the heading of a chunk");
        const std::string_view type = Bytes.substr(pos, 4);
        const std::uint32_t length = Be32(Bytes, pos + 4);
        pos += 8;
        const bool track = type == "MTrk";
        if (length > Bytes.size() - pos) {
            if (track) FailTrack(found + 1, "is cut short");
            Fail("it is cut short");
        }
        // Chunks of other types are for other readers.
        if (track) ReadTrack(Bytes.substr(pos, length), ++found, events);
        pos += length;
    }
    if (found < tracks)
        Fail("it holds " + std::to_string(found) + " of the " + std::to_string(tracks) +
             " tracks its header announces");

    // The tracks play together: merged by tick, the earlier track first.
    std::stable_sort(events.begin(), events.end(),
                     [](const TimedEvent& a, const TimedEvent& b) { return a.tick < b.tick; });
    TMidiSequence sequence;
    double segmentStart = 0;  // microseconds at segmentTick, where the tempo last changed
    std::uint64_t segmentTick = 0;
    for (const TimedEvent& e : events) {
        const double at = segmentStart + double(e.tick - segmentTick) * microsecondsPerTick;
        const auto microseconds = static_cast<std::int64_t>(std::llround(at));
        switch (e.kind) {
            case TimedEvent::Kind::Message:
                sequence.Messages.push_back({microseconds, e.value});
                break;
            case TimedEvent::Kind::Tempo:
                if (ticksPerQuarter) {
                    segmentStart = at;
                    segmentTick = e.tick;
                    microsecondsPerTick = double(e.value) / ticksPerQuarter;
                }
                break;
            case TimedEvent::Kind::End:
                sequence.DurationMicroseconds = std::max(sequence.DurationMicroseconds, microseconds);
                break;
        }
    }
    return sequence;
}
