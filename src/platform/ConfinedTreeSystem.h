#pragma once
// The system calls ConfinedTree is built on, one file of them per system
// (ConfinedTreePosix.cpp, ConfinedTreeWin32.cpp). Each acts on one name
// inside a folder held open, never on a path below the root, and none
// follows a link at that name. Errors are errno values (on Windows the
// nearest one); 0 is success.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ConfinedTree.h"

namespace FileSystem::confined {

using Kind = ConfinedTree::Kind;

// A folder or file held open: a descriptor, or on Windows a handle with the
// name the system gives it on its volume (an entry is acted on only when its
// own name is the one expected, never what a link there leads to).
class Held {
public:
#ifdef _WIN32
    using Native = void*;
    static constexpr Native kNone = nullptr;
#else
    using Native = int;
    static constexpr Native kNone = -1;
#endif

    Held() = default;
    explicit Held(Native native) : native_(native) {}
    ~Held() { Close(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    Held(Held&& other) noexcept { *this = std::move(other); }
    Held& operator=(Held&& other) noexcept {
        if (this != &other) {
            Close();
            native_ = std::exchange(other.native_, kNone);
#ifdef _WIN32
            name = std::move(other.name);
            path = std::move(other.path);
#endif
        }
        return *this;
    }

    explicit operator bool() const { return native_ != kNone; }
    Native native() const { return native_; }
    // Closes now; the error of closing (a file's last write can fail there).
    int Close();

#ifdef _WIN32
    std::wstring name;  // on its volume: "\Games\Aurora"
    std::wstring path;  // full path, only where a call takes nothing else
#endif

private:
    Native native_ = kNone;
};

// What stays of a file through renames and never comes back for another:
// device and inode with the birth time (where the file system keeps none,
// the change time and the size, which a rename changes: such an entry is
// then no longer told for certain, and is left); on Windows the volume and
// the 128-bit file id (the 64-bit index where the system gives no other).
// Numbers alone come back: ext4 hands a freed inode out again.
struct Id {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    std::uint64_t high = 0;   // the file id's upper half (Windows); on POSIX kChangeTimed or 0
    std::uint64_t birth = 0;  // in the system's own units
    friend bool operator==(const Id&, const Id&) = default;
};

// The file system keeps no birth time: the identity holds the change time
// and size instead, which writing, stamping, moving and linking change.
constexpr std::uint64_t kChangeTimed = 1;

// Whether now is still the entry this run made as made. Where the identity
// holds the change time (no birth time), nothing of it stays: the run's own
// writes change that time, and such file systems through FUSE (fusefat)
// number an entry anew once the kernel forgets it. There, within the run,
// an entry on the same volume at the run's name is taken for the run's: an
// undo there removes by name, as before identities were kept.
inline bool SameMade(const Id& made, const Id& now) {
    if (made.high == kChangeTimed) return now.volume != 0 && made.volume == now.volume;
    return made == now;
}

struct Entry {
    Kind kind = Kind::Missing;
    Id id;
    std::uint64_t size = 0;  // of a file
};

// Access and modification times in the system's own units.
struct Times {
    std::int64_t access = 0;
    std::int64_t write = 0;
};

// The errno a name gets when this system would not keep it as one entry
// (see ConfinedTree::NameRefusal); 0 when it would.
int NameError(const std::string& name);

// The root: path opened as a folder, following links in it (the user's
// choice of destination); created with its parents when create is set, made
// telling whether its last folder was made now.
Held OpenRoot(const std::string& path, bool create, bool& made, int& error);
// Removes the root folder by path, when empty (after an undo of a run that
// made it).
void RemoveEmptyRoot(const std::string& path);

struct FolderOpened {
    Held held;
    bool created = false;
    int error = 0;
    Kind inTheWay = Kind::Missing;  // Link or File when that refused the walk
};
enum class Create { No, Yes, Private };
// name below dir as a folder, never through a link; made when missing unless
// create is No (Private: for this user only, hidden on Windows).
FolderOpened OpenFolder(const Held& dir, const std::string& name, Create create);
// A folder made now, under a name nobody has: EEXIST when taken.
FolderOpened MakePrivateFolder(const Held& dir, const std::string& name);
// A folder that this user alone may change (on Windows: any folder).
bool IsPrivate(const Held& folder);

// What is at name below dir, not followed.
Entry Look(const Held& dir, const std::string& name);
// Its identity; on POSIX also its permission bits, where asked for.
Id IdOf(const Held& held, std::uint32_t* permissions = nullptr);

// A new empty file at name, exclusively, for writing; on POSIX with the
// permissions mode under the umask.
Held NewFile(const Held& dir, const std::string& name, int& error, std::uint32_t mode = 0600);
// A new alternate data stream called name of the file held, exclusively,
// for writing: ENOTSUP where the file system keeps none. Removed by
// DropStream, which closes it.
Held NewStream(const Held& file, const std::string& name, int& error);
int DropStream(Held& stream);
// A run's record, a file exclusively made that lines are added to: each line
// is in the file as soon as it is added, so that a kill the next moment
// leaves it there, and costs no system call where the system allows.
struct RecordFile;
struct RecordClose {
    void operator()(RecordFile* record) const;
};
using Record = std::unique_ptr<RecordFile, RecordClose>;
Record CreateRecord(const Held& dir, const std::string& name, int& error);
void AddToRecord(RecordFile& record, std::string_view line);
int Write(const Held& file, const void* data, std::size_t size);
// Gives the file its stamp and closes it; permissions are those it has now.
int Seal(Held& file, const ConfinedTree::Stamp& stamp, std::uint32_t permissions);
// After the sealed file of id was renamed to name in dir: gives it its
// stamp's modification time again where the rename took it (FAT through
// FUSE stamps a moved file with the time of the move); false then.
bool KeptTime(const Held& dir, const std::string& name, Id id, const ConfinedTree::Stamp& stamp);
// A small text file, written whole (line ends as the system writes them), or
// read whole; a file read is never a link's target.
int WriteNote(const Held& dir, const std::string& name, const std::string& text);
std::string ReadNote(const Held& dir, const std::string& name);

// The regular file at name, for reading (or, with forLink, for linking).
Held OpenFile(const Held& dir, const std::string& name, bool forLink, int& error);
// A hard link at name to the file held.
int HardLink(const Held& file, const Held& dir, const std::string& name);
// Copies data, permissions and times from in to out.
int Copy(const Held& in, const Held& out);
// A symbolic link at name with target as given; on Windows, folder says what
// it leads to, and dir must have its path.
int Symlink(const Held& dir, const std::string& name, const std::string& target, bool folder);
std::optional<std::string> ReadLink(const Held& dir, const std::string& name);
// The link's own modification time, not its target's.
int SetLinkTime(const Held& dir, const std::string& name, std::int64_t seconds, long nanoseconds);
// A junction at name to the folder at target below the root at rootPath
// (Windows; ENOSYS elsewhere); dir must have its path.
int Junction(const Held& dir, const std::string& name, const std::string& rootPath,
             const std::vector<std::string>& target);

// Moves name in from to toName in to; without replace, EEXIST when something
// is there. A folder is moved only when replace is not set.
int Rename(const Held& from, const std::string& name, const Held& to, const std::string& toName, bool replace);
// Removes a file or link (or, with folder, an empty folder).
int Remove(const Held& dir, const std::string& name, bool folder = false);
// Removes name with everything below it; false when something stayed.
bool RemoveTree(const Held& dir, const std::string& name);

struct Listed {
    std::string name;
    Kind kind = Kind::Other;
};
std::vector<Listed> List(const Held& dir);

std::optional<Times> TimesOf(const Held& folder);
bool SetTimes(const Held& folder, const Times& times);
int SetWriteTime(const Held& folder, std::int64_t seconds, long nanoseconds);

// Gives held the full path that names it below root's, checked to name that
// very folder (Windows, for the call that makes links); 0 elsewhere.
int Pin(const Held& root, const std::string& name, Held& held);
// A run holds its staging folder while it goes on; a later run finds the
// folders of runs that were killed by it.
void HoldRun(const Held& staging);
bool IsDeadRun(const Held& root, const std::string& name);

}  // namespace FileSystem::confined
