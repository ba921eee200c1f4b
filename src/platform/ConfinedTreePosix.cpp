// POSIX side of ConfinedTree: each call is one *at() system call (or a few)
// on a descriptor held open, with O_NOFOLLOW or AT_SYMLINK_NOFOLLOW.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "platform/ConfinedTree.h"
#include "platform/ConfinedTreeSystem.h"

namespace FileSystem {

// Creates, reads, moves, links and removes the entries of a directory tree, resolving a single
// name against an open parent descriptor, so a parent renamed meanwhile is still the folder acted
// on. OpenRoot turns a path into the first Held; OpenFolder and MakePrivateFolder step down from
// there. A new file starts in NewFile with mode 0600, gets its bytes from Write or Copy, and goes
// through Seal last, because Seal closes it. HoldRun puts a lock on a staging folder that
// IsDeadRun probes in a later run.
std::string ConfinedTree::Key(const Parts& parts, std::size_t count) { return Joined(parts, count); }

// Gives the reason as a phrase, or an empty string when the name is acceptable; NameError turns
// any reason into EINVAL.
std::string ConfinedTree::NameRefusal(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return "it names no entry of its own";
    if (name.find('/') != std::string::npos) return "it holds a '/'";
    // The system calls take c_str(), which ends at the first zero byte: "a\0b" would silently act
    // on "a".
    if (name.find('\0') != std::string::npos) return "it holds a zero byte";
    return {};
}

namespace confined {

namespace {

// O_DIRECTORY makes the open fail on anything but a folder, so a Held opened with these flags can
// serve as a parent for further calls.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// O_EXCL fails with EEXIST on whatever has the name already, even a dangling link, so existing
// data is never opened for writing.
constexpr int kNewFile = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

int Fd(const Held& held) { return held.native(); }

Kind KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return Kind::Folder;
    if (S_ISREG(mode)) return Kind::File;
    if (S_ISLNK(mode)) return Kind::Link;
    return Kind::Other;
}

constexpr unsigned kIdMask = STATX_TYPE | STATX_MODE | STATX_INO | STATX_BTIME | STATX_CTIME | STATX_SIZE;

std::int64_t Nanoseconds(const struct statx_timestamp& t) { return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

Id IdOfStatx(const struct statx& st) {
    const std::uint64_t birth =
        (st.stx_mask & STATX_BTIME) ? static_cast<std::uint64_t>(Nanoseconds(st.stx_btime))
                                    : static_cast<std::uint64_t>(Nanoseconds(st.stx_ctime)) ^ (st.stx_size << 1 | 1);
    return {static_cast<std::uint64_t>(makedev(st.stx_dev_major, st.stx_dev_minor)), st.stx_ino,
            (st.stx_mask & STATX_BTIME) ? 0 : kChangeTimed, birth};
}

// Widened before multiplying, so a narrower time_t cannot overflow; 64 bits of nanoseconds reach
// about 292 years either side of 1970.
std::int64_t Nanoseconds(const struct timespec& t) { return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

// The answers of a file system that keeps no Unix modes, or no such time,
// to a file of our own: it keeps the file without them.
bool NotKeptHere(int error) { return error == ENOSYS || error == EPERM || error == EOPNOTSUPP || error == EINVAL; }

struct timespec Timespec(std::int64_t ns) {
    std::int64_t seconds = ns / 1000000000, rest = ns % 1000000000;
    // Division rounds toward zero, but tv_nsec must lie in 0..999999999. For ns = -1, seconds is 0
    // and rest -1; the correction gives -1 s and 999999999 ns, the same instant.
    if (rest < 0) {
        rest += 1000000000;
        --seconds;
    }
    return {static_cast<time_t>(seconds), static_cast<long>(rest)};
}

}  // namespace

int Held::Close() {
    if (native_ < 0) return 0;
    // The member is emptied before close runs, so a second Close or the destructor cannot close a
    // number the system has since given to another file, even when close reports an error.
    return close(std::exchange(native_, kNone)) == 0 ? 0 : errno;
}

// The functions below pass names straight to the system, where a '/' would walk further down, so
// names have to be checked before they get there.
int NameError(const std::string& name) { return ConfinedTree::NameRefusal(name).empty() ? 0 : EINVAL; }

Held OpenRoot(const std::string& path, bool create, bool& made, int& error) {
    made = false;
    if (create) {
        std::error_code ec;
        // The error code is not looked at: if creation failed, the open below fails too and
        // supplies the error.
        made = std::filesystem::create_directories(path, ec);
    }
    Held root(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    error = root ? 0 : errno;
    return root;
}

// rmdir refuses a folder that still has entries, so whatever was put there since stays.
void RemoveEmptyRoot(const std::string& path) { rmdir(path.c_str()); }

FolderOpened OpenFolder(const Held& dir, const std::string& name, Create create) {
    FolderOpened opened;
    opened.held = Held(openat(Fd(dir), name.c_str(), kFolderFlags));
    // Opening comes first, so an existing folder is taken as it is, with its permissions
    // unchanged. If someone else makes it between the open and mkdirat, EEXIST leads to the second
    // open and created stays false.
    if (!opened.held && errno == ENOENT && create != Create::No) {
        if (mkdirat(Fd(dir), name.c_str(), create == Create::Private ? 0700 : 0777) == 0)
            opened.created = true;
        else if (errno != EEXIST)
            return {Held(), false, errno, Kind::Missing};
        opened.held = Held(openat(Fd(dir), name.c_str(), kFolderFlags));
    }
    if (!opened.held) {
        opened.error = errno;
        opened.created = false;
        struct stat st {};
        // A refused link can show as ELOOP or as ENOTDIR, which a plain file gives too, so the
        // entry itself is looked at to tell them apart.
        if ((opened.error == ELOOP || opened.error == ENOTDIR) &&
            fstatat(Fd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            opened.inTheWay = S_ISLNK(st.st_mode) ? Kind::Link : Kind::File;
    }
    return opened;
}

FolderOpened MakePrivateFolder(const Held& dir, const std::string& name) {
    if (mkdirat(Fd(dir), name.c_str(), 0700) != 0) return {Held(), false, errno, Kind::Missing};
    FolderOpened opened;
    opened.held = Held(openat(Fd(dir), name.c_str(), kFolderFlags));
    if (!opened.held) {
        // Saved before unlinkat, which may overwrite errno.
        opened.error = errno;
        unlinkat(Fd(dir), name.c_str(), AT_REMOVEDIR);
        return opened;
    }
    opened.created = true;
    fchmod(Fd(opened.held), 0700);  // whatever the umask: a later run knows it by that too
    return opened;
}

// All twelve mode bits are compared: a folder with 02700 fails just as one with 0750 does, and so
// does one owned by another user.
bool IsPrivate(const Held& folder) {
    struct stat st {};
    return fstat(Fd(folder), &st) == 0 && (st.st_mode & 07777) == 0700 && st.st_uid == geteuid();
}

Entry Look(const Held& dir, const std::string& name) {
    struct statx st {};
    if (statx(Fd(dir), name.c_str(), AT_SYMLINK_NOFOLLOW, kIdMask, &st) != 0) return {};
    return {KindOf(st.stx_mode), IdOfStatx(st), st.stx_size};
}

Id IdOf(const Held& held, std::uint32_t* permissions) {
    // Permissions it cannot tell match no mode, so that sealing sets them.
    if (permissions) *permissions = ~std::uint32_t{0};
    struct statx st {};
    if (statx(Fd(held), "", AT_EMPTY_PATH, kIdMask, &st) != 0) return {};
    if (permissions) *permissions = st.stx_mode & 07777;
    return IdOfStatx(st);
}

Held NewFile(const Held& dir, const std::string& name, int& error, std::uint32_t mode) {
    Held file(openat(Fd(dir), name.c_str(), kNewFile, static_cast<mode_t>(mode & 0777)));
    error = file ? 0 : errno;
    return file;
}

// Alternate data streams are a Windows file system's; extended attributes
// are no such thing.
Held NewStream(const Held&, const std::string&, int& error) {
    error = ENOTSUP;
    return Held();
}

int DropStream(Held& stream) { return stream.Close(); }

// The record is written through a shared mapping of its file. The pages are
// the kernel's, so a line is in the file once copied, kill or no kill, and a
// line costs no system call: a run of 20,000 small files made as many appends
// as files, a tenth of its time. The file grows by doubling from one page, its blocks
// reserved first, so that a full disk never faults a copy; the space not used
// yet reads as zero bytes, where the reader stops. Where a mapping cannot be
// had, lines are appended with write().
struct RecordFile {
    Held file;
    char* map = nullptr;
    std::size_t size = 0;
    std::size_t used = 0;
    int guard = -1;
};

namespace {

// Another process of this user may shorten the file under the mapping, and a
// copy past its new end then raises SIGBUS. The handler puts private zero
// pages where the file's were, so that the copy ends, and the record goes on
// with write(); a fault anywhere else is left to what handled it before.
struct Guarded {
    std::atomic<char*> begin{nullptr};
    std::atomic<std::size_t> size{0};
    std::atomic<bool> lost{false};
};
std::array<Guarded, 8> guarded;
struct sigaction busBefore {};

void OnBus(int signal, siginfo_t* info, void* context) {
    auto* at = static_cast<char*>(info->si_addr);
    for (Guarded& g : guarded) {
        char* begin = g.begin.load();
        const std::size_t size = g.size.load();
        if (begin && at >= begin && at < begin + size) {
            mmap(begin, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
            g.lost = true;
            return;
        }
    }
    if (busBefore.sa_flags & SA_SIGINFO) {
        busBefore.sa_sigaction(signal, info, context);
    } else if (busBefore.sa_handler != SIG_DFL && busBefore.sa_handler != SIG_IGN) {
        busBefore.sa_handler(signal);
    } else {
        // The fault comes again on return, and ends the process as it would have.
        struct sigaction plain {};
        plain.sa_handler = SIG_DFL;
        sigaction(SIGBUS, &plain, nullptr);
    }
}

int Guard(char* begin, std::size_t size) {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_sigaction = OnBus;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        return sigaction(SIGBUS, &action, &busBefore) == 0;
    }();
    if (!installed) return -1;
    for (std::size_t i = 0; i < guarded.size(); ++i) {
        char* none = nullptr;
        if (guarded[i].begin.compare_exchange_strong(none, begin)) {
            guarded[i].size = size;
            guarded[i].lost = false;
            return static_cast<int>(i);
        }
    }
    return -1;
}

void Unmap(RecordFile& record) {
    if (!record.map) return;
    if (record.guard >= 0) guarded[static_cast<std::size_t>(record.guard)].begin = nullptr;
    record.guard = -1;
    munmap(record.map, record.size);
    record.map = nullptr;
}

// From here on lines are appended with write(), after the lines alone.
void StopMapping(RecordFile& record) {
    Unmap(record);
    // Should the cut fail, later lines follow zeros that a reader stops at.
    [[maybe_unused]] const int cut = ftruncate(Fd(record.file), static_cast<off_t>(record.used));
}

// The mapping grown to hold at least need bytes, or stopped when it cannot be.
void Grow(RecordFile& record, std::size_t need) {
    std::size_t size = std::max<std::size_t>(record.size, std::size_t{1} << 12);
    while (size < need) size *= 2;
    if (posix_fallocate(Fd(record.file), 0, static_cast<off_t>(size)) != 0) return StopMapping(record);
    Unmap(record);
    void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, Fd(record.file), 0);
    if (map == MAP_FAILED) return StopMapping(record);
    record.map = static_cast<char*>(map);
    record.size = size;
    record.guard = Guard(record.map, size);
    if (record.guard < 0) StopMapping(record);
}

void Append(RecordFile& record, std::string_view line) {
    if (lseek(Fd(record.file), 0, SEEK_END) >= 0) Write(record.file, line.data(), line.size());
}

}  // namespace

void RecordClose::operator()(RecordFile* record) const {
    if (record->map) StopMapping(*record);
    delete record;
}

Record CreateRecord(const Held& dir, const std::string& name, int& error) {
    Held file(openat(Fd(dir), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    error = file ? 0 : errno;
    if (!file) return nullptr;
    Record record(new RecordFile);
    record->file = std::move(file);
    Grow(*record, 0);
    return record;
}

void AddToRecord(RecordFile& record, std::string_view line) {
    if (record.map && record.used + line.size() > record.size) Grow(record, record.used + line.size());
    if (!record.map) return Append(record, line);
    std::memcpy(record.map + record.used, line.data(), line.size());
    if (guarded[static_cast<std::size_t>(record.guard)].lost) {
        // Shortened by someone else, this line with it: it goes after
        // whatever the file holds now, and so do the next ones.
        Unmap(record);
        return Append(record, line);
    }
    record.used += line.size();
}

int Write(const Held& file, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(Fd(file), bytes, size);
        if (n < 0 && errno == EINTR) continue;
        // A write may take fewer bytes than asked, and the loop goes on with the rest; a result of
        // 0 becomes EIO, since retrying it could loop forever.
        if (n <= 0) return n < 0 ? errno : EIO;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

int Seal(Held& file, const ConfinedTree::Stamp& stamp, std::uint32_t permissions) {
    // Permissions only: no set-user-ID, set-group-ID or sticky bit from a
    // release. A file made with them already needs no call (most are, a
    // call saved per file). The time last, since nothing after it changes
    // the file. A mode or time the file system cannot keep (FAT, exFAT,
    // NTFS through FUSE) is no fault of the file, as for unrar x.
    const std::uint32_t mode = stamp.mode & 0777;
    if (permissions != mode && fchmod(Fd(file), mode) != 0 && !NotKeptHere(errno)) return errno;
    if (stamp.mtime) {
        const struct timespec times[2] = {{0, UTIME_NOW},
                                          {static_cast<time_t>(stamp.mtime->first), stamp.mtime->second}};
        if (futimens(Fd(file), times) != 0 && !NotKeptHere(errno)) return errno;
    }
    return file.Close();
}

bool KeptTime(const Held& dir, const std::string& name, Id id, const ConfinedTree::Stamp& stamp) {
    if (!stamp.mtime) return true;
    const Held file(openat(Fd(dir), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    // Only the very file placed.
    if (!file || fstat(Fd(file), &st) != 0 || !S_ISREG(st.st_mode)) return true;
    // Its device and inode: where the identity holds the change time, the
    // stamp and the move have changed that.
    if (static_cast<std::uint64_t>(st.st_dev) != id.volume || static_cast<std::uint64_t>(st.st_ino) != id.file)
        return true;
    if (st.st_mtim.tv_sec == stamp.mtime->first && st.st_mtim.tv_nsec == stamp.mtime->second) return true;
    const struct timespec times[2] = {st.st_atim, {static_cast<time_t>(stamp.mtime->first), stamp.mtime->second}};
    futimens(Fd(file), times);
    return false;
}

int WriteNote(const Held& dir, const std::string& name, const std::string& text) {
    int error = 0;
    Held file = NewFile(dir, name, error);
    if (!file) return error;
    error = Write(file, text.data(), text.size());
    // Closed even after a failed write; the write's error is the one reported, being the earlier
    // cause.
    const int closed = file.Close();
    return error ? error : closed;
}

std::string ReadNote(const Held& dir, const std::string& name) {
    std::string bytes;
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; the S_ISREG test then
    // turns it away. An empty result means an empty note or none that could be read.
    const Held file(openat(Fd(dir), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!file || fstat(Fd(file), &st) != 0 || !S_ISREG(st.st_mode)) return bytes;
    char buffer[1 << 16];
    ssize_t n;
    while ((n = read(Fd(file), buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
}

Held OpenFile(const Held& dir, const std::string& name, bool forLink, int& error) {
    Held file(openat(Fd(dir), name.c_str(), (forLink ? O_PATH : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    // With O_PATH, O_NOFOLLOW opens a link itself instead of failing, so this test is what rejects
    // links. Every failure is reported as ENOENT.
    if (file && (fstat(Fd(file), &st) != 0 || !S_ISREG(st.st_mode))) file = Held();
    error = file ? 0 : ENOENT;
    return file;
}

int HardLink(const Held& file, const Held& dir, const std::string& name) {
    // Through the descriptor: the very file held, whatever its name is now.
    const std::string held = "/proc/self/fd/" + std::to_string(Fd(file));
    if (linkat(AT_FDCWD, held.c_str(), Fd(dir), name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    // Needed where /proc is not mounted; the empty path names the descriptor itself, but Linux may
    // demand a privilege for it.
    if (errno == ENOENT && linkat(Fd(file), "", Fd(dir), name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    return errno;
}

int Copy(const Held& in, const Held& out) {
    struct stat st {};
    if (fstat(Fd(in), &st) != 0) return errno;
    for (;;) {
        const ssize_t n = copy_file_range(Fd(in), nullptr, Fd(out), nullptr, 1 << 30, 0);
        if (n > 0) continue;
        if (n == 0) break;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return errno;
        // No kernel copy here: the plain way.
        char buffer[1 << 16];
        ssize_t r;
        while ((r = read(Fd(in), buffer, sizeof buffer)) > 0)
            if (const int error = Write(out, buffer, static_cast<std::size_t>(r))) return error;
        if (r < 0) return errno;
        break;
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (fchmod(Fd(out), st.st_mode & 0777) != 0 && !NotKeptHere(errno)) return errno;
    if (futimens(Fd(out), times) != 0 && !NotKeptHere(errno)) return errno;
    return 0;
}

int Symlink(const Held& dir, const std::string& name, const std::string& target, bool) {
    return symlinkat(target.c_str(), Fd(dir), name.c_str()) == 0 ? 0 : errno;
}

int SetLinkTime(const Held& dir, const std::string& name, std::int64_t seconds, long nanoseconds) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), nanoseconds}};
    return utimensat(Fd(dir), name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

int Junction(const Held&, const std::string&, const std::string&, const std::vector<std::string>&) { return ENOSYS; }

std::optional<std::string> ReadLink(const Held& dir, const std::string& name) {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = readlinkat(Fd(dir), name.c_str(), buffer.data(), buffer.size());
        if (n < 0) return std::nullopt;
        // readlinkat cuts a long target without saying so, so a full buffer counts as cut. A
        // target of 300 bytes fills 256, then fits in 512 and is trimmed to 300.
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

int Rename(const Held& from, const std::string& name, const Held& to, const std::string& toName, bool replace) {
    if (replace) return renameat(Fd(from), name.c_str(), Fd(to), toName.c_str()) == 0 ? 0 : errno;
    if (renameat2(Fd(from), name.c_str(), Fd(to), toName.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // EINVAL also comes from moving a folder into itself; the plain rename below then reports it
    // again.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: look first, as well as it goes.
    struct stat st {};
    if (fstatat(Fd(to), toName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    return renameat(Fd(from), name.c_str(), Fd(to), toName.c_str()) == 0 ? 0 : errno;
}

int Remove(const Held& dir, const std::string& name, bool folder) {
    return unlinkat(Fd(dir), name.c_str(), folder ? AT_REMOVEDIR : 0) == 0 ? 0 : errno;
}

bool RemoveTree(const Held& dir, const std::string& name) {
    const Held folder(openat(Fd(dir), name.c_str(), kFolderFlags));
    // A file or link does not open as a folder, so it is unlinked itself and a link's target stays
    // untouched.
    if (!folder) return Remove(dir, name) == 0;
    bool all = true;
    // The removal stands left of "&& all", so the remaining entries are still tried after one
    // fails.
    for (const Listed& e : List(folder))
        all = (e.kind == Kind::Folder ? RemoveTree(folder, e.name) : Remove(folder, e.name) == 0) && all;
    return Remove(dir, name, true) == 0 && all;
}

std::vector<Listed> List(const Held& dir) {
    // Read whole before any entry is moved or removed.
    std::vector<Listed> entries;
    const int copy = dup(Fd(dir));
    if (copy < 0) return entries;
    DIR* listing = fdopendir(copy);
    if (!listing) {
        close(copy);
        return entries;
    }
    rewinddir(listing);  // a duplicate shares the offset of an earlier listing
    while (const dirent* e = readdir(listing)) {
        const std::string_view name(e->d_name);
        if (name == "." || name == "..") continue;
        struct stat st {};
        const Kind kind = fstatat(Fd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? KindOf(st.st_mode) : Kind::Other;
        entries.push_back({std::string(name), kind});
    }
    closedir(listing);
    return entries;
}

std::optional<Times> TimesOf(const Held& folder) {
    struct stat st {};
    if (fstat(Fd(folder), &st) != 0) return std::nullopt;
    return Times{Nanoseconds(st.st_atim), Nanoseconds(st.st_mtim)};
}

bool SetTimes(const Held& folder, const Times& times) {
    const struct timespec both[2] = {Timespec(times.access), Timespec(times.write)};
    return futimens(Fd(folder), both) == 0;
}

int SetWriteTime(const Held& folder, std::int64_t seconds, long nanoseconds) {
    // The access time as it is, given: FUSE's file systems of FAT and exFAT
    // drop a modification time that comes without one (UTIME_OMIT).
    struct stat st {};
    if (fstat(Fd(folder), &st) != 0) return errno;
    const struct timespec times[2] = {st.st_atim, {static_cast<time_t>(seconds), nanoseconds}};
    return futimens(Fd(folder), times) == 0 ? 0 : errno;
}

int Pin(const Held&, const std::string&, Held&) { return 0; }

// The lock belongs to the open folder and goes when its last descriptor closes, also when the
// process is killed. LOCK_NB keeps this from waiting.
void HoldRun(const Held& staging) { flock(Fd(staging), LOCK_EX | LOCK_NB); }

bool IsDeadRun(const Held& root, const std::string& name) {
    // A run that goes on holds the lock.
    const Held folder(openat(Fd(root), name.c_str(), kFolderFlags));
    // A fresh open conflicts with a lock held through another one, so getting the lock means no
    // run holds it. It is released again on return, when folder closes.
    return folder && flock(Fd(folder), LOCK_EX | LOCK_NB) == 0;
}

}  // namespace confined
}  // namespace FileSystem
