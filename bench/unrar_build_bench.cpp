// Extraction of many-file archives three ways in the same run: `unrar x`, our
// build of the UnRAR library (scripts/build-unrar.sh: the next header is read
// once) and the system's library. Each library is opened by path and driven
// the way TUnRAR drives it: read a header, extract the entry with a data
// callback, next header. Three archives, as their quick-open record differs:
// rar's default with small files only (the record holds no header), rar's
// default with every fifth file one that does not pack small (the record
// holds those headers; the system's library reloads it after every file, a
// cost growing with the square of the number of entries) and -qo+ (the
// record holds every header). Prints the best of several rounds and the
// ratios against `unrar x`; ours should stay within 1.10.
//
//   unrar_build_bench [OUR_LIBRARY [FILES [ROUNDS [OTHER_LIBRARY...]]]]
// OUR_LIBRARY defaults to ../unrar-build/libunrar.so beside this program
// (cmake --build build --target unrar-build), FILES to 20000, ROUNDS to 3;
// further libraries (other builds) are measured in the same rounds.
// UNRAR_BENCH_KEEP=DIR packs into DIR and reuses the archives found there.
// The steadiest figures come from a memory file system: TMPDIR=/dev/shm.

#include <dlfcn.h>
#include <link.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "archive/UnRAR.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& text) {
    std::fprintf(stderr, "unrar_build_bench: %s\n", text.c_str());
    std::exit(1);
}

// CPU seconds (user and system) of a finished child, or of this process.
double CpuSeconds(const rusage& u) {
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
double ChildCpu = 0;

int Run(const std::vector<std::string>& args, const fs::path& dir) {
    const pid_t pid = fork();
    if (pid < 0) Fail("fork failed");
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    ChildCpu = CpuSeconds(usage);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

struct ArchiveKind {
    const char* name;
    const char* text;
    int largeEvery;        // every n-th file is one that does not pack small (0: none)
    const char* switches;  // for rar, besides its defaults
};
const ArchiveKind kKinds[] = {
    {"small", "small files, rar's defaults (no header in the quick-open record)", 0, nullptr},
    {"some-large", "every fifth file 10 kB that does not pack, rar's defaults (theirs in it)", 5, nullptr},
    {"qo-all", "small files, -qo+ (every header in the quick-open record)", 0, "-qo+"},
};

// Small files of varied sizes in a hundred folders, as a release of many
// little data files would have them.
fs::path MakeArchive(const fs::path& work, int files, const ArchiveKind& kind) {
    const fs::path archive = work / ("many-" + std::to_string(files) + "-" + kind.name + ".rar");
    if (fs::exists(archive)) return archive;
    const fs::path source = work / "source";
    fs::remove_all(source);
    unsigned seed = 12345;
    for (int i = 0; i < files; ++i) {
        const fs::path dir = source / ("dir" + std::to_string(i % 100));
        if (i < 100) fs::create_directories(dir);
        std::ofstream out(dir / ("file" + std::to_string(i) + ".dat"), std::ios::binary);
        const int size = 64 + static_cast<int>((seed = seed * 1103515245 + 12345) >> 16) % 900;
        if (kind.largeEvery > 0 && i % kind.largeEvery == 0) {
            for (int b = 0; b < 10000; ++b) out.put(static_cast<char>((seed = seed * 1103515245 + 12345) >> 16));
            continue;
        }
        for (int b = 0; b < size; ++b) out.put(static_cast<char>('a' + (seed >> (b % 24)) % 26));
    }
    // rar's defaults otherwise: RAR5, its default quick-open record.
    std::vector<std::string> args = {"rar", "a", "-idq", "-r", "-ep1"};
    if (kind.switches) args.push_back(kind.switches);
    args.push_back(archive.string());
    args.push_back((source / "*").string());
    if (Run(args, work) != 0) Fail("rar could not pack the archive (is rar installed?)");
    fs::remove_all(source);
    return archive;
}

std::size_t CountFiles(const fs::path& root) {
    std::size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) ++n;
    return n;
}

int DataProc(unsigned char*, int) { return 1; }

// One copy of the library, opened by path with its own symbols.
struct Library {
    std::string Label;
    std::string Path;  // the file the loader took
    void* Handle = nullptr;
    TUnRARFunctions F{};
};

template <typename Fn>
void LookUp(const Library& lib, Fn& slot, const char* name) {
    slot = reinterpret_cast<Fn>(dlsym(lib.Handle, name));
    if (!slot) Fail(lib.Label + " lacks " + name);
}

Library Open(const std::string& label, const std::string& path) {
    Library lib;
    lib.Label = label;
    // By full path, so that the loader does not take one for the other by
    // their common soname; in the program's own namespace, as the program
    // loads it (a namespace of its own brings a second libc and measured a
    // few per cent slower).
    lib.Handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib.Handle) Fail("cannot open " + path + ": " + dlerror());
    link_map* map = nullptr;
    if (dlinfo(lib.Handle, RTLD_DI_LINKMAP, &map) == 0 && map) lib.Path = map->l_name;
    LookUp(lib, lib.F.RAROpenArchive, "RAROpenArchive");
    LookUp(lib, lib.F.RARCloseArchive, "RARCloseArchive");
    LookUp(lib, lib.F.RARReadHeaderEx, "RARReadHeaderEx");
    LookUp(lib, lib.F.RARProcessFile, "RARProcessFile");
    LookUp(lib, lib.F.RARSetProcessDataProc, "RARSetProcessDataProc");
    return lib;
}

