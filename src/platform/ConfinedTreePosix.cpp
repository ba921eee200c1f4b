#include "platform/ConfinedTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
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

// The names in the folder open as dir, without "." and "..", read whole
// before any of them is moved or removed.
std::vector<std::string> EntriesOf(int dir) {
    std::vector<std::string> names;
    if (DIR* listing = fdopendir(dup(dir))) {
        rewinddir(listing);  // a duplicate shares the offset of an earlier listing
        while (const dirent* e = readdir(listing))
            if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..") names.emplace_back(e->d_name);
        closedir(listing);
    }
    return names;
}

bool IsFolderAt(int dir, const std::string& name) {
    struct stat st {};
    return fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// Removes the folder name below parent with everything in it, following no
// link; false when something stayed.
bool RemoveTree(int parent, const char* name) {
    const int fd = openat(parent, name, kFolderFlags);
    if (fd < 0) return unlinkat(parent, name, 0) == 0;
    bool all = true;
    for (const std::string& entry : EntriesOf(fd))
        all = (IsFolderAt(fd, entry) ? RemoveTree(fd, entry.c_str()) : unlinkat(fd, entry.c_str(), 0) == 0) && all;
    close(fd);
    return unlinkat(parent, name, AT_REMOVEDIR) == 0 && all;
}

// Names below root that start with prefix and are folders (not links).
std::vector<std::string> FoldersStartingWith(int root, const std::string& prefix) {
    std::vector<std::string> names = EntriesOf(root);
    std::erase_if(names, [&](const std::string& name) { return !name.starts_with(prefix) || !IsFolderAt(root, name); });
    return names;
}

// The whole of a small file below dir, read without following a link.
std::string ReadAt(int dir, const char* name) {
    std::string bytes;
    const int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return bytes;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buffer[1 << 16];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return bytes;
}

ConfinedTree::Kind KindOf(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return ConfinedTree::Kind::Folder;
    if (S_ISREG(st.st_mode)) return ConfinedTree::Kind::File;
    if (S_ISLNK(st.st_mode)) return ConfinedTree::Kind::Link;
    return ConfinedTree::Kind::Other;
}

}  // namespace

struct ConfinedTree::System {
    explicit System(ConfinedTree& tree) : t(tree) {}

    // Descriptor of the folder parts[0..count), walked from the root without
    // following links; creates missing folders when create is set. -1 with
    // the status otherwise (Missing reported as Failed with ENOENT).
    int Folder(const Parts& parts, std::size_t count, bool create, Status& status);
    // Moves what is at parts (in dir) into the kept-aside folder.
    bool KeepAside(int dir, const Parts& parts);
    // Opens the source of a hard link or copy (O_PATH or for reading): a
    // regular file this tree placed and that is still the same file.
    int Source(const Parts& source, int flags, Status& status);

