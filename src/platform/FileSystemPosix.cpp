#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>
#include <vector>

#include "platform/PathStyle.h"

namespace FileSystem {

std::string FullPath(const std::string& path) {
    std::string absolute = path;
    if (absolute.empty() || absolute.front() != '/') {
        std::string cwd = CurrentDir();
        absolute = path.empty() ? cwd : cwd + (cwd.ends_with('/') ? "" : "/") + path;
    }
    const bool trailing = absolute.size() > 1 && absolute.back() == '/';

    std::vector<std::string> parts;
    for (std::string& part : SplitNames(absolute, [](char c) { return IsSeparator(c, PathStyle::Posix); })) {
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
    }
    std::string result;
    for (const auto& part : parts) result += "/" + part;
    if (result.empty()) return "/";
    if (trailing) result += '/';
    return result;
}

std::optional<FindData> FindFirst(const std::string& pattern) {
    const std::string name = pattern.substr(NameStart(pattern, PathStyle::Posix));
    const std::string_view folderPart = FolderOf(pattern, PathStyle::Posix);
    const std::string folder(folderPart.empty() ? std::string_view(".") : folderPart);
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
        // ERANGE means the buffer was too small, so it is doubled and tried again. Other errors
        // give an empty string.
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
    // The cast makes the product 64-bit even where the field types are narrower: 2000000 blocks of
    // 4096 bytes exceed 32 bits.
    return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

std::string ExecutablePath() {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        // readlink cuts a long path silently and adds no terminator. A result that fills the
        // buffer may therefore be cut, and only a shorter one is accepted.
        if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

std::vector<Drive> Drives() { return {{"/", DriveType::Fixed, {}}}; }

bool File::Open(const std::string& path) {
    // Whatever was open is released first, so a failed Open leaves the object closed.
    Close();
    // A device is not even opened: opening some of them does something.
    if (!FileExists(path)) return false;
    // Non-blocking, so that a named pipe put in the file's place meanwhile
    // cannot hang the open; only plain files are kept, on which the flag
    // changes nothing.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    // Stored before the check below so that Close can release the descriptor if it is refused.
    handle_ = fd;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        Close();
        return false;
    }
    return true;
}

std::optional<std::int64_t> File::Size() const {
    struct stat st {};
    if (!IsOpen() || fstat(static_cast<int>(handle_), &st) != 0) return std::nullopt;
    return static_cast<std::int64_t>(st.st_size);
}

bool File::Seek(std::int64_t position) {
    return IsOpen() && position >= 0 &&
           lseek(static_cast<int>(handle_), static_cast<off_t>(position), SEEK_SET) == position;
}

std::optional<std::int64_t> File::Position() const {
    if (!IsOpen()) return std::nullopt;
    // Moving by 0 from the current position changes nothing and returns the offset.
    const off_t pos = lseek(static_cast<int>(handle_), 0, SEEK_CUR);
    if (pos < 0) return std::nullopt;
    return static_cast<std::int64_t>(pos);
}

std::optional<std::size_t> File::ReadSome(char* buffer, std::size_t count) {
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(handle_), buffer, count);
        if (n >= 0) return static_cast<std::size_t>(n);
        // A read interrupted by a signal before any data arrived is repeated, so callers see only
        // real errors.
        if (errno != EINTR) return std::nullopt;
    }
}

bool File::Close() {
    if (!IsOpen()) return false;
    // The handle is cleared before closing, so even a failed close is not repeated on a descriptor
    // number that may since belong to another file.
    const int fd = static_cast<int>(std::exchange(handle_, -1));
    return ::close(fd) == 0;
}

ReadStatus WhyNotOpened(const std::string& path) {
    struct stat st {};
    if (path.empty()) return ReadStatus::Missing;
    // Denied access or a loop of links does not show that the file is absent, so these count as
    // Unreadable.
    if (stat(path.c_str(), &st) != 0)
        return errno == EACCES || errno == ELOOP ? ReadStatus::Unreadable : ReadStatus::Missing;
    // A regular file here means the path looks fine but opening it failed, for example for lack of
    // read permission.
    return S_ISREG(st.st_mode) ? ReadStatus::Unreadable : ReadStatus::NotRegularFile;
}

}  // namespace FileSystem
