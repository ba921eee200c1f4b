/*
 * Holds the helpers that need no system calls of their own: UTF-8 path conversion, whole-file
 * reading and writing, the corpus manifest, environment changes and the watchdog. File access goes
 * through PathOf, so names mean the same on each system. ScopedEnvironment saves a variable before
 * PutEnvironment changes it, and its destructor plays the saved values back. Watchdog shares a
 * flag, under a mutex, between its timer thread and the guarded one.
 */
#include "support/TestSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

std::filesystem::path PathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

void WriteFile(const std::string& path, const std::string& bytes) {
    const auto parent = PathOf(path).parent_path();
    // A bare file name has no parent, and so no folder to make.
    if (!parent.empty()) std::filesystem::create_directories(parent);
    std::ofstream out(PathOf(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream failed as well, so this one test covers both opening and
    // writing.
    if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string ReadFile(const std::string& path) {
    std::ifstream in(PathOf(path), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string CorpusDir() {
    const std::string dir = CORPUS_DIR;
    if (dir.empty() || !std::filesystem::is_regular_file(PathOf(dir + "/MANIFEST.md"))) return {};
    return dir;
}

std::vector<ManifestRow> CorpusManifest() {
    const std::string corpus = CorpusDir();
    if (corpus.empty()) return {};
    std::ifstream in(PathOf(corpus + "/MANIFEST.md"));
    std::vector<ManifestRow> rows;
    std::string line, folder;
    while (std::getline(in, line)) {
        if (line.starts_with("### ")) {
            // "### zoo/ - Notes" has its slash at 7, so the folder is the 3 characters from 4,
            // "zoo". A heading of another form clears the folder, and the rows below it are passed
            // over.
            const std::size_t slash = line.find("/ - ", 4);
            folder = slash == std::string::npos ? std::string() : line.substr(4, slash - 4);
            continue;
        }
        if (folder.empty() || !line.starts_with("| ") || line.starts_with("| file |")) continue;
        ManifestRow row;
        // Without its first bar, "| a.rar | 5 |" splits into "a.rar" and "5". A blank cell is kept
        // as "", so that later columns hold their positions.
        std::stringstream cells(line.substr(1));
        for (std::string cell; std::getline(cells, cell, '|');) {
            const auto first = cell.find_first_not_of(' ');
            const auto last = cell.find_last_not_of(' ');
            row.cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
        }
        row.path = folder + "/" + row.cells.front();
        rows.push_back(std::move(row));
    }
    return rows;
}

const char* LinkKindName(LinkKind kind) { return kind == LinkKind::Junction ? "Junction" : "Symbolic"; }

ScopedEnvironment::~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        PutEnvironment(it->first, it->second);
    }
}

// Must run before the change. Only the first call for a name saves anything: after Set to "1" and
// then "2", the value from before "1" comes back.
void ScopedEnvironment::Remember(const std::string& Name) {
    for (const auto& [name, value] : saved_)
        if (name == Name) return;
    const char* value = std::getenv(Name.c_str());
    saved_.emplace_back(Name, value ? std::optional<std::string>(value) : std::nullopt);
}

void ScopedEnvironment::Set(const std::string& Name, const std::string& Value) {
    Remember(Name);
    PutEnvironment(Name, Value);
}

void ScopedEnvironment::Unset(const std::string& Name) {
    Remember(Name);
    PutEnvironment(Name, std::nullopt);
}

Watchdog::Watchdog(std::string What, int Seconds)
    : thread_([this, what = std::move(What), Seconds] {
          std::unique_lock lock(mutex_);
          // The predicate covers a notice sent before the wait began, as well as wakeups without
          // cause.
          if (finished_.wait_for(lock, std::chrono::seconds(Seconds), [this] { return done_; })) return;
          std::fprintf(stderr, "FAILED: %s did not end within %d seconds; it hangs\n", what.c_str(), Seconds);
          std::fflush(stderr);
          // The hung thread cannot be unwound, so the process ends without running destructors.
          std::_Exit(1);
      }) {}

Watchdog::~Watchdog() {
    {
        const std::lock_guard lock(mutex_);
        done_ = true;
    }
    finished_.notify_one();
    // The thread uses the members above, so it has to end before they are destroyed.
    thread_.join();
}

}  // namespace testsupport
