#include "platform/ConfinedTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string_view>
#include <utility>

namespace FileSystem {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::string RandomSuffix() {
    unsigned char bytes[8];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        std::random_device device;
        for (auto& b : bytes) b = static_cast<unsigned char>(device());
    }
    std::string text;
    char hex[3];
    for (unsigned char b : bytes) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        text += hex;
    }
    return text;
}

std::string Joined(const ConfinedTree::Parts& parts, std::size_t count) {
    std::string path;
    for (std::size_t i = 0; i < count; ++i) {
        if (i) path += '/';
        path += parts[i];
    }
    return path;
}

ConfinedTree::Kind KindOf(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return ConfinedTree::Kind::Folder;
    if (S_ISREG(st.st_mode)) return ConfinedTree::Kind::File;
    if (S_ISLNK(st.st_mode)) return ConfinedTree::Kind::Link;
    return ConfinedTree::Kind::Other;
}

}  // namespace

ConfinedTree::ConfinedTree(std::string root) : root_(std::move(root)) {}

ConfinedTree::~ConfinedTree() {
    Forget(0);
    if (staging_ >= 0) {
        // What a failed or refused entry left in staging goes with it.
        if (DIR* dir = fdopendir(dup(staging_))) {
            while (const dirent* e = readdir(dir)) {
                const std::string name = e->d_name;
                if (name != "." && name != "..") unlinkat(staging_, name.c_str(), 0);
            }
            closedir(dir);
        }
        close(staging_);
        unlinkat(rootFd_, stagingName_.c_str(), AT_REMOVEDIR);
    }
    if (rootFd_ >= 0) close(rootFd_);
}

ConfinedTree::Status ConfinedTree::Fail(Status status, int error) {
    error_ = error;
    return status;
}

ConfinedTree::Status ConfinedTree::Prepare() {
    if (staging_ >= 0) return Status::Ok;
    if (!OpenRoot(true)) return Fail(error_ == ENOTDIR ? Status::NotAFolder : Status::Failed, error_);
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name = ".setup-staging-" + RandomSuffix();
        if (mkdirat(rootFd_, name.c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;
            return Fail(Status::Failed, errno);
        }
        staging_ = openat(rootFd_, name.c_str(), kFolderFlags);
        if (staging_ < 0) {
            const int error = errno;
            unlinkat(rootFd_, name.c_str(), AT_REMOVEDIR);
            return Fail(Status::Failed, error);
        }
        stagingName_ = std::move(name);
        break;
    }
    if (staging_ < 0) return Fail(Status::Failed, EEXIST);

    // A writer that fails to create a file may retry under a rewritten path
    // (characters it dislikes turned into '_'), which could name a folder
    // beside the destination. The folder's real path is taken when it holds
    // none of them; otherwise the path through the process's descriptor, which
    // holds only our digits but costs a lookup in /proc on every use.
    struct stat direct {};
    fstat(staging_, &direct);
    const auto same = [&](const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 && st.st_ino == direct.st_ino && st.st_dev == direct.st_dev;
    };
    std::error_code ec;
    const std::string real = std::filesystem::canonical(root_, ec).string() + "/" + stagingName_;
    const std::string viaFd = "/proc/self/fd/" + std::to_string(staging_);
    const bool rewritable = std::any_of(real.begin(), real.end(), [](char c) {
        return static_cast<unsigned char>(c) < 32 || std::string_view("?*<>|\":\\").find(c) != std::string_view::npos;
    });
    if (!ec && same(real) && (!rewritable || !same(viaFd)))
        stagingPrefix_ = real + "/";
    else if (same(viaFd))
        stagingPrefix_ = viaFd + "/";
    else {
        close(std::exchange(staging_, -1));
        unlinkat(rootFd_, stagingName_.c_str(), AT_REMOVEDIR);
        return Fail(Status::Failed, ENOENT);
    }
    return Status::Ok;
}

std::string ConfinedTree::NewStagingFile() {
    std::string name = std::to_string(++counter_);
    name.insert(name.begin(), 's');
    return name;
}

std::string ConfinedTree::StagingPath(const std::string& name) const { return stagingPrefix_ + name; }

void ConfinedTree::DropStaging(const std::string& name) {
    if (staging_ >= 0) unlinkat(staging_, name.c_str(), 0);
}

void ConfinedTree::Forget(std::size_t depth) {
    while (openFds_.size() > depth) {
        close(openFds_.back());
        openFds_.pop_back();
        openNames_.pop_back();
        openMade_.pop_back();
    }
}

int ConfinedTree::Folder(const Parts& parts, std::size_t count, bool create, Status& status) {
    status = Status::Ok;
    std::size_t same = 0;
    while (same < count && same < openNames_.size() && openNames_[same] == parts[same]) ++same;
    Forget(same);
    for (std::size_t i = same; i < count; ++i) {
        const int parent = i == 0 ? rootFd_ : openFds_[i - 1];
        const char* name = parts[i].c_str();
        bool made = false;
        int fd = openat(parent, name, kFolderFlags);
        if (fd < 0 && errno == ENOENT && create) {
            if (mkdirat(parent, name, 0777) == 0) {
                made = true;
                made_[Joined(parts, i + 1)] = Kind::Folder;
            } else if (errno != EEXIST) {
                status = Fail(Status::Failed, errno);
                return -1;
            }
            fd = openat(parent, name, kFolderFlags);
        } else if (fd >= 0 && i > 0 && openMade_[i - 1]) {
            made = true;  // below a folder of ours, every folder is ours
        }
        if (fd < 0) {
            const int error = errno;
            struct stat st {};
            if (error == ELOOP || error == ENOTDIR) {
                const bool link = fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
                status = Fail(link ? Status::LinkOnTheWay : Status::NotAFolder, error);
            } else {
                status = Fail(Status::Failed, error);
            }
            return -1;
        }
        openNames_.push_back(parts[i]);
        openFds_.push_back(fd);
        openMade_.push_back(made);
    }
    return count == 0 ? rootFd_ : openFds_[count - 1];
}