// Extracts every entry below dest, as TUnRAR does: one header, one
// RARProcessFile with a full target name, a data callback.
void Extract(const Library& lib, const fs::path& archive, const fs::path& dest) {
    std::string arcName = archive.string();
    RAROpenArchiveData open{};
    open.ArcName = arcName.data();
    open.OpenMode = RAR_OM_EXTRACT;
    void* h = lib.F.RAROpenArchive(&open);
    if (!h || open.OpenResult != ERAR_SUCCESS) Fail(lib.Label + ": cannot open the archive");
    lib.F.RARSetProcessDataProc(h, DataProc);
    static RARHeaderDataEx header;
    int rc = 0;
    while ((rc = lib.F.RARReadHeaderEx(h, &header)) == ERAR_SUCCESS) {
        if (header.Flags & RHDF_DIRECTORY) {
            lib.F.RARProcessFile(h, RAR_SKIP, nullptr, nullptr);
            continue;
        }
        // The library makes the missing folders of the target itself.
        std::string target = (dest / header.FileName).string();
        if (lib.F.RARProcessFile(h, RAR_EXTRACT, nullptr, target.data()) != ERAR_SUCCESS)
            Fail(lib.Label + ": extraction of " + header.FileName + " failed");
    }
    lib.F.RARCloseArchive(h);
    if (rc != ERAR_END_ARCHIVE) Fail(lib.Label + ": header read failed with " + std::to_string(rc));
}

struct Peer {
    std::string Label;
    std::function<void(const fs::path&)> Run;
    bool Child = false;  // runs as a child process
    double Best = 1e300;
    double BestCpu = 1e300;
};

}  // namespace

