#pragma once
// Helpers shared by the test suites: a temporary folder per test that also
// restores the current directory, and small file utilities.

#include <filesystem>
#include <string>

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

// True when the process runs as root (some permission cases cannot be shown then).
bool IsRoot();

}  // namespace testsupport
