// Type recognition reads only the few bytes its rules name, so its cost does
// not grow with the file. Prints the bytes read through the file layer for
// each kind, then times a 4 GiB sparse file against a 6-byte one of the same
// kind in the same run and prints the ratio.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "NamesComponent.h"
#include "archive/AwkMain.h"
#include "platform/FileSystem.h"

namespace {

using Probe = NamesComponent;

std::string Le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)}; }
std::string Le32(std::uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Mz(unsigned lastPage, unsigned pages, std::size_t size) {
    std::string s = "MZ" + Le16(lastPage) + Le16(pages);
    s.resize(size, '\0');
    return s;
}

std::string TarBlock(char type) {
    std::string b(512, '\0');
    b.replace(0, 5, "a.txt");
    b.replace(100, 8, std::string("0000644\0", 8));
    b[156] = type;
    unsigned sum = 0;
    for (std::size_t i = 0; i < 512; ++i) sum += i >= 148 && i < 156 ? 32u : static_cast<unsigned char>(b[i]);
    char field[8];
    std::snprintf(field, sizeof field, "%06o", sum);
    b.replace(148, 7, std::string(field, 7));
    return b;
}

std::string ZipSfx() {
    const std::string stub = Mz(0, 0, 700);
    const std::string local = Le32(0x04034B50) + std::string(22, '\0') + Le16(5) + Le16(0) + "a.txt";
    const std::string cd = Le32(0x02014B50) + std::string(24, '\0') + Le16(5) + std::string(12, '\0') +
                           Le32(static_cast<std::uint32_t>(stub.size())) + "a.txt";
    const std::string end = Le32(0x06054B50) + std::string(8, '\0') + Le32(static_cast<std::uint32_t>(cd.size())) +
                            Le32(static_cast<std::uint32_t>(stub.size() + local.size())) + Le16(0);
    return stub + local + cd + end;
}

// Display name without its padding and tab characters.
std::string Name(TArcType type) {
    std::string name(ArcTypeNames[type]);
    std::replace(name.begin(), name.end(), '\t', ' ');
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

struct Outcome {
    TArcType type;
    std::int32_t offset;
    std::uint64_t bytes;
};

Outcome RecogniseCounted(const std::string& path) {
    Probe c;
    FileSystem::File::ResetBytesRead();
    c.SetArchiveFile(path);
    return {c.ArcType(), c.ArcOffset, FileSystem::File::BytesRead()};
}

// Mean time of one recognition of the component's file over n calls.
double Seconds(Probe& c, int n) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) c.SetArcType(atNA);  // any value: recognition runs again
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / n;
}

}  // namespace

int main() {
    std::string pattern = (std::filesystem::temp_directory_path() / "detect-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    const std::filesystem::path dir = pattern;
    const FileSystem::CurrentDirGuard cwd;
    const auto file = [&](const std::string& name) { return (dir / name).string(); };

    // One file of each kind the rules reach, each reached by its cheapest road.
    struct Kind {
        const char* what;
        std::string name;
        std::string bytes;
        const char* budget;  // what the rules allow to be read
    };
    std::string arjExe = Mz(100, 3, 1124) + std::string("\x60\xEA\x2A\x00", 4) + std::string(2000, '\0');
    std::string text(3000, 'x');
    text.replace(500, 6, "\nbegin");
    const std::vector<Kind> kinds = {
        {"RAR at the start", "a.rar", std::string("Rar!\x1A\x07\x00", 7) + std::string(100000, 'r'), "6"},
        {"ZIP at the start", "a.zip", "PK\x03\x04" + std::string(100000, 'z'), "6"},
        {"ARJ after an MS-DOS image", "a.exe", arjExe, "6 + PE headers tried + 8"},
        {"ZIP self-extractor (tail scan)", "z.exe", ZipSfx(), "6 + PE headers tried + 23 + 22 + 46"},
        {"tar", "a.tar", TarBlock('0') + std::string(100000, '\0'), "6 + 512"},
        {"tar with a volume header", "v.tar", TarBlock('V') + TarBlock('0') + std::string(100000, '\0'),
         "6 + 512 + 512"},
        {"UUE", "a.uue", text, "6 + 800"},
        {"unknown plain file", "a.dat", std::string(100000, 'u'), "6"},
        {"unknown executable (marker scan)", "u.exe", Mz(0, 0, 3 << 20),
         "6 + PE headers tried + 23 + 2 MiB marker scan"},
    };
    std::printf("%-34s %-12s %8s %10s  %s\n", "kind", "ArcType", "offset", "bytes read", "rules allow");
    for (const Kind& k : kinds) {
        Write(file(k.name), k.bytes);
        const Outcome o = RecogniseCounted(file(k.name));
        std::printf("%-34s %-12s %8d %10llu  %s\n", k.what, Name(o.type).c_str(), o.offset,
                    static_cast<unsigned long long>(o.bytes), k.budget);
    }

    // A 4 GiB sparse RAR file against a 6-byte one; and the same for tar.
    const std::uint64_t huge = 4ull << 30;
    const auto sparse = [&](const std::string& name, const std::string& head) {
        Write(file(name), head);
        if (truncate(file(name).c_str(), static_cast<off_t>(huge)) != 0) std::perror("truncate");
    };
    Write(file("small.rar"), std::string("Rar!\x1A\x07", 6));
    sparse("huge.rar", std::string("Rar!\x1A\x07", 6));
    Write(file("small.tar"), TarBlock('0'));
    sparse("huge.tar", TarBlock('0'));

    std::printf("\n%-10s %14s %14s %10s %10s %8s\n", "kind", "6 B / 512 B", "4 GiB sparse", "bytes", "bytes", "ratio");
    for (const auto& [small, big] : {std::pair{"small.rar", "huge.rar"}, std::pair{"small.tar", "huge.tar"}}) {
        Probe a, b;
        a.SetArchiveFile(file(small));
        b.SetArchiveFile(file(big));
        // Interleaved rounds, so that both see the same machine state.
        std::vector<double> ts, tb;
        for (int round = 0; round < 15; ++round) {
            ts.push_back(Seconds(a, 2000));
            tb.push_back(Seconds(b, 2000));
        }
        std::sort(ts.begin(), ts.end());
        std::sort(tb.begin(), tb.end());
        const double ms = ts[ts.size() / 2], mb = tb[tb.size() / 2];
        std::printf("%-10s %12.2f us %12.2f us %10llu %10llu %8.2f\n", small + 6, ms * 1e6, mb * 1e6,
                    static_cast<unsigned long long>(RecogniseCounted(file(small)).bytes),
                    static_cast<unsigned long long>(RecogniseCounted(file(big)).bytes), mb / ms);
    }
    std::printf("(ratio = time for the 4 GiB file / time for the small one; 1.00 means size costs nothing)\n");

    std::filesystem::remove_all(dir);
    return 0;
}
