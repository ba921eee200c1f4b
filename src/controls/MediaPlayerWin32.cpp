// The tune through the system's MIDI output: the media layer reads it into
// short messages, and a sequencer sends them in time. No SoundFont: the
// MIDI mapper sounds General MIDI with the synthesizer the user has chosen.
#include <cmath>
#include <map>
#include <numbers>

#include "controls/MediaPlayer.h"
#include "media/MidiOutWin32.h"
#include "media/MidiSequence.h"
#include "media/MidiSequencer.h"

struct TSynth {
    TMidiSequence sequence;
    std::unique_ptr<TMidiSequencer> sequencer;  // while the device output plays it

    // Where a memory output stands in the tune.
    bool playing = false;
    std::size_t next = 0;
    double at = 0;                // microseconds rendered
    std::map<int, int> sounding;  // channel * 128 + key: velocity
};

struct TDeviceAudioOutput::Driver {
    explicit Driver(TSynth& Synth) : synth(Synth) {
        synth.sequencer = std::make_unique<TMidiSequencer>(port, synth.sequence);
    }
    // The sequencer goes before the port it sends to.
    ~Driver() { synth.sequencer.reset(); }
    TMidiOutWin32 port;  // throws EMediaPlayerError when no output opens
    TSynth& synth;
};

namespace {

constexpr double kSampleRate = 44100.0;

void Apply(TSynth& Synth, std::uint32_t Message) {
    const int status = Message & 0xF0, channel = Message & 0x0F;
    const int key = (Message >> 8) & 0x7F, velocity = (Message >> 16) & 0x7F;
    if (status == 0x90 && velocity > 0)
        Synth.sounding[channel * 128 + key] = velocity;
    else if (status == 0x80 || status == 0x90)
        Synth.sounding.erase(channel * 128 + key);
    else if (status == 0xB0 && (key == 120 || key == 123))  // all sound off, all notes off
        std::erase_if(Synth.sounding, [&](const auto& note) { return note.first / 128 == channel; });
}

}  // namespace

// --- outputs ---------------------------------------------------------------

std::vector<std::string> TDeviceAudioOutput::DefaultDrivers() { return {"midimapper"}; }

TDeviceAudioOutput::TDeviceAudioOutput(std::vector<std::string> Drivers, std::string AlsaDevice)
    : drivers_(std::move(Drivers)), alsaDevice_(std::move(AlsaDevice)) {}

TDeviceAudioOutput::~TDeviceAudioOutput() { Stop(); }

void TDeviceAudioOutput::Start(TSynth& Synth) {
    Stop();
    driver_ = std::make_unique<Driver>(Synth);
}

void TDeviceAudioOutput::Stop() { driver_.reset(); }

void TMemoryAudioOutput::Start(TSynth& Synth) {
    synth_ = &Synth;
    Samples.clear();
    SampleRate = kSampleRate;
}

void TMemoryAudioOutput::Stop() { synth_ = nullptr; }

void TMemoryAudioOutput::Render(double Seconds) {
    if (!synth_) throw EMediaPlayerError("Nothing to render: the tune is not open.");
    TSynth& s = *synth_;
    const auto& messages = s.sequence.Messages;
    const long frames = static_cast<long>(Seconds * SampleRate);
    for (long i = 0; i < frames; ++i) {
        float sample = 0;
        if (s.playing) {
            while (s.next < messages.size() && messages[s.next].Microseconds <= s.at)
                Apply(s, messages[s.next++].Message);
            for (const auto& [note, velocity] : s.sounding) {
                const double hertz = 440.0 * std::exp2((note % 128 - 69) / 12.0);
                sample +=
                    static_cast<float>(0.05 * velocity / 127.0 * std::sin(2 * std::numbers::pi * hertz * s.at / 1e6));
            }
            s.at += 1e6 / SampleRate;
            if (s.at >= static_cast<double>(s.sequence.DurationMicroseconds)) {
                s.playing = false;
                s.sounding.clear();
            }
        }
        Samples.push_back(sample);
        Samples.push_back(sample);
    }
}

// --- the player ------------------------------------------------------------

TMediaPlayer::TMediaPlayer() : output_(std::make_unique<TDeviceAudioOutput>()) {}

TMediaPlayer::~TMediaPlayer() { Close(); }

std::vector<std::string> TMediaPlayer::DefaultSoundFonts(const std::string&) { return {}; }

void TMediaPlayer::Open() {
    Close();
    const std::string tune = ReadTune();
    auto synth = std::make_unique<TSynth>();
    try {
        synth->sequence = ReadMidiSequence(tune);
    } catch (const EMidiFileError& e) {
        throw EMediaPlayerError("The tune " + FileName + " cannot be played: " + e.what() + ".");
    }
    output_->Start(*synth);
    synth_ = std::move(synth);
    outputStarted_ = true;
}

std::string TMediaPlayer::SoundSource() const { return "the system's MIDI output"; }

void TMediaPlayer::Play() {
    if (!synth_) throw EMediaPlayerError("The tune is not open.");
    if (synth_->sequencer) {
        synth_->sequencer->Play();
        return;
    }
    if (synth_->at >= static_cast<double>(synth_->sequence.DurationMicroseconds)) {
        synth_->next = 0;
        synth_->at = 0;
    }
    synth_->playing = true;
}

bool TMediaPlayer::Playing() const {
    if (!synth_) return false;
    return synth_->sequencer ? synth_->sequencer->Playing() : synth_->playing;
}

void TMediaPlayer::Close() {
    // The output goes first: the sequencer sends from its own thread.
    if (outputStarted_) output_->Stop();
    outputStarted_ = false;
    synth_.reset();
    soundFont_.clear();
}
