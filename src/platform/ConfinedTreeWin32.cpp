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

#include <winioctl.h>
#include <winternl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/ConfinedTree.h"
#include "platform/ConfinedTreeSystem.h"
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
// held open, the staging folder keeps the path under which links are made
// naming our folder.
constexpr ULONG kFolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr ULONG kAnyShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// What renaming, hard-linking or removing an entry needs.
constexpr ACCESS_MASK kMoveAccess = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;

// The volume and file id of an open file, which stay through renames: the
// 128-bit id where the system gives it, else the 64-bit index. (Wine gives
// the host's inode number as the id, which comes back; its creation time is
// the host's change time, which a rename changes, so it cannot help.)
// FILE_ID_INFO and its class, which MinGW declares only for newer targets.
struct FileIdInformation {
    ULONGLONG VolumeSerialNumber;
    BYTE FileId[16];
};
constexpr auto kFileIdInfo = static_cast<FILE_INFO_BY_HANDLE_CLASS>(18);

FileSystem::confined::Id IdOfHandle(HANDLE handle) {
    FileSystem::confined::Id id;
    FileIdInformation info{};
    if (GetFileInformationByHandleEx(handle, kFileIdInfo, &info, sizeof info)) {
        std::memcpy(&id.file, info.FileId, sizeof id.file);
        std::memcpy(&id.high, info.FileId + sizeof id.file, sizeof id.high);
        id.volume = info.VolumeSerialNumber;
        return id;
    }
    BY_HANDLE_FILE_INFORMATION index{};
    if (!GetFileInformationByHandle(handle, &index)) return {};
    id.volume = index.dwVolumeSerialNumber;
    id.file = (ULONGLONG{index.nFileIndexHigh} << 32) | index.nFileIndexLow;
    return id;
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
bool RemoveHandle(HANDLE handle) {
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
        if (!identity.itself || identity.kind == ConfinedTree::Kind::Folder || !RemoveHandle(there.handle))
            return moved;
    }
    return MoveTo(handle, dir, name, false);
}

struct WideListed {
    std::wstring name;
    DWORD attributes = 0;
    bool Folder() const {
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    }
};

