/*
 * Sends a tune's messages to a port as they fall due, on a worker thread that Play starts and Stop
 * ends. The worker leaves the place reached in next_ and played_, which are read only once it is
 * joined or has cleared playing_. Track notes which keys sound, so that Stop can release them.
 */
#include "media/MidiSequencer.h"

#include <utility>

using Clock = std::chrono::steady_clock;

void TMidiRecorder::Send(std::uint32_t Message) {
    const auto since = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start_);
    const std::lock_guard lock(mutex_);
    messages_.push_back({since.count(), Message});
}

std::vector<TMidiMessage> TMidiRecorder::Messages() const {
    const std::lock_guard lock(mutex_);
    return messages_;
}

void TMidiRecorder::Clear() {
    const std::lock_guard lock(mutex_);
    messages_.clear();
    start_ = Clock::now();
}

TMidiSequencer::TMidiSequencer(TMidiPort& Port, TMidiSequence Sequence) : port_(Port), sequence_(std::move(Sequence)) {}

TMidiSequencer::~TMidiSequencer() { Stop(); }

void TMidiSequencer::Play() {
    if (playing_) return;
    // Its thread is still joinable, and assigning a new one over it would terminate the program.
    if (thread_.joinable()) thread_.join();  // a tune that has ended
    const auto duration = std::chrono::microseconds(sequence_.DurationMicroseconds);
    if (next_ >= sequence_.Messages.size() && played_ >= duration) {
        next_ = 0;
        played_ = {};
    }
    stopRequested_ = false;
    playing_ = true;
    // The start is moved back by the time played: after 3 s, a message due at 3.2 s goes out 0.2 s
    // from now.
    thread_ = std::thread(&TMidiSequencer::Run, this, next_, Clock::now() - played_);
}

void TMidiSequencer::Run(std::size_t from, Clock::time_point start) {
    std::unique_lock lock(mutex_);
    // True once the time has come, at once if it is past; false when a stop is requested.
    const auto due = [&](std::int64_t microseconds) {
        return !wake_.wait_until(lock, start + std::chrono::microseconds(microseconds), [&] { return stopRequested_; });
    };
    std::size_t i = from;
    for (; i < sequence_.Messages.size(); ++i) {
        const TMidiMessage& m = sequence_.Messages[i];
        if (!due(m.Microseconds)) break;
        // Sent unlocked, so that Stop never waits on a slow device.
        lock.unlock();
        port_.Send(m.Message);
        Track(m.Message);
        lock.lock();
    }
    const bool ended = i == sequence_.Messages.size() && due(sequence_.DurationMicroseconds);
    next_ = i;
    played_ = ended ? Clock::duration(std::chrono::microseconds(sequence_.DurationMicroseconds)) : Clock::now() - start;
    playing_ = false;
}

void TMidiSequencer::Stop() {
    if (!thread_.joinable()) return;
    {
        // Without the lock the worker could miss the wake between checking the flag and going to
        // sleep.
        const std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    wake_.notify_all();
    thread_.join();
    playing_ = false;
    for (std::uint32_t channel = 0; channel < 16; ++channel) {
        for (std::uint32_t key = 0; key < 128; ++key) {
            // Key 69, for example, is bit 5 of word 1.
            if (sounding_[channel][key / 64] >> (key % 64) & 1) port_.Send(0x80 | channel | key << 8);
        }
        sounding_[channel][0] = sounding_[channel][1] = 0;
        port_.Send(0xB0 | channel | 64 << 8);   // sustain pedal up
        port_.Send(0xB0 | channel | 123 << 8);  // all notes off
    }
}

void TMidiSequencer::Rewind() {
    Stop();
    next_ = 0;
    played_ = {};
}

void TMidiSequencer::Track(std::uint32_t Message) {
    const std::uint32_t kind = Message & 0xF0, channel = Message & 0x0F;
    const std::uint32_t key = Message >> 8 & 0x7F, velocity = Message >> 16 & 0x7F;
    std::uint64_t& bits = sounding_[channel][key / 64];
    const std::uint64_t bit = std::uint64_t{1} << (key % 64);
    // A note-on of velocity 0 counts as a note-off. 0x403C93 sets bit 60 in word 0 of channel 3.
    if (kind == 0x90 && velocity > 0)
        bits |= bit;
    else if (kind == 0x80 || kind == 0x90)
        bits &= ~bit;
}
