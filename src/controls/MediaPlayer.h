#pragma once
// TMediaPlayer: plays a MIDI file. On Linux FluidSynth sounds it with a
// General MIDI SoundFont (MediaPlayerPosix.cpp); on Windows the system's MIDI
// output plays it (MediaPlayerWin32.cpp), with no SoundFont. The sound goes
// to an output that can be replaced: the sound card by default, memory in
// tests and the release check.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/MediaErrors.h"

// What sounds the open tune: FluidSynth's synthesizer on Linux, the tune's
// messages and their sequencer on Windows. Defined by each system's file.
struct TSynth;

class TAudioOutput {
public:
    virtual ~TAudioOutput() = default;
    // Starts taking sound from the synthesizer; throws EMediaPlayerError when
    // there is nowhere to send it.
    virtual void Start(TSynth& Synth) = 0;
    virtual void Stop() = 0;
};

// The sound card: on Linux through FluidSynth's audio drivers, the first of
// Drivers that opens wins; on Windows the system's MIDI output (Drivers and
// AlsaDevice are not used there).
class TDeviceAudioOutput : public TAudioOutput {
public:
    // PulseAudio (also what PipeWire offers), ALSA, then SDL; on Windows
    // the MIDI mapper.
    static std::vector<std::string> DefaultDrivers();

    explicit TDeviceAudioOutput(std::vector<std::string> Drivers = DefaultDrivers(), std::string AlsaDevice = {});
    ~TDeviceAudioOutput() override;
    void Start(TSynth& Synth) override;
    void Stop() override;

private:
    struct Driver;
    std::vector<std::string> drivers_;
    std::string alsaDevice_;
    std::unique_ptr<Driver> driver_;
};

// Renders into memory on request: stereo, interleaved, at the synthesizer's
// sample rate. On Windows, which has no synthesizer to render with, the
// notes sound as plain tones: enough to hear that the tune holds notes and
// when they sound.
class TMemoryAudioOutput : public TAudioOutput {
public:
    void Start(TSynth& Synth) override;
    void Stop() override;
    // Renders the next Seconds of sound and appends them to Samples.
    void Render(double Seconds);

    std::vector<float> Samples;
    double SampleRate = 0;

private:
    TSynth* synth_ = nullptr;
};

class TMediaPlayer {
public:
    TMediaPlayer();
    ~TMediaPlayer();
    TMediaPlayer(const TMediaPlayer&) = delete;
    TMediaPlayer& operator=(const TMediaPlayer&) = delete;

    // SoundFonts tried in order: any .sf2 file in Folder (empty: the
    // executable's folder), then the system's General MIDI SoundFont. None
    // on Windows, whose MIDI output brings its own sounds.
    static std::vector<std::string> DefaultSoundFonts(const std::string& Folder = {});

    // Opens FileName (closing first what is open), so Play starts the tune
    // from its beginning. Throws EMediaPlayerError without a SoundFont (on
    // Linux), without an output or for a file that is not a readable MIDI
    // file.
    void Open();
    void Play();
    void Close();
    bool IsOpen() const { return synth_ != nullptr; }
    bool Playing() const;
    // The SoundFont the open tune sounds with; empty on Windows, where none
    // takes part.
    const std::string& SoundFont() const { return soundFont_; }
    // What the open tune sounds with, for a sentence: "the SoundFont
    // <path>", or on Windows "the system's MIDI output".
    std::string SoundSource() const;

    // Takes the output to use from the next Open on.
    void SetOutput(std::unique_ptr<TAudioOutput> Output);
    TAudioOutput& Output() { return *output_; }

    std::string FileName;
    // Empty: DefaultSoundFonts().
    std::vector<std::string> SoundFonts;

private:
    // FileName's bytes, a regular file of at most kMaxTuneBytes that starts
    // as a MIDI file; throws EMediaPlayerError saying why not.
    std::string ReadTune() const;

    std::unique_ptr<TAudioOutput> output_;
    std::unique_ptr<TSynth> synth_;
    bool outputStarted_ = false;
    std::string soundFont_;
};