    ConfinedTree& t;
    int rootFd = -1;
    int staging = -1;
    // The folders of the last walk, kept open: entries of one folder follow
    // each other, so most walks start where the last one ended.
    std::vector<std::string> openNames;
    std::vector<int> openFds;
    std::vector<bool> openMade;  // made by this tree
    // Access and modification times of the existing folders walked through,
    // by path ("" for the root), to give them back on undo.
    std::unordered_map<std::string, std::pair<struct timespec, struct timespec>> folderTimes;
    int keptFd = -1;  // the kept-aside folder's "files" folder
    int recordFd = -1;  // the run's record of what it added, in staging
    // The staging folders of runs that were killed, with their records.
    static std::vector<DeadRun> DeadRuns(int rootFd);
    // The kept-aside folders that runs made: private to this user, with the
    // note a run writes. Anything else of the name is not put back.
    static std::vector<std::string> KeptFolders(int rootFd) {
        std::vector<std::string> names = FoldersStartingWith(rootFd, kKeptPrefix);
        std::erase_if(names, [&](const std::string& name) {
            struct stat st {};
            if (fstatat(rootFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || (st.st_mode & 07777) != 0700 ||
                st.st_uid != geteuid())
                return true;
            const int folder = openat(rootFd, name.c_str(), kFolderFlags);
            const bool noted = folder >= 0 && ReadAt(folder, "README.txt") == kKeptReadme;
            if (folder >= 0) close(folder);
            return !noted;
        });
        return names;
    }
    // Notes an entry this run added, by what it is.
    void Record(char kind, const struct stat& st, const std::string& path) {
        if (recordFd < 0) return;
        const std::string line = Encoded({kind, static_cast<std::uint64_t>(st.st_dev),
                                          static_cast<std::uint64_t>(st.st_ino), path});
        [[maybe_unused]] const auto written = write(recordFd, line.data(), line.size());
    }
    // Device and inode of every regular file this tree placed, by Key.
    std::unordered_map<std::string, std::pair<dev_t, ino_t>> identities;
    // The file being written: its descriptor, where it goes, and its name in
    // staging (empty when it was created at its place).
    int fileFd = -1;
    struct stat fileId {};
    Parts fileParts;
    std::string fileStaged;
};

ConfinedTree::ConfinedTree(std::string root) : root_(std::move(root)), sys_(std::make_unique<System>(*this)) {}

bool ConfinedTree::Prepared() const { return sys_->staging >= 0; }

std::string ConfinedTree::Key(const Parts& parts, std::size_t count) { return Joined(parts, count); }

std::string ConfinedTree::NameRefusal(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return "it names no entry of its own";
    if (name.find('/') != std::string::npos) return "it holds a '/'";
    if (name.find('\0') != std::string::npos) return "it holds a zero byte";
    return {};
}

ConfinedTree::~ConfinedTree() {
    Forget(0);
    // What was kept aside stays, unless undone or dropped: a later run puts
    // it back.
    if (sys_->keptFd >= 0) close(sys_->keptFd);
    CloseStaging();
    Forget(0);
    if (sys_->rootFd >= 0) close(sys_->rootFd);
}

void ConfinedTree::CloseStaging() {
    DropFile();
    if (sys_->recordFd >= 0) close(std::exchange(sys_->recordFd, -1));
    if (sys_->staging >= 0) {
        // What a failed or refused entry left in staging goes with it.
        close(sys_->staging);
        RemoveTree(sys_->rootFd, stagingName_.c_str());
        sys_->staging = -1;
    }
}

ConfinedTree::Status ConfinedTree::Prepare() {
    if (sys_->staging >= 0) return Status::Ok;
    if (!OpenRoot(true)) return Fail(error_ == ENOTDIR ? Status::NotAFolder : Status::Failed, error_);
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name = kStagingPrefix + RandomSuffix();
        if (mkdirat(sys_->rootFd, name.c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;
            return Fail(Status::Failed, errno);
        }
        sys_->staging = openat(sys_->rootFd, name.c_str(), kFolderFlags);
        if (sys_->staging < 0) {
            const int error = errno;
            unlinkat(sys_->rootFd, name.c_str(), AT_REMOVEDIR);
            return Fail(Status::Failed, error);
        }
        stagingName_ = std::move(name);
        break;
    }
    if (sys_->staging < 0) return Fail(Status::Failed, EEXIST);
    // Held while the run goes on: a later run tells a live run's staging
    // from a killed one's by it.
    flock(sys_->staging, LOCK_EX | LOCK_NB);
    sys_->recordFd =
        openat(sys_->staging, kRecordName, O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    // A killed run that added nothing leaves nothing to ask about.
    for (const DeadRun& run : System::DeadRuns(sys_->rootFd))
        if (run.added.empty()) RemoveTree(sys_->rootFd, run.name.c_str());
    return Status::Ok;
}

void ConfinedTree::DropStaging(const std::string& name) {
    if (sys_->staging >= 0) unlinkat(sys_->staging, name.c_str(), 0);
}

void ConfinedTree::Forget(std::size_t depth) {
    while (sys_->openFds.size() > depth) {
        close(sys_->openFds.back());
        sys_->openFds.pop_back();
        sys_->openNames.pop_back();
        sys_->openMade.pop_back();
    }
}

int ConfinedTree::System::Folder(const Parts& parts, std::size_t count, bool create, Status& status) {
    status = Status::Ok;
    std::size_t same = 0;
    while (same < count && same < openNames.size() && openNames[same] == parts[same]) ++same;
    t.Forget(same);
    // A name refused leaves no folder made before it.
    for (std::size_t i = same; i < count; ++i)
        if (!NameRefusal(parts[i]).empty()) {
            status = t.Fail(Status::Failed, EINVAL);
            return -1;
        }
    for (std::size_t i = same; i < count; ++i) {
        const int parent = i == 0 ? rootFd : openFds[i - 1];
        const char* name = parts[i].c_str();
        bool made = false;
        int fd = openat(parent, name, kFolderFlags);
        if (fd < 0 && errno == ENOENT && create) {
            if (mkdirat(parent, name, 0777) == 0) {
                made = true;
                t.made_[Key(parts, i + 1)] = Kind::Folder;
            } else if (errno != EEXIST) {
                status = t.Fail(Status::Failed, errno);
                return -1;
            }
            fd = openat(parent, name, kFolderFlags);
            struct stat st {};
            if (made && fd >= 0 && fstat(fd, &st) == 0) Record('D', st, Joined(parts, i + 1));
        } else if (fd >= 0 && i > 0 && openMade[i - 1]) {
            made = true;  // below a folder of ours, every folder is ours
        } else if (fd >= 0) {
            std::string path = Joined(parts, i + 1);
            if (t.made_.contains(Key(parts, i + 1))) {
                made = true;
            } else if (!folderTimes.contains(path)) {
                struct stat st {};
                if (fstat(fd, &st) == 0) folderTimes[std::move(path)] = {st.st_atim, st.st_mtim};
            }
        }
        if (fd < 0) {
            const int error = errno;
            struct stat st {};
            if (error == ELOOP || error == ENOTDIR) {
                const bool link = fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
                status = t.Fail(link ? Status::LinkOnTheWay : Status::NotAFolder, error);
            } else {
                status = t.Fail(Status::Failed, error);
            }
            return -1;
        }
        openNames.push_back(parts[i]);
        openFds.push_back(fd);
        openMade.push_back(made);
    }
    return count == 0 ? rootFd : openFds[count - 1];
}

bool ConfinedTree::OpenRoot(bool create) {
    if (sys_->rootFd >= 0) return true;
    if (create) {
        std::error_code ec;
        rootMade_ = std::filesystem::create_directories(root_, ec);
    }
    sys_->rootFd = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    error_ = sys_->rootFd < 0 ? errno : 0;
    struct stat st {};
    if (sys_->rootFd >= 0 && !rootMade_ && fstat(sys_->rootFd, &st) == 0)
        sys_->folderTimes[""] = {st.st_atim, st.st_mtim};
    return sys_->rootFd >= 0;
}

ConfinedTree::Look ConfinedTree::Inspect(const Parts& parts) {
    Look look;
    if (parts.empty() || !OpenRoot(false)) {
        look.kind = parts.empty() ? Kind::Folder : Kind::Missing;
        return look;
    }
    Status status;
    const int dir = sys_->Folder(parts, parts.size() - 1, false, status);
    if (dir < 0) {
        if (status == Status::Failed && error_ == ENOENT) return look;
        look.status = status;
        return look;
    }
    if (parts.size() > 1 && sys_->openMade[parts.size() - 2]) {
        const auto found = made_.find(Key(parts));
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
    if (!NameRefusal(parts.back()).empty()) {
        DropStaging(stagingName);
        return Fail(Status::Failed, EINVAL);
    }
    Status status;
    const int dir = sys_->Folder(parts, parts.size() - 1, true, status);
    if (dir < 0) {
        DropStaging(stagingName);
        return status;
    }
    const char* name = parts.back().c_str();
    std::string path = Key(parts);
    // What is placed, to know it again as a link's source.
    struct stat placed {};
    if (fstatat(sys_->staging, stagingName.c_str(), &placed, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        return Fail(Status::Failed, error);
    }
    // Nothing there, as mostly: one call. Something there that this tree did
    // not make is moved aside first.
    int moved = renameat2(sys_->staging, stagingName.c_str(), dir, name, RENAME_NOREPLACE);
    if (moved != 0 && (errno == EEXIST || errno == EINVAL || errno == ENOSYS)) {
        struct stat st {};
        const bool there = fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (there && S_ISDIR(st.st_mode)) {
            DropStaging(stagingName);
            return Fail(Status::NotAFolder, EISDIR);
        }
        if (there && !made_.contains(path) && !sys_->KeepAside(dir, parts)) {
            const int error = error_;
            DropStaging(stagingName);
            return Fail(Status::Failed, error);
        }
        // Whatever came meanwhile is not replaced either.
        moved = made_.contains(path) ? renameat(sys_->staging, stagingName.c_str(), dir, name)
                                     : renameat2(sys_->staging, stagingName.c_str(), dir, name, RENAME_NOREPLACE);
    }
    if (moved != 0) {
        const int error = errno;
        DropStaging(stagingName);
        return Fail(error == EISDIR || error == ENOTEMPTY || error == EEXIST ? Status::NotAFolder : Status::Failed,
                    error);
    }
    sys_->Record(kind == Kind::Link ? 'L' : 'F', placed, Joined(parts));
    if (kind == Kind::File)
        sys_->identities[path] = {placed.st_dev, placed.st_ino};
    else
        sys_->identities.erase(path);
    made_[std::move(path)] = kind;
    return Status::Ok;
}

bool ConfinedTree::System::KeepAside(int dir, const Parts& parts) {
    if (keptFd < 0) {
        char stamp[32];
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
        std::string name = std::string(kKeptPrefix) + stamp;
        for (int attempt = 0; mkdirat(rootFd, name.c_str(), 0700) != 0; ++attempt) {
            if (errno != EEXIST || attempt > 16) {
                t.error_ = errno;
                return false;
            }
            name = std::string(kKeptPrefix) + stamp + "-" + RandomSuffix().substr(0, 4);
        }
        const int folder = openat(rootFd, name.c_str(), kFolderFlags);
        if (folder < 0) {
            t.error_ = errno;
            return false;
        }
        fchmod(folder, 0700);  // whatever the umask: a later run knows it by that too
        const int readme = openat(folder, "README.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (readme >= 0) {
            [[maybe_unused]] const auto written = write(readme, kKeptReadme, std::strlen(kKeptReadme));
            close(readme);
        }
        mkdirat(folder, "files", 0700);
        keptFd = openat(folder, "files", kFolderFlags);
        close(folder);
        if (keptFd < 0) {
            t.error_ = errno;
            return false;
        }
        t.keptName_ = name;
    }
    int at = keptFd;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        mkdirat(at, parts[i].c_str(), 0700);
        const int next = openat(at, parts[i].c_str(), kFolderFlags);
        if (at != keptFd) close(at);
        if (next < 0) {
            t.error_ = errno;
            return false;
        }
        at = next;
    }
    const bool moved = renameat(dir, parts.back().c_str(), at, parts.back().c_str()) == 0;
    if (!moved) t.error_ = errno;
    if (at != keptFd) close(at);
    if (moved) t.kept_.push_back(Joined(parts, parts.size()));
    return moved;
}

ConfinedTree::Status ConfinedTree::MakeFolder(const Parts& parts) {
    if (const Status s = Prepare(); s != Status::Ok) return s;
    Status status;
    return sys_->Folder(parts, parts.size(), true, status) < 0 ? status : Status::Ok;
}

ConfinedTree::Status ConfinedTree::SetFolderTime(const Parts& parts, std::int64_t seconds, long nanoseconds) {
    Status status;
    const int fd = sys_->Folder(parts, parts.size(), false, status);
    if (fd < 0) return status;
    const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), nanoseconds}};
    return futimens(fd, times) == 0 ? Status::Ok : Fail(Status::Failed, errno);
}

