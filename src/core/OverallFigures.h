#pragma once
// The overall figures of the extraction dialog: amounts of bytes and the
// time left, estimated from how fast the run has gone so far.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

// Decimal units, as the destination dialog counts its megabytes:
// "950 bytes", "12.3 kB", "4.56 GB".
std::string FormatBytes(std::uint64_t Bytes);

// Two amounts as FormatBytes gives them, with more decimals where two
// different amounts would otherwise read the same: 270,000,000 and
// 270,064,724 bytes give "270.00 MB" and "270.06 MB", not "270 MB" twice.
std::pair<std::string, std::string> FormatBytesApart(std::uint64_t A, std::uint64_t B);

// "1 file", "12 files".
std::string FormatFiles(std::uint64_t Count);

struct TOverallProgress;

// The share of the run done, 0 to 1: by bytes, or by files when it has no
// bytes to write.
double OverallShare(const TOverallProgress& Progress);
// "3 files done, 2 to do"; "1.2 MB of 4.5 MB".
std::string FormatFilesDone(std::uint64_t Done, std::uint64_t Total);
std::string FormatBytesDone(std::uint64_t Done, std::uint64_t Total);

// "A few seconds left", "About 40 seconds left", "About 1 minute left",
// "About 2 hours 5 minutes left".
std::string FormatTimeLeft(double Seconds);

// Estimates the time left of a run from readings of the bytes done. No
// estimate during the first seconds, when the rate says nothing yet. The
// rate is smoothed; the time shown falls as fast as the estimate does but
// rises only gradually, so that a short stall does not make it leap up.
class TTimeLeft {
public:
    // Seconds that must pass, and the share of the total that must be done
    // (whichever comes last), before the first estimate.
    static constexpr double kWarmUpSeconds = 3.0;
    static constexpr double kWarmUpShare = 0.01;

    // A reading at Elapsed seconds since the run began. Returns the seconds
    // left to show, or nothing while no estimate can be given.
    std::optional<double> Update(double Elapsed, std::uint64_t Done, std::uint64_t Total);
    void Reset() { *this = TTimeLeft(); }

    // A question is open: the run waits on the person, not on the disk.
    // Readings until Resume change nothing, and the time between is left
    // out of every later one.
    void Pause(double Elapsed);
    void Resume(double Elapsed);

private:
    std::optional<double> pausedAt_;
    double waited_ = 0;  // seconds spent paused, before the last Resume
    double lastElapsed_ = 0;
    std::uint64_t lastDone_ = 0;
    double rate_ = 0;  // bytes per second, smoothed
    std::optional<double> shown_;
};