bool ConfinedTree::OpenRoot(bool create) {
    if (rootFd_ >= 0) return true;
    if (create) {
        std::error_code ec;
        std::filesystem::create_directories(root_, ec);
    }
    rootFd_ = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    error_ = rootFd_ < 0 ? errno : 0;
    return rootFd_ >= 0;
}

ConfinedTree::Look ConfinedTree::Inspect(const Parts& parts) {
    Look look;
    if (parts.empty() || !OpenRoot(false)) {
        look.kind = parts.empty() ? Kind::Folder : Kind::Missing;
        return look;
    }
    Status status;
    const int dir = Folder(parts, parts.size() - 1, false, status);
    if (dir < 0) {
        if (status == Status::Failed && error_ == ENOENT) return look;
        look.status = status;
        return look;
    }
    if (parts.size() > 1 && openMade_[parts.size() - 2]) {
        const auto found = made_.find(Joined(parts, parts.size()));
        if (found != made_.end()) look.kind = found->second;
        return look;
    }
    struct stat st {};
    if (fstatat(dir, parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return look;
    look.kind = KindOf(st);
    return look;
}

ConfinedTree::Status ConfinedTree::Install(const std::string& stagingName, const Parts& parts, Kind kind) {
    if (parts.empty()) return Fail(Status::NotAFolder, EISDIR);
    Status status;
    const int dir = Folder(parts, parts.size() - 1, true, status);
    if (dir < 0) {
        DropStaging(stagingName);
        return status;
    }
    if (renameat(staging_, stagingName.c_str(), dir, parts.back().c_str()) != 0) {
        const int error = errno;
        DropStaging(stagingName);
        return Fail(error == EISDIR || error == ENOTEMPTY || error == EEXIST ? Status::NotAFolder : Status::Failed,
                    error);
    }
    made_[Joined(parts, parts.size())] = kind;
    return Status::Ok;
}

ConfinedTree::Status ConfinedTree::Place(const std::string& stagingName, const Parts& parts) {
    if (staging_ < 0) return Fail(Status::Failed, EBADF);
    return Install(stagingName, parts, Kind::File);
}

ConfinedTree::Status ConfinedTree::MakeSymlink(const Parts& parts, const std::string& target) {
    if (const Status s = Prepare(); s != Status::Ok) return s;
    const std::string name = NewStagingFile();
    if (symlinkat(target.c_str(), staging_, name.c_str()) != 0) return Fail(Status::Failed, errno);
    return Install(name, parts, Kind::Link);
}

int ConfinedTree::Source(const Parts& source, Status& status) {
    status = Prepare();
    if (status != Status::Ok) return -1;
    const auto found = source.empty() ? made_.end() : made_.find(Joined(source, source.size()));
    if (found == made_.end() || found->second != Kind::File) {
        status = Fail(Status::Failed, ENOENT);
        return -1;
    }
    return Folder(source, source.size() - 1, false, status);
}

ConfinedTree::Status ConfinedTree::MakeHardLink(const Parts& source, const Parts& parts) {
    Status status;
    const int dir = Source(source, status);
    if (dir < 0) return status;
    struct stat st {};
    const char* from = source.back().c_str();
    if (fstatat(dir, from, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return Fail(Status::Failed, ENOENT);
    const std::string name = NewStagingFile();
    if (linkat(dir, from, staging_, name.c_str(), 0) != 0) return Fail(Status::Failed, errno);
    return Install(name, parts, Kind::File);
}

ConfinedTree::Status ConfinedTree::MakeCopy(const Parts& source, const Parts& parts) {
    Status status;
    const int dir = Source(source, status);
    if (dir < 0) return status;
    const int in = openat(dir, source.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return Fail(Status::Failed, errno == ELOOP ? ENOENT : errno);
    struct stat st {};
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        return Fail(Status::Failed, ENOENT);
    }
    const std::string name = NewStagingFile();
    const int out = openat(staging_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        const int error = errno;
        close(in);
        return Fail(Status::Failed, error);
    }
    int error = 0;
    for (;;) {
        const ssize_t n = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n > 0) continue;
        if (n == 0) break;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
            error = errno;
            break;
        }
        // No kernel copy here: the plain way.
        char buffer[1 << 16];
        ssize_t r;
        while ((r = read(in, buffer, sizeof buffer)) > 0)
            if (write(out, buffer, static_cast<std::size_t>(r)) != r) {
                error = errno ? errno : EIO;
                break;
            }
        if (r < 0) error = errno;
        break;
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (error == 0 && (fchmod(out, st.st_mode & 07777) != 0 || futimens(out, times) != 0)) error = errno;
    if (close(out) != 0 && error == 0) error = errno;
    close(in);
    if (error != 0) {
        DropStaging(name);
        return Fail(Status::Failed, error);
    }
    return Install(name, parts, Kind::File);
}

std::optional<std::string> ConfinedTree::ReadLink(const Parts& parts) {
    if (parts.empty() || !OpenRoot(false)) return std::nullopt;
    Status status;
    const int dir = Folder(parts, parts.size() - 1, false, status);
    if (dir < 0) return std::nullopt;
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = readlinkat(dir, parts.back().c_str(), buffer.data(), buffer.size());
        if (n < 0) return std::nullopt;
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace FileSystem
