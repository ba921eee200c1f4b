#pragma once
// Helpers shared by the test suites: a temporary folder per test that also
// restores the current directory, and small file utilities.

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/FileSystem.h"

namespace testsupport {

// A fresh folder below the system's temporary folder, removed afterwards;
// the current directory is restored too.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    // Path of name below the folder.
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    FileSystem::CurrentDirGuard cwd_;
    std::filesystem::path path_;
};

// Writes bytes to path (creating parent folders).
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

// Runs a shell command; returns its exit status (-1 when it could not run).
int Run(const std::string& command);

// Folder of the shared corpus of real-world archives (holds MANIFEST.md), or
// empty when the build found none.
std::string CorpusDir();

// A file of one source's table in the corpus's MANIFEST.md.
struct ManifestRow {
    std::string path;                // below the corpus folder: the source's folder, then the file
    std::vector<std::string> cells;  // the row's cells in order, blanks around them removed
};
// Every row of the manifest's per-source tables ("### folder/ - ..."
// sections), their header rows left out; empty without the corpus.
std::vector<ManifestRow> CorpusManifest();

// Environment variables changed for as long as it lives: each one it touched
// gets its old value back, or is removed again, so that a failed assertion
// leaves nothing changed for the tests after it.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment();

    void Set(const std::string& Name, const std::string& Value);
    void Unset(const std::string& Name);

private:
    void Remember(const std::string& Name);
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// True when the process runs as root (some permission cases cannot be shown then).
bool IsRoot();

// Ends the test program with a message unless it goes out of scope within
// Seconds: around what must never hang (reading a pipe nobody writes), so
// that a hang fails at once instead of stalling the run. The guarded code
// runs on the calling thread, as windows need.
class Watchdog {
public:
    explicit Watchdog(std::string What, int Seconds = 5);
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    ~Watchdog();

private:
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace testsupport

// Skips the current test, saying why, when the corpus is not at hand.
#define SKIP_WITHOUT_CORPUS()                                                                 \
    do {                                                                                      \
        if (testsupport::CorpusDir().empty())                                                 \
            GTEST_SKIP() << "the archive corpus (shared/corpus) was not found at build time"; \
    } while (0)
