// Windows side of ConfinedTree. Every folder and entry is opened relative to
// the handle of its parent folder (NtCreateFile with RootDirectory), always
// with FILE_OPEN_REPARSE_POINT, so the system resolves one name at a time
// and opens a link or junction as itself instead of following it. An opened
// handle is acted on only when two answers agree: it is no name-surrogate
// reparse point (a symbolic link, a junction, a mount point), and its name on
// the volume is the name the walk expects. The second catches links that a
// system follows however it is asked (Wine's view of a POSIX link), where
// renaming or deleting the handle would act on the link's target. Renames,
// hard links and deletions all go through such handles, never through paths.

#include <windows.h>

#include <bcrypt.h>
#include <winioctl.h>
#include <winternl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <utility>

#include "platform/ConfinedTree.h"
#include "platform/Win32Support.h"
#include "platform/WindowsNames.h"

namespace FileSystem {

namespace {

using win32::Wide;

constexpr NTSTATUS kNameCollision = static_cast<NTSTATUS>(0xC0000035);
constexpr NTSTATUS kNotADirectory = static_cast<NTSTATUS>(0xC0000103);
constexpr NTSTATUS kNameNotFound = static_cast<NTSTATUS>(0xC0000034);
constexpr NTSTATUS kPathNotFound = static_cast<NTSTATUS>(0xC000003A);
constexpr NTSTATUS kAccessDenied = static_cast<NTSTATUS>(0xC0000022);
constexpr ULONG kFileNameInformation = 9;
constexpr ULONG kFileRenameInformation = 10;
constexpr ULONG kFileLinkInformation = 11;

// Folders are listed, opened below and have their times read through these.
constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
// A folder this tree holds cannot be renamed or removed by anyone meanwhile:
// held open, the root and the staging folder keep the path under which the
// library writes naming our folder.
constexpr ULONG kFolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr ULONG kAnyShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// What renaming, hard-linking or removing an entry needs.
constexpr ACCESS_MASK kMoveAccess = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;

// The volume and file id of an open file, which stay through renames.
std::pair<DWORD, ULONGLONG> IdOf(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return {0, 0};
    return {info.dwVolumeSerialNumber, (ULONGLONG{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

int ErrnoOfStatus(NTSTATUS status) { return win32::ErrnoOf(RtlNtStatusToDosError(status)); }

bool Missing(NTSTATUS status) { return status == kNameNotFound || status == kPathNotFound; }

struct Opened {
    HANDLE handle = nullptr;
    NTSTATUS status = 0;
    bool created = false;

    Opened() = default;
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    Opened(Opened&& other) noexcept
        : handle(std::exchange(other.handle, nullptr)), status(other.status), created(other.created) {}
    Opened& operator=(Opened&& other) noexcept {
        if (this != &other) {
            if (handle) CloseHandle(handle);
            handle = std::exchange(other.handle, nullptr);
            status = other.status;
            created = other.created;
        }
        return *this;
    }
    ~Opened() {
        if (handle) CloseHandle(handle);
    }
    explicit operator bool() const { return handle != nullptr; }
    HANDLE Release() { return std::exchange(handle, nullptr); }
};

// name below the folder dir, resolved by the system as one name: a link
// there is opened as itself, never followed.
Opened OpenAt(HANDLE dir, const std::wstring& name, ACCESS_MASK access, ULONG share, ULONG disposition, ULONG options,
              ULONG attributes = FILE_ATTRIBUTE_NORMAL) {
    UNICODE_STRING text;
    text.Buffer = const_cast<PWSTR>(name.c_str());
    text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES object;
    InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, dir, nullptr);
    IO_STATUS_BLOCK io{};
    Opened opened;
    HANDLE handle = nullptr;
    opened.status = NtCreateFile(&handle, access | SYNCHRONIZE, &object, &io, nullptr, attributes, share, disposition,
                                 options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (NT_SUCCESS(opened.status)) {
        opened.handle = handle;
        opened.created = io.Information == FILE_CREATED;
    }
    return opened;
}

// The handle's path on its volume ("\Games\Aurora"), as the system knows it.
std::optional<std::wstring> NameOf(HANDLE handle) {
    std::vector<char> buffer(1024);
    for (;;) {
        IO_STATUS_BLOCK io{};
        const NTSTATUS status = NtQueryInformationFile(handle, &io, buffer.data(), static_cast<ULONG>(buffer.size()),
                                                       static_cast<FILE_INFORMATION_CLASS>(kFileNameInformation));
        if (NT_SUCCESS(status)) {
            const auto* info = reinterpret_cast<const FILE_NAME_INFORMATION*>(buffer.data());
            return std::wstring(info->FileName, info->FileNameLength / sizeof(wchar_t));
        }
        if (buffer.size() >= 1 << 17) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

std::wstring Below(const std::wstring& folder, const std::wstring& name) {
    return folder.ends_with(L'\\') ? folder + name : folder + L'\\' + name;
}

struct Identity {
    ConfinedTree::Kind kind = ConfinedTree::Kind::Other;
    // The handle is the entry at the expected name, not what a link there
    // leads to: only then may it be renamed or removed.
    bool itself = false;
};

Identity Identify(HANDLE handle, const std::wstring& expected) {
    Identity identity;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return identity;
    const std::optional<std::wstring> name = NameOf(handle);
    identity.itself = name && CompareStringOrdinal(name->c_str(), static_cast<int>(name->size()), expected.c_str(),
                                                   static_cast<int>(expected.size()), TRUE) == CSTR_EQUAL;
    if (!identity.itself ||
        ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(tag.ReparseTag)))
        identity.kind = ConfinedTree::Kind::Link;
    else if (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        identity.kind = ConfinedTree::Kind::Folder;
    else
        identity.kind = ConfinedTree::Kind::File;
    return identity;
}

NTSTATUS MoveTo(HANDLE handle, HANDLE dir, const std::wstring& name, bool replace,
                ULONG infoClass = kFileRenameInformation) {
    std::vector<char> buffer(sizeof(FILE_RENAME_INFORMATION) + name.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
    info->ReplaceIfExists = replace;
    info->RootDirectory = dir;
    info->FileNameLength = static_cast<ULONG>(name.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, name.data(), name.size() * sizeof(wchar_t));
    IO_STATUS_BLOCK io{};
    return NtSetInformationFile(handle, &io, info, static_cast<ULONG>(buffer.size()),
                                static_cast<FILE_INFORMATION_CLASS>(infoClass));
}

// Marks the entry of handle (opened with kMoveAccess) for removal when the
// handle closes; a read-only one (archives say so) as any other.
bool Remove(HANDLE handle) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition)) return true;
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
        !(basic.FileAttributes & FILE_ATTRIBUTE_READONLY))
        return false;
    FILE_BASIC_INFO writable{};  // times 0: left as they are
    writable.FileAttributes = basic.FileAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
    if (writable.FileAttributes == 0) writable.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(handle, FileBasicInfo, &writable, sizeof writable) &&
           SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
}

// Moves handle to name in dir (whose volume name is dirName), replacing the
// file or link there, read-only or not; never a folder.
NTSTATUS MoveReplacing(HANDLE handle, HANDLE dir, const std::wstring& dirName, const std::wstring& name) {
    const NTSTATUS moved = MoveTo(handle, dir, name, true);
    if (moved != kAccessDenied) return moved;
    {
        const Opened there = OpenAt(dir, name, kMoveAccess, kAnyShare, FILE_OPEN, 0);
        if (!there) return moved;
        const Identity identity = Identify(there.handle, Below(dirName, name));
        if (!identity.itself || identity.kind == ConfinedTree::Kind::Folder || !Remove(there.handle)) return moved;
    }
    return MoveTo(handle, dir, name, false);
}

struct Listed {
    std::wstring name;
    DWORD attributes = 0;
    bool Folder() const {
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    }
};

// The entries of the folder handle (opened with FILE_LIST_DIRECTORY).
std::vector<Listed> List(HANDLE dir) {
    std::vector<Listed> entries;
    std::vector<char> buffer(64 * 1024);
    for (auto infoClass = FileIdBothDirectoryRestartInfo;;) {
        if (!GetFileInformationByHandleEx(dir, infoClass, buffer.data(), static_cast<DWORD>(buffer.size()))) break;
        infoClass = FileIdBothDirectoryInfo;
        for (std::size_t at = 0;;) {
            const auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
            std::wstring name(e->FileName, e->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") entries.push_back({std::move(name), e->FileAttributes});
            if (e->NextEntryOffset == 0) break;
            at += e->NextEntryOffset;
        }
    }
    return entries;
}

enum class Removal { Removed, Missing, Failed };

// Removes name below dir (whose volume name is dirName): the entry itself,
// with what lies in it when it is a folder, never what a link leads to.
Removal RemoveTree(HANDLE dir, const std::wstring& dirName, const std::wstring& name, bool onlyEmpty = false) {
    Opened entry = OpenAt(dir, name, kMoveAccess | FILE_LIST_DIRECTORY, kAnyShare, FILE_OPEN, 0);
    if (!entry) return Missing(entry.status) ? Removal::Missing : Removal::Failed;
    const std::wstring path = Below(dirName, name);
    const Identity identity = Identify(entry.handle, path);
    if (!identity.itself) return Removal::Failed;
    bool all = true;
    if (identity.kind == ConfinedTree::Kind::Folder && !onlyEmpty)
        for (const Listed& e : List(entry.handle))
            all = RemoveTree(entry.handle, path, e.name) != Removal::Failed && all;
    all = Remove(entry.handle) && all;
    return all ? Removal::Removed : Removal::Failed;
}

// Folders below root whose names start with prefix (no links).
std::vector<std::wstring> FoldersStartingWith(HANDLE root, const std::string& prefix) {
    const std::wstring start = Wide(prefix).value_or(L"");
    std::vector<std::wstring> names;
    for (const Listed& e : List(root))
        if (e.Folder() && e.name.starts_with(start)) names.push_back(e.name);
    return names;
}

// The kept-aside folders that runs made, told by the note a run writes
// there; anything else of the name is not put back.
std::vector<std::wstring> KeptFolders(HANDLE root) {
    std::vector<std::wstring> names = FoldersStartingWith(root, ConfinedTree::kKeptPrefix);
    std::erase_if(names, [&](const std::wstring& name) {
        const Opened readme = OpenAt(root, name + L"\\README.txt", GENERIC_READ, kAnyShare, FILE_OPEN,
                                     FILE_NON_DIRECTORY_FILE);
        if (!readme) return true;
        std::string bytes;
        char buffer[4096];
        DWORD got = 0;
        while (bytes.size() < 65536 && ReadFile(readme.handle, buffer, sizeof buffer, &got, nullptr) && got > 0)
            bytes.append(buffer, got);
        std::erase(bytes, '\r');
        return bytes != ConfinedTree::kKeptReadme;
    });
    return names;
}

std::string RandomSuffix() {
    unsigned char bytes[8] = {};
    BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    std::string text;
    char hex[3];
    for (unsigned char b : bytes) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        text += hex;
    }
    return text;
}

// Why name cannot be one entry as given, and the errno a refusal gives.
int Refusal(const std::string& name, std::string* why) {
    WindowsNames::Refusal refusal = WindowsNames::Judge(name);
    if (why) *why = std::move(refusal.why);
    return refusal.error;
}

LARGE_INTEGER FileTimeOf(std::int64_t seconds, long nanoseconds) {
    // 100-nanosecond steps since 1601.
    LARGE_INTEGER time;
    time.QuadPart = (seconds + 11644473600LL) * 10000000LL + nanoseconds / 100;
    return time;
}

// Sets the times of the folder handle through a second handle that may
// write them (the walk's handles only read).
bool SetTimes(HANDLE folder, LARGE_INTEGER access, LARGE_INTEGER write) {
    Opened writable = OpenAt(folder, L"", FILE_WRITE_ATTRIBUTES, kAnyShare, FILE_OPEN, FILE_DIRECTORY_FILE);
    if (!writable) return false;
    FILE_BASIC_INFO basic{};
    basic.LastAccessTime = access;
    basic.LastWriteTime = write;
    return SetFileInformationByHandle(writable.handle, FileBasicInfo, &basic, sizeof basic);
}

}  // namespace

struct ConfinedTree::System {
    explicit System(ConfinedTree& tree) : t(tree) {}

    // Handle of the folder parts[0..count), walked from the root without
    // following links; creates missing folders when create is set. Null with
    // the status otherwise (Missing reported as Failed with ENOENT).
    HANDLE Folder(const Parts& parts, std::size_t count, bool create, Status& status);
    // Volume name of the folder Folder(parts, count) returned.
    const std::wstring& FolderName(std::size_t count) const { return count == 0 ? rootName : openPaths[count - 1]; }
    // Moves entry (opened with kMoveAccess, checked) into the kept-aside folder.
    bool KeepAside(HANDLE entry, const Parts& parts);
    // The regular file at source that this tree placed, opened with access.
    Opened Source(const Parts& source, ACCESS_MASK access, Status& status);
    // name, checked: its UTF-16 form, or the refusal in the tree's error.
    std::optional<std::wstring> Name(const std::string& name) {
        const int error = Refusal(name, nullptr);
        if (error == 0) return Wide(name);
        t.error_ = error;
        return std::nullopt;
    }

    ConfinedTree& t;
    HANDLE root = nullptr;
    std::wstring rootName;  // on its volume
    std::wstring rootPath;  // full path, with a final '\'
    HANDLE staging = nullptr;
    std::wstring stagingPath;  // full, with a final '\'
    // Volume and file id of every regular file this tree placed, by Key.
    std::unordered_map<std::string, std::pair<DWORD, ULONGLONG>> identities;
    // The file being written: its handle, where it goes, its name in staging.
    Opened file;
    Parts fileParts;
    std::string fileStaged;
    // The folders of the last walk, kept open: entries of one folder follow
    // each other, so most walks start where the last one ended.
    std::vector<std::string> openNames;
    std::vector<HANDLE> openHandles;
    std::vector<std::wstring> openPaths;  // volume names
    std::vector<bool> openMade;           // made by this tree
    // Access and write times of the existing folders walked through, by path
    // ("" for the root), to give them back on undo.
    std::unordered_map<std::string, std::pair<LARGE_INTEGER, LARGE_INTEGER>> folderTimes;
    // The run's record of what it added, in staging.
    Opened record;
    void Record(char kind, std::pair<DWORD, ULONGLONG> id, const std::string& path) {
        if (!record) return;
        const std::string line = Encoded({kind, id.first, id.second, path});
        DWORD put = 0;
        ::WriteFile(record.handle, line.data(), static_cast<DWORD>(line.size()), &put, nullptr);
    }
    // The staging folders of runs that were killed, with their records: a
    // run that goes on holds its staging folder without sharing its removal.
    static std::vector<DeadRun> DeadRuns(HANDLE root, const std::wstring& rootName) {
        std::vector<DeadRun> runs;
        for (const std::wstring& name : FoldersStartingWith(root, kStagingPrefix)) {
            const Opened folder = OpenAt(root, name, kFolderAccess | DELETE, kAnyShare, FILE_OPEN, FILE_DIRECTORY_FILE);
            if (!folder || Identify(folder.handle, Below(rootName, name)).kind != Kind::Folder) continue;
            std::string bytes;
            if (const Opened file = OpenAt(folder.handle, *Wide(kRecordName), GENERIC_READ, kAnyShare, FILE_OPEN,
                                           FILE_NON_DIRECTORY_FILE)) {
                char buffer[1 << 16];
                DWORD got = 0;
                while (ReadFile(file.handle, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
            }
            runs.push_back({win32::Utf8(name), Decoded(bytes)});
        }
        return runs;
    }
    HANDLE kept = nullptr;  // the kept-aside folder's "files" folder
    std::wstring keptPath;  // its volume name
};

ConfinedTree::ConfinedTree(std::string root) : root_(std::move(root)), sys_(std::make_unique<System>(*this)) {}

ConfinedTree::~ConfinedTree() {
    Forget(0);
    // What was kept aside stays, unless undone or dropped: a later run puts
    // it back.
    if (sys_->kept) CloseHandle(sys_->kept);
    CloseStaging();
    if (sys_->root) CloseHandle(sys_->root);
}

bool ConfinedTree::Prepared() const { return sys_->staging != nullptr; }

std::string ConfinedTree::Key(const Parts& parts, std::size_t count) {
    // Windows finds "Readme" under "README": both are one entry.
    std::wstring wide = Wide(Joined(parts, count)).value_or(L"");
    if (!wide.empty()) CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    return wide.empty() ? Joined(parts, count) : win32::Utf8(wide);
}

std::string ConfinedTree::NameRefusal(const std::string& name) {
    std::string why;
    Refusal(name, &why);
    return why;
}

void ConfinedTree::CloseStaging() {
    DropFile();
    sys_->record = Opened();
    if (!sys_->staging) return;
    // What a failed or refused entry left in staging goes with it.
    CloseHandle(std::exchange(sys_->staging, nullptr));
    RemoveTree(sys_->root, sys_->rootName, Wide(stagingName_).value_or(L""));
}

bool ConfinedTree::OpenRoot(bool create) {
    if (sys_->root) return true;
    const std::optional<std::wstring> wide = Wide(root_);
    std::wstring full = wide && !wide->empty() ? win32::FullPathOf(*wide) : std::wstring();
    if (full.empty()) {
        error_ = EINVAL;
        return false;
    }
    if (!full.ends_with(L'\\')) full += L'\\';
    sys_->rootPath = full;
    if (create) {
        // Each missing folder of the root's path, the user's choice of
        // destination; the last one made tells whether the root is ours.
        const std::size_t first = full.find(L'\\', full.starts_with(L"\\\\") ? full.find(L'\\', 2) + 1 : 0);
        for (std::size_t at = first; at != std::wstring::npos && at + 1 < full.size();) {
            at = full.find(L'\\', at + 1);
            if (at == std::wstring::npos) break;
            const bool made = CreateDirectoryW(win32::ApiPath(full.substr(0, at)).c_str(), nullptr);
            if (at + 1 == full.size()) rootMade_ = made;
        }
    }
    const win32::QuietErrors quiet;
    sys_->root = CreateFileW(win32::ApiPath(full).c_str(), kFolderAccess | SYNCHRONIZE, kFolderShare, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (sys_->root == INVALID_HANDLE_VALUE) {
        sys_->root = nullptr;
        error_ = win32::ErrnoOf(GetLastError());
        return false;
    }
    FILE_BASIC_INFO basic{};
    const std::optional<std::wstring> name = NameOf(sys_->root);
    if (GetFileType(sys_->root) != FILE_TYPE_DISK || !name ||
        !GetFileInformationByHandleEx(sys_->root, FileBasicInfo, &basic, sizeof basic) ||
        !(basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(std::exchange(sys_->root, nullptr));
        error_ = ENOTDIR;
        return false;
    }
    sys_->rootName = *name;
    if (!rootMade_) sys_->folderTimes[""] = {basic.LastAccessTime, basic.LastWriteTime};
    error_ = 0;
    return true;
}

ConfinedTree::Status ConfinedTree::Prepare() {
    if (sys_->staging) return Status::Ok;
    if (!OpenRoot(true)) return Fail(error_ == ENOTDIR ? Status::NotAFolder : Status::Failed, error_);
    for (int attempt = 0; attempt < 16 && !sys_->staging; ++attempt) {
        std::string name = kStagingPrefix + RandomSuffix();
        Opened folder = OpenAt(sys_->root, *Wide(name), kFolderAccess, kFolderShare, FILE_CREATE, FILE_DIRECTORY_FILE,
                               FILE_ATTRIBUTE_HIDDEN);
        if (!folder) {
            if (folder.status == kNameCollision) continue;
            return Fail(Status::Failed, ErrnoOfStatus(folder.status));
        }
        sys_->staging = folder.Release();
        stagingName_ = std::move(name);
    }
    if (!sys_->staging) return Fail(Status::Failed, EEXIST);

    // Symbolic links are made by path (the system makes them no other way):
    // the staging folder's full path, checked to name this very folder. It
    // holds nothing of the archive's. Past the old length limit it takes the
    // \\?\ form, with room for our file names.
    const std::wstring folder = sys_->rootPath + *Wide(stagingName_);
    const std::wstring given = folder.size() < MAX_PATH - 20 ? folder : win32::ApiPath(folder);
    bool same = false;
    {
        const win32::QuietErrors quiet;
        const HANDLE byPath = CreateFileW(given.c_str(), FILE_READ_ATTRIBUTES, kAnyShare, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        BY_HANDLE_FILE_INFORMATION a{}, b{};
        if (byPath != INVALID_HANDLE_VALUE) {
            same = GetFileInformationByHandle(byPath, &a) && GetFileInformationByHandle(sys_->staging, &b) &&
                   a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
                   a.nFileIndexLow == b.nFileIndexLow;
            CloseHandle(byPath);
        }
    }
    if (!same) {
        CloseStaging();
        return Fail(Status::Failed, ENOENT);
    }
    sys_->stagingPath = given + L"\\";
    sys_->record = OpenAt(sys_->staging, *Wide(kRecordName), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ,
                          FILE_CREATE, FILE_NON_DIRECTORY_FILE);
    // A killed run that added nothing leaves nothing to ask about.
    for (const DeadRun& run : System::DeadRuns(sys_->root, sys_->rootName))
        if (run.added.empty()) RemoveTree(sys_->root, sys_->rootName, *Wide(run.name));
    return Status::Ok;
}

void ConfinedTree::DropStaging(const std::string& name) {
    if (!sys_->staging) return;
    const std::optional<std::wstring> wide = Wide(name);
    if (!wide) return;
    Opened entry = OpenAt(sys_->staging, *wide, kMoveAccess, kAnyShare, FILE_OPEN, 0);
    if (entry) Remove(entry.handle);
}

void ConfinedTree::Forget(std::size_t depth) {
    while (sys_->openHandles.size() > depth) {
        CloseHandle(sys_->openHandles.back());
        sys_->openHandles.pop_back();
        sys_->openNames.pop_back();
        sys_->openPaths.pop_back();
        sys_->openMade.pop_back();
    }
}

HANDLE ConfinedTree::System::Folder(const Parts& parts, std::size_t count, bool create, Status& status) {
    status = Status::Ok;
    std::size_t same = 0;
    while (same < count && same < openNames.size() && openNames[same] == parts[same]) ++same;
    t.Forget(same);
    // A name refused leaves no folder made before it.
    for (std::size_t i = same; i < count; ++i)
        if (!Name(parts[i])) {
            status = Status::Failed;
            return nullptr;
        }
    for (std::size_t i = same; i < count; ++i) {
        const HANDLE parent = i == 0 ? root : openHandles[i - 1];
        const std::optional<std::wstring> name = Name(parts[i]);
        if (!name) {
            status = Status::Failed;
            return nullptr;
        }
        std::wstring path = Below(FolderName(i), *name);
        Opened folder =
            OpenAt(parent, *name, kFolderAccess, kFolderShare, create ? FILE_OPEN_IF : FILE_OPEN, FILE_DIRECTORY_FILE);
        if (!folder) {
            if (folder.status == kNotADirectory) {
                // A file is in the way, or a link to one.
                const Opened other = OpenAt(parent, *name, FILE_READ_ATTRIBUTES, kAnyShare, FILE_OPEN, 0);
                const bool link = other && Identify(other.handle, path).kind == Kind::Link;
                status = t.Fail(link ? Status::LinkOnTheWay : Status::NotAFolder, ENOTDIR);
            } else {
                status = t.Fail(Status::Failed, ErrnoOfStatus(folder.status));
            }
            return nullptr;
        }
        bool made = folder.created;
        if (made) {
            t.made_[Key(parts, i + 1)] = Kind::Folder;
            Record('D', IdOf(folder.handle), Joined(parts, i + 1));
        } else {
            const Identity identity = Identify(folder.handle, path);
            if (identity.kind != Kind::Folder) {
                const bool link = identity.kind == Kind::Link;
                status = t.Fail(link ? Status::LinkOnTheWay : Status::NotAFolder, link ? ELOOP : ENOTDIR);
                return nullptr;
            }
            if (i > 0 && openMade[i - 1]) {
                made = true;  // below a folder of ours, every folder is ours
            } else if (t.made_.contains(Key(parts, i + 1))) {
                made = true;
            } else if (std::string joined = Joined(parts, i + 1); !folderTimes.contains(joined)) {
                FILE_BASIC_INFO basic{};
                if (GetFileInformationByHandleEx(folder.handle, FileBasicInfo, &basic, sizeof basic))
                    folderTimes[std::move(joined)] = {basic.LastAccessTime, basic.LastWriteTime};
            }
        }
        openNames.push_back(parts[i]);
        openHandles.push_back(folder.Release());
        openPaths.push_back(std::move(path));
        openMade.push_back(made);
    }
    return count == 0 ? root : openHandles[count - 1];
}

ConfinedTree::Look ConfinedTree::Inspect(const Parts& parts) {
    Look look;
    if (parts.empty() || !OpenRoot(false)) {
        look.kind = parts.empty() ? Kind::Folder : Kind::Missing;
        return look;
    }
    Status status;
    const HANDLE dir = sys_->Folder(parts, parts.size() - 1, false, status);
    if (!dir) {
        if (status == Status::Failed && error_ == ENOENT) return look;
        look.status = status;
        return look;
    }
    const std::optional<std::wstring> name = sys_->Name(parts.back());
    if (!name) {
        look.status = Status::Failed;
        return look;
    }
    if (parts.size() > 1 && sys_->openMade[parts.size() - 2]) {
        const auto found = made_.find(Key(parts));
        if (found != made_.end()) look.kind = found->second;
        return look;
    }
    const Opened entry = OpenAt(dir, *name, FILE_READ_ATTRIBUTES, kAnyShare, FILE_OPEN, 0);
    if (entry) look.kind = Identify(entry.handle, Below(sys_->FolderName(parts.size() - 1), *name)).kind;
    return look;
}

ConfinedTree::Status ConfinedTree::Install(const std::string& stagingName, const Parts& parts, Kind kind) {
    if (parts.empty()) return Fail(Status::NotAFolder, EISDIR);
    const auto dropped = [&](Status status, int error) {
        DropStaging(stagingName);
        return Fail(status, error);
    };
    // A name refused leaves no folder made for it.
    const std::optional<std::wstring> name = sys_->Name(parts.back());
    if (!name) return dropped(Status::Failed, error_);
    Status status;
    const HANDLE dir = sys_->Folder(parts, parts.size() - 1, true, status);
    if (!dir) return dropped(status, error_);
    std::string path = Key(parts);
    Opened staged = OpenAt(sys_->staging, *Wide(stagingName), kMoveAccess, kAnyShare, FILE_OPEN, 0);
    if (!staged) return dropped(Status::Failed, ErrnoOfStatus(staged.status));
    const std::pair<DWORD, ULONGLONG> id = IdOf(staged.handle);
    // Nothing there, as mostly: one call. Something there that this tree did
    // not make is moved aside first; what it made itself is removed.
    NTSTATUS moved = MoveTo(staged.handle, dir, *name, false);
    if (moved == kNameCollision) {
        Opened there = OpenAt(dir, *name, kMoveAccess, kAnyShare, FILE_OPEN, 0);
        if (!there && !Missing(there.status)) return dropped(Status::Failed, ErrnoOfStatus(there.status));
        if (there) {
            const Identity identity = Identify(there.handle, Below(sys_->FolderName(parts.size() - 1), *name));
            if (identity.kind == Kind::Folder) return dropped(Status::NotAFolder, EISDIR);
            // A link the system follows however it is opened: moving or
            // removing its handle would act on what it leads to.
            if (!identity.itself) return dropped(Status::Failed, ELOOP);
            if (!made_.contains(path)) {
                if (!sys_->KeepAside(there.handle, parts)) return dropped(Status::Failed, error_);
            } else if (!Remove(there.handle)) {
                return dropped(Status::Failed, EACCES);
            }
        }
        there = Opened();
        moved = MoveTo(staged.handle, dir, *name, false);
    }
    staged = Opened();
    if (!NT_SUCCESS(moved)) {
        const int error = ErrnoOfStatus(moved);
        return dropped(error == EEXIST ? Status::NotAFolder : Status::Failed, error);
    }
    sys_->Record(kind == Kind::Link ? 'L' : 'F', id, Joined(parts));
    if (kind == Kind::File)
        sys_->identities[path] = id;
    else
        sys_->identities.erase(path);
    made_[std::move(path)] = kind;
    return Status::Ok;
}

bool ConfinedTree::System::KeepAside(HANDLE entry, const Parts& parts) {
    if (!kept) {
        char stamp[32];
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_s(&local, &now);
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
        std::string name = std::string(kKeptPrefix) + stamp;
        Opened folder;
        for (int attempt = 0;; ++attempt) {
            folder = OpenAt(root, *Wide(name), kFolderAccess, kFolderShare, FILE_CREATE, FILE_DIRECTORY_FILE,
                            FILE_ATTRIBUTE_HIDDEN);
            if (folder) break;
            if (folder.status != kNameCollision || attempt > 16) {
                t.error_ = ErrnoOfStatus(folder.status);
                return false;
            }
            name = std::string(kKeptPrefix) + stamp + "-" + RandomSuffix().substr(0, 4);
        }
        if (const Opened readme =
                OpenAt(folder.handle, L"README.txt", GENERIC_WRITE, 0, FILE_CREATE, FILE_NON_DIRECTORY_FILE)) {
            std::string text;
            for (const char* c = kKeptReadme; *c; ++c) text += *c == '\n' ? std::string("\r\n") : std::string(1, *c);
            DWORD written = 0;
            WriteFile(readme.handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        }
        Opened files = OpenAt(folder.handle, L"files", kFolderAccess, kFolderShare, FILE_OPEN_IF, FILE_DIRECTORY_FILE);
        const std::optional<std::wstring> path = files ? NameOf(files.handle) : std::nullopt;
        if (!path) {
            t.error_ = files ? EIO : ErrnoOfStatus(files.status);
            return false;
        }
        kept = files.Release();
        keptPath = *path;
        t.keptName_ = name;
    }
    Opened below;
    HANDLE at = kept;
    std::wstring atPath = keptPath;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::wstring name = *Wide(parts[i]);
        atPath = Below(atPath, name);
        Opened next = OpenAt(at, name, kFolderAccess, kFolderShare, FILE_OPEN_IF, FILE_DIRECTORY_FILE);
        if (!next || (!next.created && Identify(next.handle, atPath).kind != Kind::Folder)) {
            t.error_ = next ? ELOOP : ErrnoOfStatus(next.status);
            return false;
        }
        below = std::move(next);
        at = below.handle;
    }
    const NTSTATUS moved = MoveTo(entry, at, *Wide(parts.back()), false);
    if (!NT_SUCCESS(moved)) {
        t.error_ = ErrnoOfStatus(moved);
        return false;
    }
    t.kept_.push_back(Joined(parts, parts.size()));
    return true;
}

ConfinedTree::Status ConfinedTree::MakeFolder(const Parts& parts) {
    if (const Status s = Prepare(); s != Status::Ok) return s;
    Status status;
    return sys_->Folder(parts, parts.size(), true, status) ? Status::Ok : status;
}

ConfinedTree::Status ConfinedTree::SetFolderTime(const Parts& parts, std::int64_t seconds, long nanoseconds) {
    Status status;
    const HANDLE folder = sys_->Folder(parts, parts.size(), false, status);
    if (!folder) return status;
    const LARGE_INTEGER unchanged{};
    return SetTimes(folder, unchanged, FileTimeOf(seconds, nanoseconds)) ? Status::Ok : Fail(Status::Failed, EACCES);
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
        const HANDLE dir = sys_->Folder(parts, parts.size() - 1, false, status);
        const Removal removal =
            !dir ? (error_ == ENOENT ? Removal::Missing : Removal::Failed)
                 : RemoveTree(dir, sys_->FolderName(parts.size() - 1), Wide(parts.back()).value_or(L""), true);
        if (removal == Removal::Removed)
            ++result.removed;
        else if (removal == Removal::Failed)
            ++result.failed;
    }
    // What it replaced goes back, the latest first.
    for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
        const Parts parts = Split(*it);
        Opened below;
        HANDLE from = sys_->kept;
        std::wstring fromPath = sys_->keptPath;
        for (std::size_t i = 0; i + 1 < parts.size() && from; ++i) {
            const std::wstring name = Wide(parts[i]).value_or(L"");
            fromPath = Below(fromPath, name);
            below = OpenAt(from, name, kFolderAccess, kAnyShare, FILE_OPEN, FILE_DIRECTORY_FILE);
            from = below && Identify(below.handle, fromPath).kind == Kind::Folder ? below.handle : nullptr;
        }
        const std::wstring name = Wide(parts.back()).value_or(L"");
        const Opened entry = from ? OpenAt(from, name, kMoveAccess, kAnyShare, FILE_OPEN, 0) : Opened();
        const HANDLE to = entry ? sys_->Folder(parts, parts.size() - 1, true, status) : nullptr;
        if (to && Identify(entry.handle, Below(fromPath, name)).itself &&
            NT_SUCCESS(MoveReplacing(entry.handle, to, sys_->FolderName(parts.size() - 1), name)))
            ++result.restored;
        else
            ++result.failed;
    }
    // Its folders, deepest first, when nothing else came into them.
    std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
        return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
    });
    Forget(0);
    for (const std::string& path : folders) {
        const Parts parts = Split(path);
        if (const HANDLE dir = sys_->Folder(parts, parts.size() - 1, false, status))
            RemoveTree(dir, sys_->FolderName(parts.size() - 1), Wide(parts.back()).value_or(L""), true);
        Forget(0);
    }
    made_.clear();
    sys_->identities.clear();
    kept_.clear();
    Keep();
    if (rootMade_ && sys_->root) {
        CloseHandle(std::exchange(sys_->root, nullptr));
        RemoveDirectoryW(win32::ApiPath(sys_->rootPath).c_str());
    }
    // Last, since every step above touched them.
    for (const auto& [path, times] : sys_->folderTimes) {
        if (path.empty()) {
            if (sys_->root) SetTimes(sys_->root, times.first, times.second);
            continue;
        }
        const Parts parts = Split(path);
        if (const HANDLE folder = sys_->Folder(parts, parts.size(), false, status))
            SetTimes(folder, times.first, times.second);
    }
    Forget(0);
    return result;
}

void ConfinedTree::Keep() {
    if (sys_->kept) {
        CloseHandle(std::exchange(sys_->kept, nullptr));
        RemoveTree(sys_->root, sys_->rootName, Wide(keptName_).value_or(L""));
    }
    kept_.clear();
}

ConfinedTree::LeftOverCount ConfinedTree::LeftOvers(const std::string& root) {
    LeftOverCount left;
    ConfinedTree tree(root);
    if (!tree.OpenRoot(false)) return left;
    for (const DeadRun& run : System::DeadRuns(tree.sys_->root, tree.sys_->rootName))
        for (const Added& added : run.added) left.added += added.kind != 'D';
    std::uint64_t count = 0;
    const std::function<void(HANDLE, const std::wstring&)> countIn = [&](HANDLE dir, const std::wstring& path) {
        for (const Listed& e : List(dir)) {
            if (!e.Folder()) {
                ++count;
                continue;
            }
            const std::wstring below = Below(path, e.name);
            const Opened sub = OpenAt(dir, e.name, kFolderAccess, kAnyShare, FILE_OPEN, FILE_DIRECTORY_FILE);
            if (sub && Identify(sub.handle, below).kind == Kind::Folder) countIn(sub.handle, below);
        }
    };
    for (const std::wstring& name : KeptFolders(tree.sys_->root)) {
        const std::wstring path = Below(Below(tree.sys_->rootName, name), L"files");
        const Opened files =
            OpenAt(tree.sys_->root, name + L"\\files", kFolderAccess, kAnyShare, FILE_OPEN, FILE_DIRECTORY_FILE);
        if (files && Identify(files.handle, path).kind == Kind::Folder) countIn(files.handle, path);
    }
    left.kept = count;
    return left;
}

ConfinedTree::UndoResult ConfinedTree::RestoreLeftOvers(const std::string& root) {
    UndoResult result;
    ConfinedTree tree(root);
    if (!tree.OpenRoot(false)) return result;
    System& sys = *tree.sys_;
    Status status;
    // What killed runs added goes first, where it is still what they made;
    // their folders last, deepest first, when empty.
    const std::vector<DeadRun> runs = System::DeadRuns(sys.root, sys.rootName);
    std::vector<Added> folders;
    for (const DeadRun& run : runs)
        for (const Added& added : run.added) {
            if (added.kind == 'D') {
                folders.push_back(added);
                continue;
            }
            const Parts parts = Split(added.path);
            const HANDLE dir = sys.Folder(parts, parts.size() - 1, false, status);
            const std::optional<std::wstring> name = Wide(parts.back());
            const Opened entry = dir && name ? OpenAt(dir, *name, kMoveAccess, kAnyShare, FILE_OPEN, 0) : Opened();
            if (!entry) continue;
            const Identity identity = Identify(entry.handle, Below(sys.FolderName(parts.size() - 1), *name));
            if (!identity.itself || identity.kind == Kind::Folder ||
                IdOf(entry.handle) != std::pair<DWORD, ULONGLONG>(static_cast<DWORD>(added.volume), added.id))
                continue;  // gone, or no longer theirs
            if (Remove(entry.handle))
                ++result.removed;
            else
                ++result.failed;
        }
    const std::function<void(HANDLE, const std::wstring&, Parts&)> restoreIn = [&](HANDLE dir, const std::wstring& path,
                                                                                   Parts& below) {
        for (const Listed& e : List(dir)) {
            const std::wstring from = Below(path, e.name);
            below.push_back(win32::Utf8(e.name));
            if (e.Folder()) {
                const Opened sub = OpenAt(dir, e.name, kFolderAccess, kAnyShare, FILE_OPEN, FILE_DIRECTORY_FILE);
                if (sub && Identify(sub.handle, from).kind == Kind::Folder) restoreIn(sub.handle, from, below);
            } else {
                const HANDLE to = sys.Folder(below, below.size() - 1, true, status);
                bool folderThere = false;
                // Closed before the move: a file still open cannot be replaced.
                if (const Opened there =
                        to ? OpenAt(to, e.name, FILE_READ_ATTRIBUTES, kAnyShare, FILE_OPEN, 0) : Opened())
                    folderThere =
                        Identify(there.handle, Below(sys.FolderName(below.size() - 1), e.name)).kind == Kind::Folder;
                const Opened entry = OpenAt(dir, e.name, kMoveAccess, kAnyShare, FILE_OPEN, 0);
                if (to && !folderThere && entry && Identify(entry.handle, from).itself &&
                    NT_SUCCESS(MoveReplacing(entry.handle, to, sys.FolderName(below.size() - 1), e.name)))
                    ++result.restored;
                else
                    ++result.failed;
            }
            below.pop_back();
        }
    };
    for (const std::wstring& name : KeptFolders(sys.root)) {
        {
            const std::wstring path = Below(Below(sys.rootName, name), L"files");
            const Opened files =
                OpenAt(sys.root, name + L"\\files", kFolderAccess, kAnyShare, FILE_OPEN, FILE_DIRECTORY_FILE);
            if (files && Identify(files.handle, path).kind == Kind::Folder) {
                Parts below;
                restoreIn(files.handle, path, below);
            }
        }
        tree.Forget(0);
        RemoveTree(sys.root, sys.rootName, name);
    }
    DeepestFirst(folders);
    for (const Added& folder : folders) {
        tree.Forget(0);
        const Parts parts = Split(folder.path);
        const HANDLE dir = sys.Folder(parts, parts.size() - 1, false, status);
        const std::optional<std::wstring> name = Wide(parts.back());
        Opened there = dir && name ? OpenAt(dir, *name, FILE_READ_ATTRIBUTES, kAnyShare, FILE_OPEN, 0) : Opened();
        if (there && IdOf(there.handle) == std::pair<DWORD, ULONGLONG>(static_cast<DWORD>(folder.volume), folder.id)) {
            there = Opened();  // closed before the folder is removed
            RemoveTree(dir, sys.FolderName(parts.size() - 1), *name, true);
        }
    }
    tree.Forget(0);
    for (const DeadRun& run : runs) RemoveTree(sys.root, sys.rootName, *Wide(run.name));
    return result;
}

ConfinedTree::Status ConfinedTree::BeginFile(const Parts& parts) {
    DropFile();
    if (const Status s = Prepare(); s != Status::Ok) return s;
    if (parts.empty()) return Fail(Status::NotAFolder, EISDIR);
    // A name refused, or a link on the way, refuses the file before any of
    // its data is written.
    if (!sys_->Name(parts.back())) return Fail(Status::Failed, error_);
    Status status;
    if (!sys_->Folder(parts, parts.size() - 1, true, status)) return status;
    std::string name = NewStagingFile();
    Opened file = OpenAt(sys_->staging, *Wide(name), GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES, 0, FILE_CREATE,
                         FILE_NON_DIRECTORY_FILE);
    if (!file) return Fail(Status::Failed, ErrnoOfStatus(file.status));
    sys_->file = std::move(file);
    sys_->fileParts = parts;
    sys_->fileStaged = std::move(name);
    return Status::Ok;
}

ConfinedTree::Status ConfinedTree::Append(const void* data, std::size_t size) {
    if (!sys_->file) return Fail(Status::Failed, EBADF);
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD put = 0;
        if (!::WriteFile(sys_->file.handle, bytes, chunk, &put, nullptr) || put == 0)
            return Fail(Status::Failed, win32::ErrnoOf(GetLastError()));
        bytes += put;
        size -= put;
    }
    return Status::Ok;
}

ConfinedTree::Status ConfinedTree::EndFile(const Stamp& stamp) {
    if (!sys_->file) return Fail(Status::Failed, EBADF);
    // Times of 0 are left as they are.
    FILE_BASIC_INFO basic{};
    if (stamp.mtime) basic.LastWriteTime = FileTimeOf(stamp.mtime->first, stamp.mtime->second);
    basic.FileAttributes = stamp.attributes != 0 ? stamp.attributes : FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(sys_->file.handle, FileBasicInfo, &basic, sizeof basic)) {
        const int error = win32::ErrnoOf(GetLastError());
        DropFile();
        return Fail(Status::Failed, error);
    }
    sys_->file = Opened();
    return Install(std::exchange(sys_->fileStaged, {}), std::exchange(sys_->fileParts, {}), Kind::File);
}

void ConfinedTree::DropFile() {
    if (sys_->fileStaged.empty()) return;
    if (sys_->file) Remove(sys_->file.handle);
    sys_->file = Opened();
    sys_->fileParts.clear();
    DropStaging(std::exchange(sys_->fileStaged, {}));
}

ConfinedTree::Status ConfinedTree::MakeSymlink(const Parts& parts, const std::string& target) {
    if (const Status s = Prepare(); s != Status::Ok) return s;
    std::optional<std::wstring> to = Wide(target);
    if (parts.empty() || !to || to->empty()) return Fail(Status::Failed, EINVAL);
    std::replace(to->begin(), to->end(), L'/', L'\\');
    // A Windows link is made for a file or for a folder: what its target is
    // in the tree now tells which.
    Parts resolved(parts.begin(), parts.end() - 1);
    bool inside = true;
    for (const std::string& part : Split(target)) {
        if (part.empty() || part == ".") continue;
        if (part != "..")
            resolved.push_back(part);
        else if (resolved.empty())
            inside = false;
        else
            resolved.pop_back();
    }
    const bool folder = inside && !resolved.empty() && Inspect(resolved).kind == Kind::Folder;
    // A link on the way refuses it before anything is made.
    Status status;
    if (!sys_->Name(parts.back())) return Fail(Status::Failed, error_);
    if (!sys_->Folder(parts, parts.size() - 1, true, status)) return status;

    const std::string name = NewStagingFile();
    const std::wstring at = sys_->stagingPath + *Wide(name);
    const DWORD flags = folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
    bool made = CreateSymbolicLinkW(at.c_str(), to->c_str(), flags | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    // Windows before 10 does not know the flag.
    if (!made && GetLastError() == ERROR_INVALID_PARAMETER) made = CreateSymbolicLinkW(at.c_str(), to->c_str(), flags);
    // Without the privilege or developer mode this system makes no links;
    // that is the entry's failure, not the destination's.
    if (!made)
        return Fail(Status::Failed,
                    GetLastError() == ERROR_PRIVILEGE_NOT_HELD ? ENOSYS : win32::ErrnoOf(GetLastError()));
    // Some systems (Wine) answer yes and make nothing.
    const Opened check = OpenAt(sys_->staging, *Wide(name), FILE_READ_ATTRIBUTES, kAnyShare, FILE_OPEN, 0);
    if (!check) return Fail(Status::Failed, ENOSYS);
    return Install(name, parts, Kind::Link);
}

Opened ConfinedTree::System::Source(const Parts& source, ACCESS_MASK access, Status& status) {
    status = t.Prepare();
    if (status != Status::Ok) return {};
    const auto found = source.empty() ? identities.end() : identities.find(Key(source));
    if (found == identities.end()) {
        status = t.Fail(Status::Failed, ENOENT);
        return {};
    }
    const HANDLE dir = Folder(source, source.size() - 1, false, status);
    if (!dir) return {};
    const std::wstring name = *Wide(source.back());
    Opened file = OpenAt(dir, name, access | FILE_READ_ATTRIBUTES, kAnyShare, FILE_OPEN, FILE_NON_DIRECTORY_FILE);
    // Whatever sits at that name now, unless it is the very file placed.
    if (!file || Identify(file.handle, Below(FolderName(source.size() - 1), name)).kind != Kind::File ||
        IdOf(file.handle) != found->second) {
        status = t.Fail(Status::Failed, ENOENT);
        return {};
    }
    return file;
}

ConfinedTree::Status ConfinedTree::MakeHardLink(const Parts& source, const Parts& parts) {
    Status status;
    const Opened file = sys_->Source(source, FILE_WRITE_ATTRIBUTES, status);
    if (!file) return status;
    // The link is made from the checked handle, never from a path.
    const std::string name = NewStagingFile();
    const NTSTATUS linked = MoveTo(file.handle, sys_->staging, *Wide(name), false, kFileLinkInformation);
    if (!NT_SUCCESS(linked)) return Fail(Status::Failed, ErrnoOfStatus(linked));
    return Install(name, parts, Kind::File);
}

ConfinedTree::Status ConfinedTree::MakeCopy(const Parts& source, const Parts& parts) {
    Status status;
    const Opened in = sys_->Source(source, GENERIC_READ, status);
    if (!in) return status;
    const std::string name = NewStagingFile();
    int error = 0;
    {
        const Opened out = OpenAt(sys_->staging, *Wide(name), GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, 0, FILE_CREATE,
                                  FILE_NON_DIRECTORY_FILE);
        if (!out) return Fail(Status::Failed, ErrnoOfStatus(out.status));
        std::vector<char> buffer(1 << 16);
        for (;;) {
            DWORD got = 0, put = 0;
            if (!ReadFile(in.handle, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
                error = win32::ErrnoOf(GetLastError());
                break;
            }
            if (got == 0) break;
            if (!WriteFile(out.handle, buffer.data(), got, &put, nullptr) || put != got) {
                error = win32::ErrnoOf(GetLastError());
                break;
            }
        }
        // Times and attributes as the source's, set last.
        FILE_BASIC_INFO basic{};
        if (error == 0 && (!GetFileInformationByHandleEx(in.handle, FileBasicInfo, &basic, sizeof basic) ||
                           !SetFileInformationByHandle(out.handle, FileBasicInfo, &basic, sizeof basic)))
            error = win32::ErrnoOf(GetLastError());
    }
    if (error != 0) {
        DropStaging(name);
        return Fail(Status::Failed, error);
    }
    return Install(name, parts, Kind::File);
}

namespace {

// The reparse data of a symbolic link or junction (not in MinGW's headers).
struct ReparseData {
    ULONG ReparseTag;
    USHORT ReparseDataLength;
    USHORT Reserved;
    USHORT SubstituteNameOffset;
    USHORT SubstituteNameLength;
    USHORT PrintNameOffset;
    USHORT PrintNameLength;
};
constexpr ULONG kSymlinkRelative = 1;

}  // namespace

std::optional<std::string> ConfinedTree::ReadLink(const Parts& parts) {
    if (parts.empty() || !OpenRoot(false)) return std::nullopt;
    Status status;
    const HANDLE dir = sys_->Folder(parts, parts.size() - 1, false, status);
    const std::optional<std::wstring> name = dir ? Wide(parts.back()) : std::nullopt;
    if (!name) return std::nullopt;
    const Opened link = OpenAt(dir, *name, FILE_READ_ATTRIBUTES | FILE_READ_EA, kAnyShare, FILE_OPEN, 0);
    if (!link) return std::nullopt;
    const Identity identity = Identify(link.handle, Below(sys_->FolderName(parts.size() - 1), *name));
    if (!identity.itself || identity.kind != Kind::Link) return std::nullopt;
    std::vector<char> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    DWORD got = 0;
    if (!DeviceIoControl(link.handle, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                         static_cast<DWORD>(buffer.size()), &got, nullptr) ||
        got < sizeof(ReparseData))
        return std::nullopt;
    const auto* data = reinterpret_cast<const ReparseData*>(buffer.data());
    // A symbolic link keeps a flags word before its names; a junction none.
    std::size_t names = sizeof(ReparseData);
    bool relative = false;
    if (data->ReparseTag == IO_REPARSE_TAG_SYMLINK) {
        ULONG flags = 0;
        std::memcpy(&flags, buffer.data() + names, sizeof flags);
        relative = flags & kSymlinkRelative;
        names += sizeof flags;
    } else if (data->ReparseTag != IO_REPARSE_TAG_MOUNT_POINT) {
        return std::nullopt;
    }
    if (names + data->SubstituteNameOffset + data->SubstituteNameLength > got) return std::nullopt;
    std::wstring target(data->SubstituteNameLength / sizeof(wchar_t), L'\0');
    std::memcpy(target.data(), buffer.data() + names + data->SubstituteNameOffset, data->SubstituteNameLength);
    std::replace(target.begin(), target.end(), L'\\', L'/');
    // An absolute target keeps its form ("/??/C:/..."): it starts with '/'
    // and is judged as absolute.
    if (!relative && !target.starts_with(L'/')) target.insert(target.begin(), L'/');
    return win32::Utf8(target);
}

}  // namespace FileSystem