ConfinedTree::UndoResult ConfinedTree::Undo() {
    UndoResult result;
    CloseStaging();
    Status status;
    // What this tree made, files and links first.
    std::vector<std::string> folders;
    for (const auto& [path, kind] : made_) {
        if (kind == Kind::Folder) {
            folders.push_back(path);
            continue;
        }
        const Parts parts = Split(path);
        const int dir = sys_->Folder(parts, parts.size() - 1, false, status);
        if (dir >= 0 && unlinkat(dir, parts.back().c_str(), 0) == 0)
            ++result.removed;
        else if (errno != ENOENT)
            ++result.failed;
    }
    // What it replaced goes back, the latest first.
    for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
        const Parts parts = Split(*it);
        int from = sys_->keptFd;
        for (std::size_t i = 0; i + 1 < parts.size() && from >= 0; ++i) {
            const int next = openat(from, parts[i].c_str(), kFolderFlags);
            if (from != sys_->keptFd) close(from);
            from = next;
        }
        const int to = from < 0 ? -1 : sys_->Folder(parts, parts.size() - 1, true, status);
        if (to >= 0 && renameat(from, parts.back().c_str(), to, parts.back().c_str()) == 0)
            ++result.restored;
        else
            ++result.failed;
        if (from >= 0 && from != sys_->keptFd) close(from);
    }
    // Its folders, deepest first, when nothing else came into them.
    std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
        return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
    });
    Forget(0);
    for (const std::string& path : folders) {
        const Parts parts = Split(path);
        const int dir = sys_->Folder(parts, parts.size() - 1, false, status);
        if (dir >= 0) unlinkat(dir, parts.back().c_str(), AT_REMOVEDIR);
        Forget(0);
    }
    made_.clear();
    sys_->identities.clear();
    kept_.clear();
    Keep();
    if (rootMade_ && sys_->rootFd >= 0) {
        close(std::exchange(sys_->rootFd, -1));
        rmdir(root_.c_str());
    }
    // Last, since every step above touched them.
    for (const auto& [path, times] : sys_->folderTimes) {
        const struct timespec both[2] = {times.first, times.second};
        if (path.empty()) {
            if (sys_->rootFd >= 0) futimens(sys_->rootFd, both);
            continue;
        }
        const Parts parts = Split(path);
        const int fd = sys_->Folder(parts, parts.size(), false, status);
        if (fd >= 0) futimens(fd, both);
    }
    Forget(0);
    return result;
}

