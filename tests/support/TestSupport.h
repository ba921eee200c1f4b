#pragma once
// Helpers shared by the test suites: a temporary folder per test that also
// restores the current directory, small file utilities and links. Paths are
// UTF-8 strings, as the program's own.

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/FileSystem.h"

namespace testsupport {

// A path of ours (UTF-8) as the standard library's path, and back: on
// Windows a plain std::string would be read in the ANSI code page.
std::filesystem::path PathOf(const std::string& utf8);
std::string Utf8(const std::filesystem::path& path);
// PathOf in a form that holds at any length (on Windows: full, with \\?\).
std::filesystem::path LongPathOf(const std::string& utf8);

// A fresh folder below the system's temporary folder, removed afterwards;
// the current directory is restored too.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return Utf8(path_); }
    // Path of name below the folder.
    std::string file(const std::string& name) const { return Utf8(path_ / PathOf(name)); }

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

// Sets an environment variable of this process, or removes it (nullopt).
void PutEnvironment(const std::string& name, const std::optional<std::string>& value);

// True when the process runs as root (some permission cases cannot be shown then).
bool IsRoot();

// True when text without a byte-order mark that is not UTF-8 reads as
// Windows-1252: always on Linux, on Windows when that is the ANSI code page.
bool AnsiIsWindows1252();

// Links, for the tests of code that must never follow one.
enum class LinkKind {
    Symbolic,  // a symbolic link
    Junction,  // a Windows junction (folders only, absolute target)
};
// The kinds this system has: symbolic links, and on Windows junctions.
std::vector<LinkKind> LinkKinds();
const char* LinkKindName(LinkKind kind);
struct MadeLink {
    bool made = false;
    std::string why;  // why not, when not made
    // A link the system follows however it is opened: what Wine makes of a
    // link of the system it runs on, since it makes none of its own.
    bool followedAnyway = false;
};
// Whether the system makes symbolic links of its own: Wine answers yes to
// CreateSymbolicLinkW and makes none, so what an extraction would make as a
// link needs a real Windows.
bool MakesOwnLinks();
// A link at path to target ('/' or the system's separator; relative to the
// link's folder, or absolute), to a folder or to a file.
MadeLink MakeLink(const std::string& path, const std::string& target, bool folder, LinkKind kind = LinkKind::Symbolic);
// Removes path with everything below it, links as themselves.
void RemoveAll(const std::string& path);

// What a folder holds, by path below it ('/' separating): files with their
// bytes, "<folder>" for folders, "-> target" for links the system shows as
// links (not followed). Long paths included.
std::map<std::string, std::string> Snapshot(const std::string& folder);

// A named pipe that nobody writes: read as a file, it would wait for ever.
// On POSIX it is made at path; Windows keeps pipes apart from folders
// (\\.\pipe\...), so there Path() names that one instead.
class PipeNobodyWrites {
public:
    explicit PipeNobodyWrites(const std::string& path);
    PipeNobodyWrites(const PipeNobodyWrites&) = delete;
    PipeNobodyWrites& operator=(const PipeNobodyWrites&) = delete;
    ~PipeNobodyWrites();
    const std::string& Path() const { return path_; }
    bool Made() const { return made_; }

private:
    std::string path_;
    bool made_ = false;
    void* handle_ = nullptr;
};

// A file held open as another program holds it: on Windows without sharing
// its removal or renaming, so that nobody replaces it while this lasts.
// POSIX has no such hold: Held() is false there.
class FileHeldOpen {
public:
    explicit FileHeldOpen(const std::string& path);
    FileHeldOpen(const FileHeldOpen&) = delete;
    FileHeldOpen& operator=(const FileHeldOpen&) = delete;
    ~FileHeldOpen();
    bool Held() const { return handle_ != nullptr; }

private:
    void* handle_ = nullptr;
};

// A path beside the given one at which a device reads without end: on POSIX a
// link there to /dev/zero, on Windows the console's name CON in its folder.
std::string EndlessDevice(const std::string& beside);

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
