// TUnRAR against `unrar x` on the same archives, measured in the same run as
// the median of alternating pairs, and the longest gap between two message
// pump calls while one large file is extracted.
//
// Knobs (environment): UNRAR_BENCH_MB (size of the mixed and stored sets and
// of the large file, default 1024), UNRAR_BENCH_FILES (small files, default
// 20000), UNRAR_BENCH_PAIRS (default 5), UNRAR_BENCH_DIR (work folder, kept
// when given; a fresh temporary one otherwise).

#include <cstdio>
#include <unistd.h>
#include <string>
#include <vector>

#include "BenchData.h"
#include "archive/UnRAR.h"
#include "platform/MessagePump.h"

using namespace bench;

namespace {

struct Timing {
    double wall;
    double cpu;
};

// Each run starts with no dirty pages: the one before it, ours or theirs,
// would otherwise be written back during it.
void Fresh(const std::string& dest) {
    fs::remove_all(dest);
    fs::create_directories(dest);
    sync();
}

Timing RunOurs(const std::string& archive, const std::string& dest) {
    Fresh(dest);
    TUnRAR unrar(nullptr);
    int errors = 0;
    unrar.OnError = [&](TObject*, const std::string&, const std::string&, int) { ++errors; };
    unrar.SetArchiveFile(archive);
    unrar.SetExtractDir(dest);
    const double cpu = CpuSeconds(RUSAGE_SELF);
    const auto start = Clock::now();
    unrar.Extract();
    const Timing t{Seconds(Clock::now() - start), CpuSeconds(RUSAGE_SELF) - cpu};
    if (errors) std::fprintf(stderr, "  %d errors extracting %s\n", errors, archive.c_str());
    return t;
}

Timing RunUnrar(const std::string& archive, const std::string& dest) {
    Fresh(dest);
    const double cpu = CpuSeconds(RUSAGE_CHILDREN);
    const auto start = Clock::now();
    Shell("exec unrar x -o+ -idq '" + archive + "' '" + dest + "/' >/dev/null");
    return {Seconds(Clock::now() - start), CpuSeconds(RUSAGE_CHILDREN) - cpu};
}

void Compare(const char* label, const std::string& archive, const fs::path& work, int pairs) {
    std::vector<double> ours, theirs, ratios, cpuRatios;
    AlternatingPairs(
        pairs, [&] { return RunOurs(archive, (work / "out-ours").string()); },
        [&] { return RunUnrar(archive, (work / "out-unrar").string()); },
        [&](const Timing& a, const Timing& b) {
            ours.push_back(a.wall);
            theirs.push_back(b.wall);
            ratios.push_back(a.wall / b.wall);
            cpuRatios.push_back(a.cpu / b.cpu);
        });
    std::printf("%-36s TUnRAR %7.3f s  unrar x %7.3f s  ratio %.3f  (processor time ratio %.3f; medians of %d pairs)\n",
                label, Median(ours), Median(theirs), Median(ratios), Median(cpuRatios), pairs);
    std::fflush(stdout);
    fs::remove_all(work / "out-ours");
    fs::remove_all(work / "out-unrar");
}

}  // namespace

int main() {
    const Setup setup("unrar-bench");
    const long mb = setup.mb;
    const long files = setup.files;
    const int pairs = setup.pairs;
    const fs::path& work = setup.work;
    TUnRARUnit unit;
    if (!UnRARLoaded()) {
        std::fprintf(stderr, "The UnRAR library is not loaded.\n");
        return 1;
    }
    std::printf("sets of %ld MiB, %ld small files, %d pairs, in %s\n", mb, files, pairs, work.c_str());

    // A mix of compressible and incompressible files, packed and stored.
    WriteMix(work / "mix", mb);
    WriteSmallFiles(work / "small", files);
    const fs::path large = work / "large";
    if (!fs::exists(large)) WriteBytes(large / "one.bin", static_cast<std::size_t>(mb) << 20, true, 7);

    const std::string mixed = Pack(work, "mix.rar", "", work / "mix");
    const std::string stored = Pack(work, "stored.rar", "-m0", work / "mix");
    const std::string many = Pack(work, "many.rar", "", work / "small");
    const std::string manyQo = Pack(work, "many-qo.rar", "-qo-", work / "small");
    const std::string big = Pack(work, "large.rar", "", large);

    Compare("mix, packed (target <= 1.02)", mixed, work, pairs);
    Compare("mix, stored (target <= 1.02)", stored, work, pairs);
    Compare("small files, -qo- (target <= 1.02)", manyQo, work, pairs);
    Compare("small files, default (library)", many, work, pairs);

    // Longest gap between two message-pump calls over one large file.
    Clock::time_point last = Clock::now();
    Clock::duration longest{};
    long calls = 0;
    MessagePump::SetHook([&] {
        const auto now = Clock::now();
        longest = std::max(longest, now - last);
        last = now;
        ++calls;
    });
    {
        const std::string dest = (work / "out-large").string();
        fs::remove_all(dest);
        TUnRAR unrar(nullptr);
        unrar.SetArchiveFile(big);
        unrar.SetExtractDir(dest);
        // Count from the start of the file's data on.
        unrar.OnBegin = [&](TObject*, const std::string&, int, bool&) {
            last = Clock::now();
            longest = {};
        };
        const auto start = Clock::now();
        unrar.Extract();
        longest = std::max(longest, Clock::now() - last);
        std::printf("large file (%ld MiB): %.3f s, %ld pump calls, longest gap %.1f ms (target < 100 ms)\n", mb,
                    Seconds(Clock::now() - start), calls, std::chrono::duration<double, std::milli>(longest).count());
        fs::remove_all(dest);
    }
    MessagePump::SetHook(nullptr);
    setup.Finish();
    return 0;
}
