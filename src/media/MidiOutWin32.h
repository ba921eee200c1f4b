#pragma once
// The system's MIDI output on Windows: the MIDI mapper, which sends General
// MIDI to the synthesizer the user has chosen (Windows' own wavetable
// synthesizer unless told otherwise), or else the first device that opens.

#include <cstdint>
#include <memory>

#include "media/MidiSequencer.h"

class TMidiOutWin32 : public TMidiPort {
public:
    // Throws EMediaPlayerError when no MIDI output opens, saying why.
    TMidiOutWin32();
    ~TMidiOutWin32() override;
    TMidiOutWin32(const TMidiOutWin32&) = delete;
    TMidiOutWin32& operator=(const TMidiOutWin32&) = delete;

    void Send(std::uint32_t Message) override;

private:
    struct Device;
    std::unique_ptr<Device> device_;
};
