#pragma once
// The errors of the media controls and the limits they read by. Defined
// below Qt, so that the engines behind the controls throw them as they are.

#include <cstdint>
#include <stdexcept>

// The largest tune the player takes. FluidSynth keeps every event of a tune
// in memory, some 40 bytes for what may take 2 bytes of the file: at this size
// a tune of nothing but events still costs it well under 100 MB. A release's
// tune takes some 10 to 100 KB.
inline constexpr std::uint64_t kMaxTuneBytes = 2000000;

// An error of the media player; its text says what is missing and what to do.
class EMediaPlayerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The clip cannot be opened or decoded; the text says which file and why.
class EAnimateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
