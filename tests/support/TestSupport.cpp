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
    if (!parent.empty()) std::filesystem::create_directories(parent);
    std::ofstream out(PathOf(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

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

const char* LinkKindName(LinkKind kind) { return kind == LinkKind::Junction ? "Junction" : "Symbolic"; }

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
