#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <utility>
#include <vector>

namespace FileSystem {

namespace {
std::atomic<std::uint64_t> g_bytesRead{0};
}  // namespace

std::string FullPath(const std::string& path) {
    std::string absolute = path;
    if (absolute.empty() || absolute.front() != '/') {
        std::string cwd = CurrentDir();
        absolute = path.empty() ? cwd : cwd + (cwd.ends_with('/') ? "" : "/") + path;
    }
    const bool trailing = absolute.size() > 1 && absolute.back() == '/';

    std::vector<std::string> parts;
    std::size_t pos = 0;
    while (pos <= absolute.size()) {
        std::size_t next = absolute.find('/', pos);
        if (next == std::string::npos) next = absolute.size();
        std::string part = absolute.substr(pos, next - pos);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        pos = next + 1;
    }
    std::string result;
    for (const auto& part : parts) result += "/" + part;
    if (result.empty()) return "/";
    if (trailing) result += '/';
    return result;
}

std::optional<FindData> FindFirst(const std::string& pattern) {
    const std::size_t slash = pattern.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : pattern.substr(0, slash == 0 ? 1 : slash);
    const std::string name = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    if (name.empty()) return std::nullopt;

    if (name.find_first_of("*?") == std::string::npos) {
        struct stat st {};
        if (stat(pattern.c_str(), &st) != 0) return std::nullopt;
        return FindData{name, S_ISDIR(st.st_mode)};
    }
    DIR* dir = opendir(folder.c_str());
    if (!dir) return std::nullopt;
    std::optional<FindData> found;
    while (dirent* entry = readdir(dir)) {
        const std::string entryName = entry->d_name;
        // '[' is literal in these patterns; only '*' and '?' are wildcards.
        std::string escaped;
        for (char c : name) {
            if (c == '[' || c == '\\') escaped += '\\';
            escaped += c;
        }
        if (fnmatch(escaped.c_str(), entryName.c_str(), 0) != 0) continue;
        struct stat st {};
        const std::string full = folder + "/" + entryName;
        found = FindData{entryName, stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)};
        break;
    }
    closedir(dir);
    return found;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string CurrentDir() {
    std::vector<char> buffer(PATH_MAX);
    while (!getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE) return {};
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

bool SetCurrentDir(const std::string& path) { return !path.empty() && chdir(path.c_str()) == 0; }

bool CreateDir(const std::string& path) { return !path.empty() && mkdir(path.c_str(), 0777) == 0; }

std::optional<std::uint64_t> FreeBytes(const std::string& path) {
    struct statvfs vfs {};
    if (statvfs(path.c_str(), &vfs) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

std::string ExecutablePath() {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

File::~File() { Close(); }

bool File::Open(const std::string& path) {
    Close();
    // A device is not even opened: opening some of them does something.
    if (!FileExists(path)) return false;
    // Non-blocking, so that a named pipe put in the file's place meanwhile
    // cannot hang the open; only plain files are kept, on which the flag
    // changes nothing.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0) return false;
    struct stat st {};
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        Close();
        return false;
    }
    return true;
}

std::optional<std::int64_t> File::Size() const {
    struct stat st {};
    if (fd_ < 0 || fstat(fd_, &st) != 0) return std::nullopt;
    return static_cast<std::int64_t>(st.st_size);
}

bool File::Seek(std::int64_t position) {
    return fd_ >= 0 && position >= 0 && lseek(fd_, static_cast<off_t>(position), SEEK_SET) == position;
}

std::optional<std::int64_t> File::Position() const {
    if (fd_ < 0) return std::nullopt;
    const off_t pos = lseek(fd_, 0, SEEK_CUR);
    if (pos < 0) return std::nullopt;
    return static_cast<std::int64_t>(pos);
}

std::optional<std::size_t> File::Read(void* buffer, std::size_t count) {
    if (fd_ < 0) return std::nullopt;
    std::size_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < count) {
        const ssize_t n = ::read(fd_, out + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    g_bytesRead.fetch_add(done, std::memory_order_relaxed);
    return done;
}

std::uint64_t File::BytesRead() { return g_bytesRead.load(std::memory_order_relaxed); }

void File::ResetBytesRead() { g_bytesRead.store(0, std::memory_order_relaxed); }

bool File::Close() {
    if (fd_ < 0) return false;
    const int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0;
}

ReadStatus WhyNotOpened(const std::string& path) {
    struct stat st {};
    if (path.empty()) return ReadStatus::Missing;
    if (stat(path.c_str(), &st) != 0)
        return errno == EACCES || errno == ELOOP ? ReadStatus::Unreadable : ReadStatus::Missing;
    return S_ISREG(st.st_mode) ? ReadStatus::Unreadable : ReadStatus::NotRegularFile;
}

WholeFile ReadWholeFile(const std::string& path, std::uint64_t limit) {
    File file;
    if (!file.Open(path)) return {WhyNotOpened(path), {}};
    const std::optional<std::int64_t> size = file.Size();
    if (!size) return {ReadStatus::Unreadable, {}};
    if (static_cast<std::uint64_t>(*size) > limit) return {ReadStatus::TooLarge, {}};

    // The size is only a hint: the file may grow meanwhile, and some (those
    // of /proc) say 0 and still have content. Reading one byte past the
    // limit tells.
    const std::uint64_t most = limit + 1;
    std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(*size) + 1, most)),
                      '\0');
    std::size_t filled = 0;
    for (;;) {
        const std::optional<std::size_t> n = file.Read(bytes.data() + filled, bytes.size() - filled);
        if (!n) return {ReadStatus::Unreadable, {}};
        filled += *n;
        if (filled > limit) return {ReadStatus::TooLarge, {}};
        if (filled < bytes.size()) break;  // a short read is the end of the file
        bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size() * 2, most)));
    }
    bytes.resize(filled);
    return {ReadStatus::Ok, std::move(bytes)};
}

std::string ReadStatusText(ReadStatus status, std::uint64_t limit) {
    switch (status) {
        case ReadStatus::Ok:
            return {};
        case ReadStatus::Missing:
            return "it does not exist";
        case ReadStatus::NotRegularFile:
            return "it is not a regular file";
        case ReadStatus::TooLarge:
            return "it is larger than " + SizeText(limit);
        case ReadStatus::Unreadable:
            break;
    }
    return "it cannot be read";
}

std::string SizeText(std::uint64_t bytes) {
    if (bytes >= 1000000 && bytes % 1000000 == 0) return std::to_string(bytes / 1000000) + " MB";
    if (bytes >= 1000 && bytes % 1000 == 0) return std::to_string(bytes / 1000) + " KB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

}  // namespace FileSystem
