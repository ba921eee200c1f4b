#pragma once
// What the extraction benchmarks share: knobs from the environment, data
// sets written once into a work folder, timing and medians.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline long Knob(const char* name, long fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::atol(value) : fallback;
}

// The knobs of the extraction benchmarks: UNRAR_BENCH_MB, UNRAR_BENCH_FILES,
// UNRAR_BENCH_PAIRS and UNRAR_BENCH_DIR (a work folder that is kept; without
// it a fresh one in the temporary folder, removed at the end).
struct Setup {
    long mb = Knob("UNRAR_BENCH_MB", 1024);
    long files = Knob("UNRAR_BENCH_FILES", 20000);
    int pairs = static_cast<int>(Knob("UNRAR_BENCH_PAIRS", 5));
    fs::path work;
    bool keep = false;

    explicit Setup(const char* folderName) {
        const char* given = std::getenv("UNRAR_BENCH_DIR");
        keep = given && *given;
        work = keep ? fs::path(given) : fs::temp_directory_path() / folderName;
        fs::create_directories(work);
    }
    void Finish() const {
        if (!keep) fs::remove_all(work);
    }
};

inline int Shell(const std::string& command) { return std::system(command.c_str()); }

inline void WriteBytes(const fs::path& path, std::size_t size, bool compressible, unsigned seed) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 random(seed);
    static const char* const kWords[] = {"installer ", "archive ",  "volume ", "entry ",   "folder ",
                                         "library ",   "progress ", "setup ",  "release ", "\n"};
    std::string block;
    while (size > 0) {
        block.clear();
        const std::size_t n = std::min<std::size_t>(size, 1 << 20);
        if (compressible) {
            while (block.size() < n) block += kWords[random() % 10];
            block.resize(n);
        } else {
            block.resize(n);
            for (std::size_t i = 0; i + 8 <= n; i += 8) {
                const std::uint64_t v = random();
                std::memcpy(block.data() + i, &v, 8);
            }
        }
        out.write(block.data(), static_cast<std::streamsize>(n));
        size -= n;
    }
}

// A mix of compressible and incompressible files of mb MiB in all.
inline void WriteMix(const fs::path& folder, long mb) {
    if (fs::exists(folder)) return;
    const int parts = 16;
    const std::size_t part = static_cast<std::size_t>(mb) * (1 << 20) / parts;
    for (int i = 0; i < parts; ++i) WriteBytes(folder / ("f" + std::to_string(i) + ".bin"), part, i % 2 == 0, 100 + i);
}

// Small text files of 512 to 3,500 bytes, 500 to a folder.
inline void WriteSmallFiles(const fs::path& folder, long files) {
    if (fs::exists(folder)) return;
    for (long i = 0; i < files; ++i)
        WriteBytes(folder / ("d" + std::to_string(i / 500)) / ("s" + std::to_string(i) + ".txt"), 512 + (i * 37) % 3000,
                   true, static_cast<unsigned>(i));
}

// Packs a folder into work/name with rar, once.
inline std::string Pack(const fs::path& work, const std::string& name, const std::string& switches,
                        const fs::path& what) {
    const std::string archive = (work / name).string();
    if (!fs::exists(archive))
        Shell("cd '" + what.string() + "' && rar a -r -idq " + switches + " '" + archive + "' . >/dev/null");
    return archive;
}

// Runs first and second pairs times, alternating which goes first so that
// neither always finds a warmer cache, and hands each pair's results to each.
template <typename First, typename Second, typename Each>
void AlternatingPairs(int pairs, First first, Second second, Each each) {
    for (int i = 0; i < pairs; ++i) {
        if (i % 2 == 0) {
            const auto a = first();
            const auto b = second();
            each(a, b);
        } else {
            const auto b = second();
            const auto a = first();
            each(a, b);
        }
    }
}

inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Processor time (user + system) of this process or of its finished children.
inline double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    const auto tv = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return tv(usage.ru_utime) + tv(usage.ru_stime);
}

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace bench
