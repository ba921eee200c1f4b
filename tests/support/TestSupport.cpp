#include "support/TestSupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "installer-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Make folders made read-only by a test removable again.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& bytes) {
    const auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

int Run(const std::string& command) {
    const int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string CorpusDir() {
    const std::string dir = CORPUS_DIR;
    if (dir.empty() || !std::filesystem::is_regular_file(dir + "/MANIFEST.md")) return {};
    return dir;
}

std::vector<ManifestRow> CorpusManifest() {
    const std::string corpus = CorpusDir();
    if (corpus.empty()) return {};
    std::ifstream in(corpus + "/MANIFEST.md");
    std::vector<ManifestRow> rows;
    std::string line, folder;
    while (std::getline(in, line)) {
        if (line.starts_with("### ")) {
            const std::size_t slash = line.find("/ - ", 4);
            folder = slash == std::string::npos ? std::string() : line.substr(4, slash - 4);
            continue;
        }
        if (folder.empty() || !line.starts_with("| ") || line.starts_with("| file |")) continue;
        ManifestRow row;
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

bool IsRoot() { return geteuid() == 0; }

ScopedEnvironment::~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second)
            setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            unsetenv(it->first.c_str());
    }
}

void ScopedEnvironment::Remember(const std::string& Name) {
    for (const auto& [name, value] : saved_)
        if (name == Name) return;
    const char* value = std::getenv(Name.c_str());
    saved_.emplace_back(Name, value ? std::optional<std::string>(value) : std::nullopt);
}

void ScopedEnvironment::Set(const std::string& Name, const std::string& Value) {
    Remember(Name);
    setenv(Name.c_str(), Value.c_str(), 1);
}

void ScopedEnvironment::Unset(const std::string& Name) {
    Remember(Name);
    unsetenv(Name.c_str());
}

Watchdog::Watchdog(std::string What, int Seconds)
    : thread_([this, what = std::move(What), Seconds] {
          std::unique_lock lock(mutex_);
          if (finished_.wait_for(lock, std::chrono::seconds(Seconds), [this] { return done_; })) return;
          std::fprintf(stderr, "FAILED: %s did not end within %d seconds; it hangs\n", what.c_str(), Seconds);
          std::fflush(stderr);
          std::_Exit(1);
      }) {}

Watchdog::~Watchdog() {
    {
        const std::lock_guard lock(mutex_);
        done_ = true;
    }
    finished_.notify_one();
    thread_.join();
}

}  // namespace testsupport
