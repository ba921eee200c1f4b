/*
 * Implements the system-dependent helpers with POSIX calls: temporary folders, shell commands,
 * links, pipes and environment variables. What exists only on Windows gets a fixed answer here, so
 * that shared tests can ask and adapt: a junction is refused with a reason, and FileHeldOpen holds
 * nothing. Most cleanup rests on TempDir, whose destructor removes the folder with whatever a test
 * left in it.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "support/TestSupport.h"

namespace testsupport {

std::filesystem::path LongPathOf(const std::string& utf8) { return PathOf(utf8); }

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "installer-test-XXXXXX").string();
    // mkdtemp makes the folder and writes its name over the X's in this buffer, which is why
    // pattern is kept and then becomes path_.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // Errors go into ec because a destructor must not throw. The walk enters a folder only on the
    // step after visiting it, so the rights added in the loop already apply. Links are passed
    // over, since permissions would change their targets.
    std::error_code ec;
    // Make folders made read-only by a test removable again.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

int Run(const std::string& command) {
    const int status = std::system(command.c_str());
    // system gives a wait status, not an exit code, and a command ended by a signal has no code.
    // One the shell cannot find still exits, with 127.
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

bool IsRoot() { return geteuid() == 0; }

bool AnsiIsWindows1252() { return true; }

std::vector<LinkKind> LinkKinds() { return {LinkKind::Symbolic}; }

bool MakesOwnLinks() { return true; }

// POSIX links do not differ for files and folders, so that argument is unused. The target need not
// exist. Callers should test made, as the message may be filled on success too.
MadeLink MakeLink(const std::string& path, const std::string& target, bool, LinkKind kind) {
    if (kind == LinkKind::Junction) return {false, "junctions are Windows links", false};
    std::error_code ec;
    std::filesystem::create_symlink(target, path, ec);
    return {!ec, ec.message(), false};
}

void RemoveAll(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> entries;
    const std::filesystem::path base = folder;
    for (auto it = std::filesystem::recursive_directory_iterator(base);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().lexically_relative(base).string();
        // Asked first because is_directory follows links and would record a link to a folder as
        // "<folder>".
        if (it->is_symlink())
            entries[name] = "-> " + std::filesystem::read_symlink(it->path()).string();
        else if (it->is_directory())
            entries[name] = "<folder>";
        else
            entries[name] = ReadFile(it->path().string());
    }
    return entries;
}

// mkfifo fails when something already lies at path, and Made() is then false. The destructor
// leaves the pipe in place.
PipeNobodyWrites::PipeNobodyWrites(const std::string& path) : path_(path), made_(mkfifo(path.c_str(), 0644) == 0) {}

PipeNobodyWrites::~PipeNobodyWrites() = default;

FileHeldOpen::FileHeldOpen(const std::string&) {}

FileHeldOpen::~FileHeldOpen() = default;

std::string EndlessDevice(const std::string& beside) {
    // Throws when beside already exists.
    std::filesystem::create_symlink("/dev/zero", beside);
    return beside;
}

void PutEnvironment(const std::string& name, const std::optional<std::string>& value) {
    // An empty value is set as empty here; only nullopt removes the variable.
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
}

}  // namespace testsupport