// The entries of the folder handle (opened with FILE_LIST_DIRECTORY).
std::vector<WideListed> ListHandle(HANDLE dir) {
    std::vector<WideListed> entries;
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
Removal RemoveTreeAt(HANDLE dir, const std::wstring& dirName, const std::wstring& name, bool onlyEmpty = false) {
    Opened entry = OpenAt(dir, name, kMoveAccess | FILE_LIST_DIRECTORY, kAnyShare, FILE_OPEN, 0);
    if (!entry) return Missing(entry.status) ? Removal::Missing : Removal::Failed;
    const std::wstring path = Below(dirName, name);
    const Identity identity = Identify(entry.handle, path);
    if (!identity.itself) return Removal::Failed;
    bool all = true;
    if (identity.kind == ConfinedTree::Kind::Folder && !onlyEmpty)
        for (const WideListed& e : ListHandle(entry.handle))
            all = RemoveTreeAt(entry.handle, path, e.name) != Removal::Failed && all;
    all = RemoveHandle(entry.handle) && all;
    return all ? Removal::Removed : Removal::Failed;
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
bool SetFolderTimes(HANDLE folder, LARGE_INTEGER access, LARGE_INTEGER write) {
    Opened writable = OpenAt(folder, L"", FILE_WRITE_ATTRIBUTES, kAnyShare, FILE_OPEN, FILE_DIRECTORY_FILE);
    if (!writable) return false;
    FILE_BASIC_INFO basic{};
    basic.LastAccessTime = access;
    basic.LastWriteTime = write;
    return SetFileInformationByHandle(writable.handle, FileBasicInfo, &basic, sizeof basic);
}

}  // namespace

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

namespace confined {

namespace {

HANDLE H(const Held& held) { return static_cast<HANDLE>(held.native()); }

Held Hold(Opened& opened, std::wstring name) {
    Held held(opened.Release());
    held.name = std::move(name);
    return held;
}

std::wstring W(const std::string& name) { return Wide(name).value_or(L""); }

int ErrorOf(NTSTATUS status) { return status == kNameCollision ? EEXIST : ErrnoOfStatus(status); }

}  // namespace

int Held::Close() {
    if (native_) CloseHandle(std::exchange(native_, kNone));
    return 0;
}

int NameError(const std::string& name) { return Refusal(name, nullptr); }

Held OpenRoot(const std::string& path, bool create, bool& made, int& error) {
    made = false;
    const std::optional<std::wstring> wide = Wide(path);
    std::wstring full = wide && !wide->empty() ? win32::FullPathOf(*wide) : std::wstring();
    if (full.empty()) {
        error = EINVAL;
        return {};
    }
    if (!full.ends_with(L'\\')) full += L'\\';
    if (create) {
        // Each missing folder of the root's path, the user's choice of
        // destination; the last one made tells whether the root is ours.
        const std::size_t first = full.find(L'\\', full.starts_with(L"\\\\") ? full.find(L'\\', 2) + 1 : 0);
        for (std::size_t at = first; at != std::wstring::npos && at + 1 < full.size();) {
            at = full.find(L'\\', at + 1);
            if (at == std::wstring::npos) break;
            const bool madeNow = CreateDirectoryW(win32::ApiPath(full.substr(0, at)).c_str(), nullptr);
            if (at + 1 == full.size()) made = madeNow;
        }
    }
    const win32::QuietErrors quiet;
    HANDLE handle = CreateFileW(win32::ApiPath(full).c_str(), kFolderAccess | SYNCHRONIZE, kFolderShare, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = win32::ErrnoOf(GetLastError());
        return {};
    }
    Held root(handle);
    FILE_BASIC_INFO basic{};
    const std::optional<std::wstring> name = NameOf(handle);
    if (GetFileType(handle) != FILE_TYPE_DISK || !name ||
        !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
        !(basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = ENOTDIR;
        return {};
    }
    root.name = *name;
    root.path = full;
    error = 0;
    return root;
}

void RemoveEmptyRoot(const std::string& path) {
    const std::wstring full = win32::FullPathOf(W(path));
    if (!full.empty()) RemoveDirectoryW(win32::ApiPath(full).c_str());
}

FolderOpened OpenFolder(const Held& dir, const std::string& name, Create create) {
    FolderOpened result;
    if ((result.error = Refusal(name, nullptr)) != 0) return result;
    const std::wstring wide = W(name);
    std::wstring path = Below(dir.name, wide);
    Opened folder = OpenAt(H(dir), wide, kFolderAccess, kFolderShare, create == Create::No ? FILE_OPEN : FILE_OPEN_IF,
                           FILE_DIRECTORY_FILE);
    if (!folder) {
        if (folder.status == kNotADirectory) {
            // A file is in the way, or a link to one.
            const Opened other = OpenAt(H(dir), wide, FILE_READ_ATTRIBUTES, kAnyShare, FILE_OPEN, 0);
            const bool link = other && Identify(other.handle, path).kind == Kind::Link;
            result.inTheWay = link ? Kind::Link : Kind::File;
            result.error = ENOTDIR;
        } else {
            result.error = ErrorOf(folder.status);
        }
        return result;
    }
    if (!folder.created) {
        const Identity identity = Identify(folder.handle, path);
        if (identity.kind != Kind::Folder) {
            const bool link = identity.kind == Kind::Link;
            result.inTheWay = link ? Kind::Link : Kind::File;
            result.error = link ? ELOOP : ENOTDIR;
            return result;
        }
    }
    result.created = folder.created;
    result.held = Hold(folder, std::move(path));
    return result;
}

FolderOpened MakePrivateFolder(const Held& dir, const std::string& name) {
    FolderOpened result;
    const std::wstring wide = W(name);
    Opened folder =
        OpenAt(H(dir), wide, kFolderAccess, kFolderShare, FILE_CREATE, FILE_DIRECTORY_FILE, FILE_ATTRIBUTE_HIDDEN);
    if (!folder) {
        result.error = ErrorOf(folder.status);
        return result;
    }
    result.created = true;
    result.held = Hold(folder, Below(dir.name, wide));
    return result;
}

bool IsPrivate(const Held&) { return true; }

Entry Look(const Held& dir, const std::string& name) {
    const std::wstring wide = W(name);
    const Opened entry = OpenAt(H(dir), wide, FILE_READ_ATTRIBUTES, kAnyShare, FILE_OPEN, 0);
    if (!entry) return {};
    FILE_STANDARD_INFO standard{};
    const bool sized = GetFileInformationByHandleEx(entry.handle, FileStandardInfo, &standard, sizeof standard);
    return {Identify(entry.handle, Below(dir.name, wide)).kind, IdOfHandle(entry.handle),
            sized ? static_cast<std::uint64_t>(standard.EndOfFile.QuadPart) : ~std::uint64_t{0}};
}

Id IdOf(const Held& held, std::uint32_t* permissions) {
    if (permissions) *permissions = 0;
    return IdOfHandle(H(held));
}

Held NewFile(const Held& dir, const std::string& name, int& error, std::uint32_t /*mode*/) {
    const std::wstring wide = W(name);
    Opened file = OpenAt(H(dir), wide, GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, 0,
                         FILE_CREATE, FILE_NON_DIRECTORY_FILE);
    error = file ? 0 : ErrorOf(file.status);
    return file ? Hold(file, Below(dir.name, wide)) : Held();
}

// Opened relative to the file's own handle (":name"), the stream can belong
// to no other file, whatever the name says; a volume that keeps no named
// streams says so (Wine's, FAT's), where a path with a ':' would make a file
// of that name on some.
Held NewStream(const Held& file, const std::string& name, int& error) {
    DWORD flags = 0;
    if (!GetVolumeInformationByHandleW(H(file), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) {
        error = win32::ErrnoOf(GetLastError());
        return Held();
    }
    if (!(flags & FILE_NAMED_STREAMS)) {
        error = ENOTSUP;
        return Held();
    }
    const std::wstring wide = L":" + W(name);
    Opened stream = OpenAt(H(file), wide, GENERIC_WRITE | DELETE, 0, FILE_CREATE, FILE_NON_DIRECTORY_FILE);
    error = stream ? 0 : ErrorOf(stream.status);
    return stream ? Hold(stream, file.name + wide) : Held();
}

int DropStream(Held& stream) {
    const FILE_DISPOSITION_INFO disposition{TRUE};
    const int error = SetFileInformationByHandle(H(stream), FileDispositionInfo,
                                                 const_cast<FILE_DISPOSITION_INFO*>(&disposition), sizeof disposition)
                          ? 0
                          : win32::ErrnoOf(GetLastError());
    stream.Close();
    return error;
}

// Appended to: a line goes to the file as it is added.
struct RecordFile {
    Held file;
};

void RecordClose::operator()(RecordFile* record) const { delete record; }

Record CreateRecord(const Held& dir, const std::string& name, int& error) {
    const std::wstring wide = W(name);
    Opened file = OpenAt(H(dir), wide, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, FILE_CREATE,
                         FILE_NON_DIRECTORY_FILE);
    error = file ? 0 : ErrorOf(file.status);
    if (!file) return nullptr;
    return Record(new RecordFile{Hold(file, Below(dir.name, wide))});
}

void AddToRecord(RecordFile& record, std::string_view line) { Write(record.file, line.data(), line.size()); }

int Write(const Held& file, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD put = 0;
        if (!::WriteFile(H(file), bytes, chunk, &put, nullptr) || put == 0) return win32::ErrnoOf(GetLastError());
        bytes += put;
        size -= put;
    }
    return 0;
}

int Seal(Held& file, const ConfinedTree::Stamp& stamp, std::uint32_t /*permissions*/) {
    // Times of 0 are left as they are.
    FILE_BASIC_INFO basic{};
    if (stamp.mtime) basic.LastWriteTime = FileTimeOf(stamp.mtime->first, stamp.mtime->second);
    basic.FileAttributes = stamp.attributes != 0 ? stamp.attributes : FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(H(file), FileBasicInfo, &basic, sizeof basic))
        return win32::ErrnoOf(GetLastError());
    return file.Close();
}

// Windows moves a file with its times.
bool KeptTime(const Held&, const std::string&, Id, const ConfinedTree::Stamp&) { return true; }

int WriteNote(const Held& dir, const std::string& name, const std::string& text) {
    Opened file = OpenAt(H(dir), W(name), GENERIC_WRITE, 0, FILE_CREATE, FILE_NON_DIRECTORY_FILE);
    if (!file) return ErrorOf(file.status);
    std::string lines;
    for (char c : text) lines += c == '\n' ? std::string("\r\n") : std::string(1, c);
    DWORD written = 0;
    return ::WriteFile(file.handle, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr) &&
                   written == lines.size()
               ? 0
               : win32::ErrnoOf(GetLastError());
}

std::string ReadNote(const Held& dir, const std::string& name) {
    std::string bytes;
    const std::wstring wide = W(name);
    const Opened file = OpenAt(H(dir), wide, GENERIC_READ, kAnyShare, FILE_OPEN, FILE_NON_DIRECTORY_FILE);
    if (!file || Identify(file.handle, Below(dir.name, wide)).kind != Kind::File) return bytes;
    char buffer[1 << 16];
    DWORD got = 0;
    while (ReadFile(file.handle, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    std::erase(bytes, '\r');
    return bytes;
}

Held OpenFile(const Held& dir, const std::string& name, bool forLink, int& error) {
    const std::wstring wide = W(name);
    std::wstring path = Below(dir.name, wide);
    Opened file = OpenAt(H(dir), wide, (forLink ? FILE_WRITE_ATTRIBUTES : GENERIC_READ) | FILE_READ_ATTRIBUTES,
                         kAnyShare, FILE_OPEN, FILE_NON_DIRECTORY_FILE);
    if (!file || Identify(file.handle, path).kind != Kind::File) {
        error = ENOENT;
        return {};
    }
    error = 0;
    return Hold(file, std::move(path));
}

int HardLink(const Held& file, const Held& dir, const std::string& name) {
    const NTSTATUS linked = MoveTo(H(file), H(dir), W(name), false, kFileLinkInformation);
    return NT_SUCCESS(linked) ? 0 : ErrorOf(linked);
}

int Copy(const Held& in, const Held& out) {
    std::vector<char> buffer(1 << 16);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(H(in), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
            return win32::ErrnoOf(GetLastError());
        if (got == 0) break;
        if (const int error = Write(out, buffer.data(), got)) return error;
    }
    // Times and attributes as the source's, set last.
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(H(in), FileBasicInfo, &basic, sizeof basic) ||
        !SetFileInformationByHandle(H(out), FileBasicInfo, &basic, sizeof basic))
        return win32::ErrnoOf(GetLastError());
    return 0;
}

int Symlink(const Held& dir, const std::string& name, const std::string& target, bool folder) {
    std::optional<std::wstring> to = Wide(target);
    if (!to || to->empty() || dir.path.empty()) return EINVAL;
    std::replace(to->begin(), to->end(), L'/', L'\\');
    // The system makes links by path only: the folder's own, pinned.
    const std::wstring at = dir.path + W(name);
    const DWORD flags = folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
    bool made = CreateSymbolicLinkW(at.c_str(), to->c_str(), flags | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    // Windows before 10 does not know the flag.
    if (!made && GetLastError() == ERROR_INVALID_PARAMETER) made = CreateSymbolicLinkW(at.c_str(), to->c_str(), flags);
    // Without the privilege or developer mode this system makes no links;
    // that is the entry's failure, not the destination's.
    if (!made) return GetLastError() == ERROR_PRIVILEGE_NOT_HELD ? ENOSYS : win32::ErrnoOf(GetLastError());
    // Some systems (Wine) answer yes and make nothing.
    return Look(dir, name).kind == Kind::Missing ? ENOSYS : 0;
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

std::optional<std::string> ReadLink(const Held& dir, const std::string& name) {
    const std::wstring wide = W(name);
    const Opened link = OpenAt(H(dir), wide, FILE_READ_ATTRIBUTES | FILE_READ_EA, kAnyShare, FILE_OPEN, 0);
    if (!link) return std::nullopt;
    const Identity identity = Identify(link.handle, Below(dir.name, wide));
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

int SetLinkTime(const Held& dir, const std::string& name, std::int64_t seconds, long nanoseconds) {
    const std::wstring wide = W(name);
    const Opened link = OpenAt(H(dir), wide, FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES, kAnyShare, FILE_OPEN, 0);
    if (!link) return ErrorOf(link.status);
    if (!Identify(link.handle, Below(dir.name, wide)).itself) return ELOOP;
    FILE_BASIC_INFO basic{};
    basic.LastWriteTime = FileTimeOf(seconds, nanoseconds);
    return SetFileInformationByHandle(link.handle, FileBasicInfo, &basic, sizeof basic) ? 0
                                                                                         : win32::ErrnoOf(GetLastError());
}

int Junction(const Held& dir, const std::string& name, const std::string& rootPath,
             const std::vector<std::string>& target) {
    // A junction names its folder by full path, in the system's own form.
    std::wstring to = W(rootPath);
    if (to.empty()) return EINVAL;
    std::replace(to.begin(), to.end(), L'/', L'\\');
    if (to.starts_with(L"\\\\?\\")) to.erase(0, 4);
    if (to.starts_with(L"\\\\"))
        to = L"UNC" + to.substr(1);
    for (const std::string& part : target) {
        if (!to.ends_with(L'\\')) to += L'\\';
        to += W(part);
    }
    const std::wstring substitute = L"\\??\\" + to;
    const std::size_t names = (substitute.size() + 1 + to.size() + 1) * sizeof(wchar_t);
    if (sizeof(ReparseData) + names > MAXIMUM_REPARSE_DATA_BUFFER_SIZE) return ENAMETOOLONG;
    std::vector<char> buffer(sizeof(ReparseData) + names, '\0');
    auto* data = reinterpret_cast<ReparseData*>(buffer.data());
    data->ReparseTag = IO_REPARSE_TAG_MOUNT_POINT;
    data->ReparseDataLength = static_cast<USHORT>(buffer.size() - 8);
    data->SubstituteNameLength = static_cast<USHORT>(substitute.size() * sizeof(wchar_t));
    data->PrintNameOffset = static_cast<USHORT>(data->SubstituteNameLength + sizeof(wchar_t));
    data->PrintNameLength = static_cast<USHORT>(to.size() * sizeof(wchar_t));
    std::memcpy(buffer.data() + sizeof(ReparseData), substitute.data(), data->SubstituteNameLength);
    std::memcpy(buffer.data() + sizeof(ReparseData) + data->PrintNameOffset, to.data(), data->PrintNameLength);

    const std::wstring wide = W(name);
    Opened folder = OpenAt(H(dir), wide, kFolderAccess | FILE_WRITE_ATTRIBUTES | FILE_WRITE_DATA | DELETE, kAnyShare,
                           FILE_CREATE, FILE_DIRECTORY_FILE);
    if (!folder) return ErrorOf(folder.status);
    DWORD got = 0;
    if (DeviceIoControl(folder.handle, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                        nullptr, 0, &got, nullptr))
        return 0;
    // Systems without junctions (Wine) keep no empty folder for it.
    const DWORD error = GetLastError();
    RemoveHandle(folder.handle);
    return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ? ENOSYS : win32::ErrnoOf(error);
}
namespace {

// Whether the entry held by moved is name in the folder dir: looked up
// relative to that folder's handle, by file id.
bool IsIn(HANDLE moved, HANDLE dir, const std::wstring& name) {
    const Opened there = OpenAt(dir, name, FILE_READ_ATTRIBUTES, kAnyShare, FILE_OPEN, 0);
    return there && IdOfHandle(there.handle) == IdOfHandle(moved);
}

}  // namespace

int Rename(const Held& from, const std::string& name, const Held& to, const std::string& toName, bool replace) {
    const std::wstring wide = W(name);
    const Opened entry = OpenAt(H(from), wide, kMoveAccess, kAnyShare, FILE_OPEN, 0);
    if (!entry) return ErrorOf(entry.status);
    // A link the system follows however it is opened: moving its handle
    // would move what it leads to.
    if (!Identify(entry.handle, Below(from.name, wide)).itself) return ELOOP;
    const std::wstring wideTo = W(toName);
    const NTSTATUS moved =
        replace ? MoveReplacing(entry.handle, H(to), to.name, wideTo) : MoveTo(entry.handle, H(to), wideTo, false);
    if (!NT_SUCCESS(moved)) return ErrorOf(moved);
    // Wine resolves a move relative to a folder's handle through the name
    // the folder had when it was opened: a folder renamed aside and a host
    // link put at its name take the entry wherever the link leads. Where the
    // held folder does not hold it now, it goes back where it was.
    if (IsIn(entry.handle, H(to), wideTo)) return 0;
    MoveTo(entry.handle, H(from), wide, false);
    return EXDEV;
}

int Remove(const Held& dir, const std::string& name, bool) {
    switch (RemoveTreeAt(H(dir), dir.name, W(name), true)) {
        case Removal::Removed:
            return 0;
        case Removal::Missing:
            return ENOENT;
        default:
            return EACCES;
    }
}

bool RemoveTree(const Held& dir, const std::string& name) {
    return RemoveTreeAt(H(dir), dir.name, W(name)) != Removal::Failed;
}

std::vector<Listed> List(const Held& dir) {
    std::vector<Listed> entries;
    for (const WideListed& e : ListHandle(H(dir))) {
        const Kind kind = e.Folder()                                      ? Kind::Folder
                          : (e.attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? Kind::Link
                                                                          : Kind::File;
        entries.push_back({win32::Utf8(e.name), kind});
    }
    return entries;
}

std::optional<Times> TimesOf(const Held& folder) {
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(H(folder), FileBasicInfo, &basic, sizeof basic)) return std::nullopt;
    return Times{basic.LastAccessTime.QuadPart, basic.LastWriteTime.QuadPart};
}

bool SetTimes(const Held& folder, const Times& times) {
    LARGE_INTEGER access, write;
    access.QuadPart = times.access;
    write.QuadPart = times.write;
    return SetFolderTimes(H(folder), access, write);
}

int SetWriteTime(const Held& folder, std::int64_t seconds, long nanoseconds) {
    const LARGE_INTEGER unchanged{};
    return SetFolderTimes(H(folder), unchanged, FileTimeOf(seconds, nanoseconds)) ? 0 : EACCES;
}

int Pin(const Held& root, const std::string& name, Held& held) {
    // The path of a folder held without sharing its removal names it while
    // it is held: checked once here, by file id.
    const std::wstring folder = root.path + W(name);
    const std::wstring given = folder.size() < MAX_PATH - 20 ? folder : win32::ApiPath(folder);
    const win32::QuietErrors quiet;
    const HANDLE byPath = CreateFileW(given.c_str(), FILE_READ_ATTRIBUTES, kAnyShare, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (byPath == INVALID_HANDLE_VALUE) return ENOENT;
    const bool same = IdOfHandle(byPath) == IdOfHandle(H(held));
    CloseHandle(byPath);
    if (!same) return ENOENT;
    held.path = given + L"\\";
    return 0;
}

// Held without sharing its removal, a run's staging folder says the run
// goes on.
void HoldRun(const Held&) {}

bool IsDeadRun(const Held& root, const std::string& name) {
    const std::wstring wide = W(name);
    const Opened folder = OpenAt(H(root), wide, kFolderAccess | DELETE, kAnyShare, FILE_OPEN, FILE_DIRECTORY_FILE);
    return folder && Identify(folder.handle, Below(root.name, wide)).kind == Kind::Folder;
}

}  // namespace confined
}  // namespace FileSystem
