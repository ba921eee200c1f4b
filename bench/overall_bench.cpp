// The cost of the extraction dialog's overall figures: the same extraction
// with and without them, measured in the same run as the median of
// alternating pairs. "With" reads the figures whenever pending messages run
// and a quarter second has passed, as the dialog's timer does; the header
// survey before the run is timed on its own.
//
// Knobs (environment): UNRAR_BENCH_MB (mixed set, default 1024),
// UNRAR_BENCH_FILES (small files, default 20000), UNRAR_BENCH_PAIRS (default
// 5), UNRAR_BENCH_DIR (work folder, kept when given).

#include <cstdio>

#include "BenchData.h"
#include "archive/UnRAR.h"
#include "platform/MessagePump.h"

using namespace bench;

namespace {

struct Run {
    double extraction = 0;  // seconds
    double survey = 0;
};

Run Extract(const std::string& archive, const std::string& dest, bool overall) {
    fs::remove_all(dest);
    fs::create_directories(dest);
    TUnRAR unrar(nullptr);
    unrar.SetArchiveFile(archive);
    unrar.SetExtractDir(dest);
    Run run;
    auto start = Clock::now();
    if (overall) {
        const auto totals = unrar.Survey();
        if (!totals) std::fprintf(stderr, "  the survey of %s failed\n", archive.c_str());
        unrar.SetRunTotals(totals);
        run.survey = Seconds(Clock::now() - start);
    }
    // Both runs have a hook on the message pump; only one reads the figures.
    Clock::time_point lastRead = Clock::now();
    volatile std::uint64_t sink = 0;
    MessagePump::SetHook([&] {
        if (!overall) return;
        const auto now = Clock::now();
        if (now - lastRead < std::chrono::milliseconds(250)) return;
        lastRead = now;
        const TOverallProgress p = unrar.Overall();
        sink = sink + p.BytesDone + p.FilesDone;
    });
    start = Clock::now();
    unrar.Extract();
    run.extraction = Seconds(Clock::now() - start);
    MessagePump::SetHook(nullptr);
    if (overall && unrar.Overall().BytesDone != unrar.Overall().BytesTotal)
        std::fprintf(stderr, "  the figures of %s did not reach the totals\n", archive.c_str());
    return run;
}

void Compare(const char* label, const std::string& archive, const fs::path& work, int pairs) {
    std::vector<double> with, without, ratios, surveys, withSurvey;
    AlternatingPairs(
        pairs, [&] { return Extract(archive, (work / "out-with").string(), true); },
        [&] { return Extract(archive, (work / "out-without").string(), false); },
        [&](const Run& a, const Run& b) {
            with.push_back(a.extraction);
            without.push_back(b.extraction);
            ratios.push_back(a.extraction / b.extraction);
            surveys.push_back(a.survey);
            withSurvey.push_back((a.extraction + a.survey) / b.extraction);
        });
    std::printf(
        "%-22s with %7.3f s  without %7.3f s  ratio %.3f (target <= 1.01); survey %.3f s, ratio with it %.3f"
        "  (medians of %d pairs)\n",
        label, Median(with), Median(without), Median(ratios), Median(surveys), Median(withSurvey), pairs);
    std::fflush(stdout);
    fs::remove_all(work / "out-with");
    fs::remove_all(work / "out-without");
}

}  // namespace

int main() {
    const Setup setup("overall-bench");
    const long mb = setup.mb;
    const long files = setup.files;
    const int pairs = setup.pairs;
    const fs::path& work = setup.work;
    TUnRARUnit unit;
    if (!UnRARLoaded()) {
        std::fprintf(stderr, "The UnRAR library is not loaded.\n");
        return 1;
    }
    std::printf("sets of %ld MiB and %ld small files, %d pairs, in %s, library %s\n", mb, files, pairs, work.c_str(),
                UnRARLoadedFrom().c_str());
    WriteMix(work / "mix", mb);
    WriteSmallFiles(work / "small", files);
    Compare("mix, packed", Pack(work, "mix.rar", "", work / "mix"), work, pairs);
    Compare("small files, -qo-", Pack(work, "many-qo.rar", "-qo-", work / "small"), work, pairs);
    setup.Finish();
    return 0;
}
