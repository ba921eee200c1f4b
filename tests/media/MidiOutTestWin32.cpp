#include "media/MidiOutWin32.h"

#include <gtest/gtest.h>
#include <windows.h>
// after windows.h, which it needs
#include <mmsystem.h>

#include <string>

#include "media/MediaErrors.h"

namespace {

// Which half runs depends on the machine: Wine without a sound server has
// no MIDI device; Windows has its wavetable synthesizer.
TEST(MidiOutWin32, OpensTheSystemsOutputOrSaysClearlyThatThereIsNone) {
    if (midiOutGetNumDevs() == 0) {
        try {
            TMidiOutWin32 out;
            ADD_FAILURE() << "opened without a device";
        } catch (const ENoSoundOutput& e) {
            EXPECT_EQ(std::string(e.what()), ENoSoundOutput::kText);
        }
        return;
    }
    TMidiOutWin32 out;
    out.Send(0xB0 | 121 << 8);  // reset all controllers: heard by no one
}

}  // namespace
