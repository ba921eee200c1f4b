/*
 * Turns counts of bytes, files and seconds into the short English texts a progress display shows,
 * and estimates the time left of a run. The formatting functions keep no state and build on one
 * another: FormatBytesApart starts from FormatBytes and goes further only when two amounts read
 * alike. TTimeLeft remembers earlier readings: Update learns a smoothed rate from them and returns
 * a smoothed countdown, and Pause and Resume take waiting time out of its clock.
 */
#include "core/OverallFigures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "archive/UnRAR.h"

namespace {

// How quickly the rate follows a change of speed, and how quickly a time
// shown too low climbs towards the new estimate (seconds).
constexpr double kRateSmoothing = 10.0;
constexpr double kRiseSmoothing = 10.0;

std::string Plural(long long n, const char* unit) { return std::to_string(n) + " " + unit + (n == 1 ? "" : "s"); }

}  // namespace

std::string FormatFiles(std::uint64_t Count) { return std::to_string(Count) + (Count == 1 ? " file" : " files"); }

double OverallShare(const TOverallProgress& Progress) {
    // Without bytes the division would be 0 by 0, so the file counts decide; a run with nothing at
    // all to do counts as done.
    if (Progress.BytesTotal == 0) return Progress.FilesDone >= Progress.FilesTotal ? 1.0 : 0.0;
    return static_cast<double>(Progress.BytesDone) / static_cast<double>(Progress.BytesTotal);
}

std::string FormatFilesDone(std::uint64_t Done, std::uint64_t Total) {
    return FormatFiles(Done) + " done, " + std::to_string(Total - Done) + " to do";
}

std::string FormatBytesDone(std::uint64_t Done, std::uint64_t Total) {
    return FormatBytes(Done) + " of " + FormatBytes(Total);
}

std::string FormatBytes(std::uint64_t Bytes) {
    if (Bytes < 1000) return Plural(static_cast<long long>(Bytes), "byte");
    static const char* const kUnits[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(Bytes) / 1000.0;
    int unit = 0;
    // The limit is 999.5 because the text is rounded: 999,600 bytes would read "1000 kB" and
    // becomes "1.00 MB" instead.
    while (value >= 999.5 && unit < 5) {
        value /= 1000.0;
        ++unit;
    }
    char text[32];
    // Three significant digits: 1.23 MB, 12.3 MB, 123 MB.
    const int decimals = value < 9.995 ? 2 : value < 99.95 ? 1 : 0;
    std::snprintf(text, sizeof text, "%.*f %s", decimals, value, kUnits[unit]);
    return text;
}

std::pair<std::string, std::string> FormatBytesApart(std::uint64_t A, std::uint64_t B) {
    std::pair<std::string, std::string> texts{FormatBytes(A), FormatBytes(B)};
    if (A == B || texts.first != texts.second || std::max(A, B) < 1000) return texts;
    // Read the same, so in the same unit: more decimals in it until they part.
    const std::string unit = texts.first.substr(texts.first.find(' '));
    double scale = 1000.0;
    for (const char* u : {" kB", " MB", " GB", " TB", " PB", " EB"}) {
        if (unit == u) break;
        scale *= 1000.0;
    }
    char a[48], b[48];
    // 123,000,000 and 123,020,000 both read "123 MB", then "123.0 MB", and part at two decimals as
    // "123.00 MB" and "123.02 MB".
    for (int decimals = 1; decimals <= 9; ++decimals) {
        std::snprintf(a, sizeof a, "%.*f%s", decimals, static_cast<double>(A) / scale, unit.c_str());
        std::snprintf(b, sizeof b, "%.*f%s", decimals, static_cast<double>(B) / scale, unit.c_str());
        if (std::string(a) != b) return {a, b};
    }
    return {Plural(static_cast<long long>(A), "byte"), Plural(static_cast<long long>(B), "byte")};
}

std::string FormatTimeLeft(double Seconds) {
    // Written as a negation so that NaN, which fails any comparison, becomes 0 as well.
    if (!(Seconds >= 0)) Seconds = 0;
    if (Seconds < 10) return "A few seconds left";
    if (Seconds < 55) return "About " + Plural(std::lround(std::ceil(Seconds / 5) * 5), "second") + " left";
    const long long minutes = std::max(1LL, std::llround(Seconds / 60));
    if (minutes < 60) return "About " + Plural(minutes, "minute") + " left";
    const long long hours = minutes / 60;
    const long long rest = minutes % 60;
    std::string text = "About " + Plural(hours, "hour");
    if (rest) text.append(" ").append(Plural(rest, "minute"));
    return text + " left";
}

void TTimeLeft::Pause(double Elapsed) {
    if (!pausedAt_) pausedAt_ = Elapsed;
}

void TTimeLeft::Resume(double Elapsed) {
    if (!pausedAt_) return;
    // Paused at 20 and resumed at 50 adds 30, so a reading at 60 counts as 30 seconds of work.
    waited_ += std::max(0.0, Elapsed - *pausedAt_);
    pausedAt_.reset();
}

std::optional<double> TTimeLeft::Update(double Elapsed, std::uint64_t Done, std::uint64_t Total) {
    if (pausedAt_) return shown_;
    Elapsed -= waited_;
    // Leaving here also keeps the unsigned Total - Done below from wrapping.
    if (Done >= Total) {
        shown_ = 0.0;
        return shown_;
    }
    const double dt = Elapsed - lastElapsed_;
    if (dt <= 0) return shown_;
    if (rate_ <= 0) {
        // Warming up: the average so far becomes the first rate.
        const bool warm = Elapsed >= kWarmUpSeconds && Done >= static_cast<double>(Total) * kWarmUpShare;
        if (!warm || Done == 0) return std::nullopt;
        rate_ = static_cast<double>(Done) / Elapsed;
    } else {
        const double recent = static_cast<double>(Done - std::min(Done, lastDone_)) / dt;
        // The weight grows with the gap between readings, so the smoothing hardly depends on how
        // often Update is called: 1 second moves the rate about 10% of the way, 10 seconds about
        // 63%.
        rate_ += (recent - rate_) * (1.0 - std::exp(-dt / kRateSmoothing));
    }
    lastElapsed_ = Elapsed;
    lastDone_ = Done;
    if (rate_ <= 0) return shown_;

    const double estimate = static_cast<double>(Total - Done) / rate_;
    if (!shown_) {
        shown_ = estimate;
    } else {
        // The clock runs down by itself; a higher estimate is approached.
        const double running = std::max(0.0, *shown_ - dt);
        // With 60 shown and 1 second gone, an estimate of 50 is shown at once, while one of 80
        // gives about 61.
        shown_ =
            estimate <= running ? estimate : running + (estimate - running) * (1.0 - std::exp(-dt / kRiseSmoothing));
    }
    return shown_;
}