int main(int argc, char** argv) {
    const fs::path self = fs::canonical("/proc/self/exe");
    const std::string ours =
        argc > 1 ? argv[1] : (self.parent_path().parent_path() / "unrar-build/libunrar.so").string();
    const int files = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20000;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    if (!fs::exists(ours)) Fail(ours + " is missing: cmake --build build --target unrar-build");
    // The binding's start-up step: the libraries read the time zone once,
    // not once per entry.
    LoadTimeZoneOnce();

    const char* keep = std::getenv("UNRAR_BENCH_KEEP");
    const fs::path work =
        keep ? fs::path(keep) : fs::temp_directory_path() / ("unrar_build_bench." + std::to_string(getpid()));
    fs::create_directories(work);

    const Library ourLib = Open("our build", ours);
    std::string systemPath;
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu", "/lib/x86_64-linux-gnu", "/usr/lib64", "/usr/lib"})
        if (systemPath.empty() && fs::exists(std::string(dir) + "/libunrar.so.5"))
            systemPath = std::string(dir) + "/libunrar.so.5";
    if (systemPath.empty()) Fail("the system has no libunrar.so.5 (Debian package libunrar5)");
    const Library systemLib = Open("system library", systemPath);
    if (systemLib.Handle == ourLib.Handle) Fail("our build and the system library are the same file");
    std::printf("our build: %s\nsystem library: %s\n", ourLib.Path.c_str(), systemLib.Path.c_str());
    std::vector<Library> others;
    for (int i = 4; i < argc; ++i) {
        others.push_back(Open("other " + std::to_string(i - 3), argv[i]));
        std::printf("%s: %s\n", others.back().Label.c_str(), others.back().Path.c_str());
    }

    for (const ArchiveKind& kind : kKinds) {
        const auto packStart = Clock::now();
        const fs::path archive = MakeArchive(work, files, kind);
        std::printf("\n%s\narchive: %d files, %.1f MB (packed in %.1f s)\n", kind.text, files,
                    fs::file_size(archive) / 1e6, std::chrono::duration<double>(Clock::now() - packStart).count());
        std::vector<Peer> peers = {
            {"unrar x",
             [&](const fs::path& dest) {
                 if (Run({"unrar", "x", "-idq", "-o+", archive.string(), dest.string() + "/"}, work) != 0)
                     Fail("unrar x failed (is unrar installed?)");
             },
             true},
            {"our build", [&](const fs::path& dest) { Extract(ourLib, archive, dest); }},
            {"system library", [&](const fs::path& dest) { Extract(systemLib, archive, dest); }},
        };
        for (const Library& other : others)
            peers.push_back({other.Label, [&](const fs::path& dest) { Extract(other, archive, dest); }});

        // Rounds interleave the peers, so that a slow moment of the machine
        // falls on all of them alike.
        for (int round = 0; round < rounds; ++round)
            for (auto& peer : peers) {
                const fs::path dest = work / "out";
                fs::remove_all(dest);
                fs::create_directories(dest);
                sync();
                rusage before{}, after{};
                getrusage(RUSAGE_SELF, &before);
                const auto start = Clock::now();
                peer.Run(dest);
                const double s = std::chrono::duration<double>(Clock::now() - start).count();
                getrusage(RUSAGE_SELF, &after);
                const double cpu = peer.Child ? ChildCpu : CpuSeconds(after) - CpuSeconds(before);
                peer.BestCpu = std::min(peer.BestCpu, cpu);
                if (CountFiles(dest) != static_cast<std::size_t>(files))
                    Fail(peer.Label + " extracted " + std::to_string(CountFiles(dest)) + " files");
                peer.Best = std::min(peer.Best, s);
            }
        fs::remove_all(work / "out");

        // CPU time (user and system) is the steadier figure on a busy machine;
        // wall time also holds the waits for the disk.
        std::printf("best of %d rounds, in seconds:          wall      cpu\n", rounds);
        for (const auto& peer : peers)
            std::printf("  %-34s %8.3f %8.3f\n", peer.Label.c_str(), peer.Best, peer.BestCpu);
        const auto ratio = [&](std::size_t a, std::size_t b, const char* text, const char* note) {
            std::printf("  ratio %-28s %8.2f %8.2f%s\n", text, peers[a].Best / peers[b].Best,
                        peers[a].BestCpu / peers[b].BestCpu, note);
        };
        ratio(1, 0, "our build / unrar x", "  (target at most 1.10)");
        ratio(2, 0, "system library / unrar x", "");
        ratio(2, 1, "system library / our build", "");
        for (std::size_t i = 3; i < peers.size(); ++i) ratio(i, 0, (peers[i].Label + " / unrar x").c_str(), "");
        std::fflush(stdout);
    }
    if (!keep) fs::remove_all(work);
    return 0;
}
