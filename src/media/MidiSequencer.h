#pragma once
// Plays a MIDI sequence in time on a thread of its own, through a port that
// sends each short message on: the system's MIDI output, or a recorder in
// tests.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "media/MidiSequence.h"

class TMidiPort {
public:
    virtual ~TMidiPort() = default;
    // Called by the sequencer's thread while the tune plays, by the caller's
    // otherwise; never by both at once.
    virtual void Send(std::uint32_t Message) = 0;
};

// Keeps what it is sent with the time since it was created or last cleared.
class TMidiRecorder : public TMidiPort {
public:
    TMidiRecorder() : start_(std::chrono::steady_clock::now()) {}
    void Send(std::uint32_t Message) override;
    // A copy: the sequencer may be sending meanwhile.
    std::vector<TMidiMessage> Messages() const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::chrono::steady_clock::time_point start_;
    std::vector<TMidiMessage> messages_;
};

class TMidiSequencer {
public:
    explicit TMidiSequencer(TMidiPort& Port, TMidiSequence Sequence = {});
    ~TMidiSequencer();
    TMidiSequencer(const TMidiSequencer&) = delete;
    TMidiSequencer& operator=(const TMidiSequencer&) = delete;

    // Plays on from where Stop left off; from the start once the tune has
    // ended. Returns at once.
    void Play();
    // Stops and silences: every note still sounding is let go, and every
    // channel is told to let go of all its notes and its sustain pedal.
    void Stop();
    // Stops; the next Play starts from the beginning.
    void Rewind();
    // From Play until the tune's end or Stop.
    bool Playing() const { return playing_; }

private:
    void Run(std::size_t from, std::chrono::steady_clock::time_point start);
    void Track(std::uint32_t Message);

    TMidiPort& port_;
    const TMidiSequence sequence_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopRequested_ = false;
    std::atomic<bool> playing_{false};
    // Where the tune stands: the next message and the time played so far.
    std::size_t next_ = 0;
    std::chrono::steady_clock::duration played_{};
    // Notes that sound, per channel, so that stopping lets go of them.
    std::uint64_t sounding_[16][2] = {};
};