void ConfinedTree::Keep() {
    if (sys_->keptFd >= 0) {
        close(std::exchange(sys_->keptFd, -1));
        RemoveTree(sys_->rootFd, keptName_.c_str());
    }
    kept_.clear();
}

namespace {

// The files below dir, folders followed but no link.
std::uint64_t FilesIn(int dir) {
    std::uint64_t count = 0;
    for (const std::string& name : EntriesOf(dir)) {
        struct stat st {};
        if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(st.st_mode)) {
            ++count;
        } else if (const int sub = openat(dir, name.c_str(), kFolderFlags); sub >= 0) {
            count += FilesIn(sub);
            close(sub);
        }
    }
    return count;
}

}  // namespace

std::vector<ConfinedTree::DeadRun> ConfinedTree::System::DeadRuns(int rootFd) {
    std::vector<DeadRun> runs;
    for (const std::string& name : FoldersStartingWith(rootFd, kStagingPrefix)) {
        const int fd = openat(rootFd, name.c_str(), kFolderFlags);
        if (fd < 0) continue;
        // A run that goes on holds the lock.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) runs.push_back({name, Decoded(ReadAt(fd, kRecordName))});
        close(fd);
    }
    return runs;
}

ConfinedTree::LeftOverCount ConfinedTree::LeftOvers(const std::string& root) {
    LeftOverCount count;
    const int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return count;
    for (const DeadRun& run : System::DeadRuns(fd))
        for (const Added& added : run.added) count.added += added.kind != 'D';
    for (const std::string& name : System::KeptFolders(fd)) {
        const int files = openat(fd, (name + "/files").c_str(), kFolderFlags);
        if (files >= 0) {
            count.kept += FilesIn(files);
            close(files);
        }
    }
    close(fd);
    return count;
}

