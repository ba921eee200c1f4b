#pragma once
// TMediaPlayer: plays a MIDI file through FluidSynth with a General MIDI
// SoundFont. The sound goes to an output that can be replaced: the sound
// card by default, memory in tests.

#include <fluidsynth.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/MediaErrors.h"

class TAudioOutput {
public:
    virtual ~TAudioOutput() = default;
    // Starts taking sound from the synthesizer; throws EMediaPlayerError when
    // there is nowhere to send it.
    virtual void Start(fluid_settings_t* Settings, fluid_synth_t* Synth) = 0;
    virtual void Stop() = 0;
};

// The sound card, through FluidSynth's audio drivers: the first of Drivers
// that opens wins.
class TDeviceAudioOutput : public TAudioOutput {
public:
    // PulseAudio (also what PipeWire offers), ALSA, then SDL.
    static std::vector<std::string> DefaultDrivers();

    explicit TDeviceAudioOutput(std::vector<std::string> Drivers = DefaultDrivers(), std::string AlsaDevice = {});
    ~TDeviceAudioOutput() override;
    void Start(fluid_settings_t* Settings, fluid_synth_t* Synth) override;
    void Stop() override;

private:
    std::vector<std::string> drivers_;
    std::string alsaDevice_;
    fluid_audio_driver_t* driver_ = nullptr;
};

// Renders into memory on request: stereo, interleaved, at the synthesizer's
// sample rate.
class TMemoryAudioOutput : public TAudioOutput {
public:
    void Start(fluid_settings_t* Settings, fluid_synth_t* Synth) override;
    void Stop() override;
    // Renders the next Seconds of sound and appends them to Samples.
    void Render(double Seconds);

    std::vector<float> Samples;
    double SampleRate = 0;

private:
    fluid_synth_t* synth_ = nullptr;
};

class TMediaPlayer {
public:
    TMediaPlayer();
    ~TMediaPlayer();
    TMediaPlayer(const TMediaPlayer&) = delete;
    TMediaPlayer& operator=(const TMediaPlayer&) = delete;

    // SoundFonts tried in order: any .sf2 file in Folder (empty: the
    // executable's folder), then the system's General MIDI SoundFont.
    static std::vector<std::string> DefaultSoundFonts(const std::string& Folder = {});

    // Opens FileName (closing first what is open), so Play starts the tune
    // from its beginning. Throws EMediaPlayerError without a SoundFont,
    // without an output or for a file that is not a readable MIDI file.
    void Open();
    void Play();
    void Close();
    bool IsOpen() const { return synth_ != nullptr; }
    bool Playing() const;
    // The SoundFont the open tune sounds with.
    const std::string& SoundFont() const { return soundFont_; }

    // Takes the output to use from the next Open on.
    void SetOutput(std::unique_ptr<TAudioOutput> Output);
    TAudioOutput& Output() { return *output_; }

    std::string FileName;
    // Empty: DefaultSoundFonts().
    std::vector<std::string> SoundFonts;

private:
    std::unique_ptr<TAudioOutput> output_;
    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
    fluid_player_t* player_ = nullptr;
    bool outputStarted_ = false;
    std::string soundFont_;
};
