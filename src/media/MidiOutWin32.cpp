#include "media/MidiOutWin32.h"

#include <windows.h>

#include <cstdio>
// after windows.h, which it needs
#include <mmsystem.h>

#include <string>

#include "media/MediaErrors.h"

namespace {

std::string Utf8(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<std::size_t>(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

std::string ErrorText(MMRESULT code) {
    wchar_t text[MAXERRORLENGTH] = {};
    if (midiOutGetErrorTextW(code, text, MAXERRORLENGTH) != MMSYSERR_NOERROR) return "error " + std::to_string(code);
    return Utf8(text);
}

}  // namespace

struct TMidiOutWin32::Device {
    HMIDIOUT handle = nullptr;
    bool finerTimer = false;

    ~Device() {
        if (handle) {
            midiOutReset(handle);  // lets go of every note still sounding
            midiOutClose(handle);
        }
        if (finerTimer) timeEndPeriod(1);
    }
};

TMidiOutWin32::TMidiOutWin32() : device_(std::make_unique<Device>()) {
    const UINT devices = midiOutGetNumDevs();
    std::string reasons;
    if (devices == 0) {
        reasons = "no MIDI output device is installed";
    } else {
        // The mapper first, as every General MIDI player does; then the
        // devices themselves in their order.
        MMRESULT r = midiOutOpen(&device_->handle, MIDI_MAPPER, 0, 0, CALLBACK_NULL);
        if (r != MMSYSERR_NOERROR) reasons = "the MIDI mapper: " + ErrorText(r);
        for (UINT id = 0; r != MMSYSERR_NOERROR && id < devices; ++id) {
            MIDIOUTCAPSW caps{};
            const std::string name = midiOutGetDevCapsW(id, &caps, sizeof caps) == MMSYSERR_NOERROR
                                         ? Utf8(caps.szPname)
                                         : "device " + std::to_string(id);
            r = midiOutOpen(&device_->handle, id, 0, 0, CALLBACK_NULL);
            if (r != MMSYSERR_NOERROR) reasons += "; " + name + ": " + ErrorText(r);
        }
        if (r != MMSYSERR_NOERROR) device_->handle = nullptr;
    }
    if (!device_->handle) {
        std::fprintf(stderr, "setup: no MIDI output (%s)\n", reasons.c_str());
        throw ENoSoundOutput();
    }
    // The sequencer's waits end on the system's timer tick: a millisecond
    // instead of some 16 keeps the notes in time.
    device_->finerTimer = timeBeginPeriod(1) == TIMERR_NOERROR;
}

TMidiOutWin32::~TMidiOutWin32() = default;

void TMidiOutWin32::Send(std::uint32_t Message) { midiOutShortMsg(device_->handle, Message); }