ConfinedTree::UndoResult ConfinedTree::RestoreLeftOvers(const std::string& root) {
    UndoResult result;
    ConfinedTree tree(root);
    if (!tree.OpenRoot(false)) return result;
    Status status;
    // What killed runs added goes first, where it is still what they made;
    // their folders last, deepest first, when empty.
    const std::vector<DeadRun> runs = System::DeadRuns(tree.sys_->rootFd);
    std::vector<Added> folders;
    for (const DeadRun& run : runs)
        for (const Added& added : run.added) {
            if (added.kind == 'D') {
                folders.push_back(added);
                continue;
            }
            const Parts parts = Split(added.path);
            const int dir = tree.sys_->Folder(parts, parts.size() - 1, false, status);
            struct stat st {};
            if (dir < 0 || fstatat(dir, parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                static_cast<std::uint64_t>(st.st_dev) != added.volume ||
                static_cast<std::uint64_t>(st.st_ino) != added.id || S_ISDIR(st.st_mode))
                continue;  // gone, or no longer theirs
            if (unlinkat(dir, parts.back().c_str(), 0) == 0)
                ++result.removed;
            else
                ++result.failed;
        }
    // What they kept aside goes back.
    const std::function<void(int, Parts&)> restoreIn = [&](int dir, Parts& below) {
        for (const std::string& name : EntriesOf(dir)) {
            struct stat st {};
            if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            below.push_back(name);
            if (S_ISDIR(st.st_mode)) {
                if (const int sub = openat(dir, name.c_str(), kFolderFlags); sub >= 0) {
                    restoreIn(sub, below);
                    close(sub);
                }
            } else {
                const int to = tree.sys_->Folder(below, below.size() - 1, true, status);
                struct stat there {};
                const bool folderThere =
                    to >= 0 && fstatat(to, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(there.st_mode);
                if (to >= 0 && !folderThere && renameat(dir, name.c_str(), to, name.c_str()) == 0)
                    ++result.restored;
                else
                    ++result.failed;
            }
            below.pop_back();
        }
    };
    for (const std::string& name : System::KeptFolders(tree.sys_->rootFd)) {
        const int files = openat(tree.sys_->rootFd, (name + "/files").c_str(), kFolderFlags);
        if (files >= 0) {
            Parts below;
            restoreIn(files, below);
            close(files);
        }
        tree.Forget(0);
        RemoveTree(tree.sys_->rootFd, name.c_str());
    }
    DeepestFirst(folders);
    for (const Added& folder : folders) {
        tree.Forget(0);
        const Parts parts = Split(folder.path);
        const int dir = tree.sys_->Folder(parts, parts.size() - 1, false, status);
        struct stat st {};
        if (dir >= 0 && fstatat(dir, parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
            static_cast<std::uint64_t>(st.st_ino) == folder.id && static_cast<std::uint64_t>(st.st_dev) == folder.volume)
            unlinkat(dir, parts.back().c_str(), AT_REMOVEDIR);
    }
    tree.Forget(0);
    for (const DeadRun& run : runs) RemoveTree(tree.sys_->rootFd, run.name.c_str());
    return result;
}

ConfinedTree::Status ConfinedTree::MakeSymlink(const Parts& parts, const std::string& target) {
    if (const Status s = Prepare(); s != Status::Ok) return s;
    const std::string name = NewStagingFile();
    if (symlinkat(target.c_str(), sys_->staging, name.c_str()) != 0) return Fail(Status::Failed, errno);
    return Install(name, parts, Kind::Link);
}

int ConfinedTree::System::Source(const Parts& source, int flags, Status& status) {
    status = t.Prepare();
    if (status != Status::Ok) return -1;
    const auto found = source.empty() ? identities.end() : identities.find(Key(source));
    if (found == identities.end()) {
        status = t.Fail(Status::Failed, ENOENT);
        return -1;
    }
    const int dir = Folder(source, source.size() - 1, false, status);
    if (dir < 0) return -1;
    const int fd = openat(dir, source.back().c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    // Whatever sits at that name now, unless it is the very file placed.
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != found->second.first ||
        st.st_ino != found->second.second) {
        if (fd >= 0) close(fd);
        status = t.Fail(Status::Failed, ENOENT);
        return -1;
    }
    return fd;
}

ConfinedTree::Status ConfinedTree::MakeHardLink(const Parts& source, const Parts& parts) {
    Status status;
    const int from = sys_->Source(source, O_PATH, status);
    if (from < 0) return status;
    // The link is made to the file held open, not to a name.
    const std::string name = NewStagingFile();
    const std::string held = "/proc/self/fd/" + std::to_string(from);
    int linked = linkat(AT_FDCWD, held.c_str(), sys_->staging, name.c_str(), AT_SYMLINK_FOLLOW);
    if (linked != 0 && errno == ENOENT) linked = linkat(from, "", sys_->staging, name.c_str(), AT_EMPTY_PATH);
    const int error = errno;
    close(from);
    if (linked != 0) return Fail(Status::Failed, error);
    return Install(name, parts, Kind::File);
}

ConfinedTree::Status ConfinedTree::MakeCopy(const Parts& source, const Parts& parts) {
    Status status;
    const int in = sys_->Source(source, O_RDONLY, status);
    if (in < 0) return status;
    struct stat st {};
    fstat(in, &st);
    const std::string name = NewStagingFile();
    const int out = openat(sys_->staging, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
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
    if (error == 0 && (fchmod(out, st.st_mode & 0777) != 0 || futimens(out, times) != 0)) error = errno;
    if (close(out) != 0 && error == 0) error = errno;
    close(in);
    if (error != 0) {
        DropStaging(name);
        return Fail(Status::Failed, error);
    }
    return Install(name, parts, Kind::File);
}

ConfinedTree::Status ConfinedTree::BeginFile(const Parts& parts) {
    DropFile();
    if (const Status s = Prepare(); s != Status::Ok) return s;
    if (parts.empty()) return Fail(Status::NotAFolder, EISDIR);
    if (!NameRefusal(parts.back()).empty()) return Fail(Status::Failed, EINVAL);
    Status status;
    const int dir = sys_->Folder(parts, parts.size() - 1, true, status);
    if (dir < 0) return status;
    constexpr int kNewFile = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    // In a folder this run made, the file is made at its place: nothing of
    // anyone else's is there, and O_EXCL says so if that changed.
    const bool ours = parts.size() == 1 ? rootMade_ : sys_->openMade[parts.size() - 2];
    if (ours && !made_.contains(Key(parts))) {
        sys_->fileFd = openat(dir, parts.back().c_str(), kNewFile, 0600);
        if (sys_->fileFd < 0 && errno != EEXIST) return Fail(Status::Failed, errno);
    }
    if (sys_->fileFd < 0) {
        sys_->fileStaged = NewStagingFile();
        sys_->fileFd = openat(sys_->staging, sys_->fileStaged.c_str(), kNewFile, 0600);
        if (sys_->fileFd < 0) {
            sys_->fileStaged.clear();
            return Fail(Status::Failed, errno);
        }
    }
    fstat(sys_->fileFd, &sys_->fileId);
    if (sys_->fileStaged.empty()) sys_->Record('F', sys_->fileId, Joined(parts));
    sys_->fileParts = parts;
    return Status::Ok;
}

ConfinedTree::Status ConfinedTree::Append(const void* data, std::size_t size) {
    if (sys_->fileFd < 0) return Fail(Status::Failed, EBADF);
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(sys_->fileFd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Fail(Status::Failed, n < 0 ? errno : EIO);
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return Status::Ok;
}

ConfinedTree::Status ConfinedTree::EndFile(const Stamp& stamp) {
    if (sys_->fileFd < 0) return Fail(Status::Failed, EBADF);
    // Permissions only: no set-user-ID, set-group-ID or sticky bit from a
    // release. The time last, since nothing after it changes the file.
    int error = 0;
    if (fchmod(sys_->fileFd, stamp.mode & 0777) != 0) error = errno;
    if (error == 0 && stamp.mtime) {
        const struct timespec times[2] = {{0, UTIME_NOW}, {static_cast<time_t>(stamp.mtime->first), stamp.mtime->second}};
        if (futimens(sys_->fileFd, times) != 0) error = errno;
    }
    if (error == 0 && close(std::exchange(sys_->fileFd, -1)) != 0) error = errno;
    if (error != 0) {
        DropFile();
        return Fail(Status::Failed, error);
    }
    const Parts parts = std::exchange(sys_->fileParts, {});
    const std::string staged = std::exchange(sys_->fileStaged, {});
    if (staged.empty()) {
        std::string key = Key(parts);
        sys_->identities[key] = {sys_->fileId.st_dev, sys_->fileId.st_ino};
        made_[std::move(key)] = Kind::File;
        return Status::Ok;
    }
    return Install(staged, parts, Kind::File);
}

void ConfinedTree::DropFile() {
    if (sys_->fileParts.empty()) return;
    if (sys_->fileFd >= 0) close(std::exchange(sys_->fileFd, -1));
    const struct stat& st = sys_->fileId;
    const Parts parts = std::exchange(sys_->fileParts, {});
    if (const std::string staged = std::exchange(sys_->fileStaged, {}); !staged.empty()) {
        DropStaging(staged);
        return;
    }
    // Made at its place: removed if it is still the file made.
    Status status;
    const int dir = sys_->Folder(parts, parts.size() - 1, false, status);
    struct stat there {};
    if (dir >= 0 && fstatat(dir, parts.back().c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        there.st_ino == st.st_ino && there.st_dev == st.st_dev)
        unlinkat(dir, parts.back().c_str(), 0);
}

std::optional<std::string> ConfinedTree::ReadLink(const Parts& parts) {
    if (parts.empty() || !OpenRoot(false)) return std::nullopt;
    Status status;
    const int dir = sys_->Folder(parts, parts.size() - 1, false, status);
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
