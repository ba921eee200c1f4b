// Writes the demo release's tune: sixteen bars in A minor for lead, bass, pad
// and drums, as a Standard MIDI File.
#include <algorithm>
#include <cstdio>
#include <tuple>
#include <vector>

#include "Smf.h"

namespace {

struct Note {
    int start;  // ticks
    int length;
    int channel;
    int key;
    int velocity;
};

constexpr int kPpq = 480;
constexpr int kBar = 4 * kPpq;

// Am, F, C, G: root keys of the bass and the pad's chord notes.
const int kRoots[4] = {45, 41, 48, 43};
const std::vector<std::vector<int>> kChords = {{57, 60, 64}, {53, 57, 60}, {55, 60, 64}, {55, 59, 62}};

// The lead's phrase over the four chords, as (beat offset in eighths, length in eighths, key).
const std::vector<std::tuple<int, int, int>> kPhrase = {
    {0, 2, 76},  {2, 1, 74},  {3, 1, 72},  {4, 2, 74},  {6, 2, 76},   // bar 1 (Am)
    {8, 3, 77},  {11, 1, 76}, {12, 2, 74}, {14, 2, 72},               // bar 2 (F)
    {16, 2, 72}, {18, 1, 74}, {19, 1, 76}, {20, 2, 79}, {22, 2, 76},  // bar 3 (C)
    {24, 4, 74}, {28, 2, 71}, {30, 2, 74},                            // bar 4 (G)
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s out.mid\n", argv[0]);
        return 2;
    }
    std::vector<Note> notes;
    const int eighth = kPpq / 2;
    for (int bar = 0; bar < 16; ++bar) {
        const int chord = bar % 4;
        const int at = bar * kBar;
        // Pad: the chord held for the bar, from the second pass on a little louder.
        for (int key : kChords[chord]) notes.push_back({at, kBar - 20, 2, key, bar < 4 ? 46 : 58});
        // Bass: driving eighths with an octave jump on the off-beats.
        for (int i = 0; i < 8; ++i)
            notes.push_back({at + i * eighth, eighth - 30, 1, kRoots[chord] + (i % 2 ? 12 : 0), i % 4 == 0 ? 100 : 82});
        // Drums from bar 3: kick on 1 and 3, snare on 2 and 4, closed hi-hat in eighths.
        if (bar >= 2) {
            for (int beat = 0; beat < 4; ++beat)
                notes.push_back({at + beat * kPpq, 60, 9, beat % 2 ? 38 : 36, beat % 2 ? 92 : 110});
            for (int i = 0; i < 8; ++i) notes.push_back({at + i * eighth, 40, 9, 42, i % 2 ? 52 : 70});
        }
        if (bar == 15) notes.push_back({at, kBar, 9, 49, 100});  // crash to close
    }
    // The lead plays its phrase from bar 5, twice, the second time an octave up in its last bars.
    for (int pass = 0; pass < 3; ++pass) {
        const int phraseStart = (4 + pass * 4) * kBar;
        for (const auto& [offset, length, key] : kPhrase) {
            const int lift = pass == 2 && offset >= 16 ? 12 : 0;
            notes.push_back({phraseStart + offset * eighth, length * eighth - 24, 0, key + lift, 96});
        }
    }
    notes.push_back({16 * kBar, 2 * kBar, 0, 69, 90});  // final A
    notes.push_back({16 * kBar, 2 * kBar, 2, 57, 60});
    notes.push_back({16 * kBar, 2 * kBar, 2, 64, 60});
    notes.push_back({16 * kBar, kPpq, 1, 33, 100});

    struct Event {
        int tick;
        bool on;
        Note note;
    };
    std::vector<Event> events;
    for (const auto& n : notes) {
        events.push_back({n.start, true, n});
        events.push_back({n.start + n.length, false, n});
    }
    // Note-offs before note-ons at the same tick, so repeated keys sound again.
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return std::tie(a.tick, a.on) < std::tie(b.tick, b.on); });

    smf::Track track(kPpq);
    track.Tempo(60'000'000 / 116);
    track.Program(0, 81);  // lead: saw wave
    track.Program(1, 38);  // synth bass
    track.Program(2, 89);  // warm pad
    track.Control(0, 91, 60);
    track.Control(2, 91, 90);
    track.Control(0, 7, 96);
    int now = 0;
    for (const auto& e : events) {
        track.Wait(static_cast<std::uint32_t>(e.tick - now));
        now = e.tick;
        if (e.on)
            track.NoteOn(e.note.channel, e.note.key, e.note.velocity);
        else
            track.NoteOff(e.note.channel, e.note.key);
    }
    track.Wait(kPpq);
    if (!track.Save(argv[1])) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
