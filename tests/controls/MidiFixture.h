#pragma once
// A short MIDI fixture: a few loud piano chords, for the synthesizer tests.

#include <string>

#include "Smf.h"

inline std::string ChordsMidi() {
    smf::Track track;
    track.Tempo(500000);
    track.Program(0, 0);
    for (int chord = 0; chord < 4; ++chord) {
        for (int key : {60, 64, 67}) track.NoteOn(0, key + chord * 2, 110);
        track.Wait(track.Ppq());
        for (int key : {60, 64, 67}) track.NoteOff(0, key + chord * 2);
    }
    return track.Bytes();
}
