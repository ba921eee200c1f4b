/*
 * Answers questions about paths, directories, drives and files on Windows by turning UTF-8 names
 * into wide strings, calling the Win32 API and turning what comes back into UTF-8. API failures
 * show in the return value: an empty optional, an empty string or list, or false. FileExists,
 * DirectoryExists and WhyNotOpened share LookAt, so they judge a link by its target. File keeps
 * its handle as an integer that Open fills and Close sets back to -1; the other File methods work
 * on it in between.
 */
#include <utility>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Win32Support.h"

namespace FileSystem {

namespace {

using win32::Wide;

// The wide path under which the file API takes path, or empty when it is no
// UTF-8 or names a device: those are never opened, since opening some of
// them does something.
std::optional<std::wstring> DiskPath(const std::string& path) {
    std::optional<std::wstring> wide = Wide(path);
    if (!wide || wide->empty() || win32::IsDevicePath(*wide)) return std::nullopt;
    return win32::ApiPath(*wide);
}

struct Found {
    DWORD attributes = 0;
};

// What lies at path once links are followed, if it is on a disk: asks for
// no access to the data, so nothing is read and no lock is in the way.
std::optional<Found> LookAt(const std::string& path, DWORD& error) {
    // This first code stands for text that is no UTF-8; each later failure sets its own, and
    // WhyNotOpened sorts them into a reason. After success the code means nothing.
    error = ERROR_INVALID_NAME;
    if (!Wide(path)) return std::nullopt;
    const std::optional<std::wstring> wide = DiskPath(path);
    if (!wide) {
        // DiskPath gives nothing for an empty path as well as for a device, so the two are told
        // apart here.
        error = path.empty() ? ERROR_FILE_NOT_FOUND : ERROR_BAD_DEVICE;
        return std::nullopt;
    }
    const win32::QuietErrors quiet;
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a directory; without it
    // DirectoryExists would find none. Sharing everything keeps this short-lived handle from
    // blocking other programs.
    const HANDLE h = CreateFileW(wide->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // A name that passes DiskPath can still lead to something that is not on a disk, so the opened
    // handle is asked too.
    const bool disk = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!disk) {
        error = ERROR_BAD_DEVICE;
        return std::nullopt;
    }
    return Found{info.dwFileAttributes};
}

}  // namespace

std::string FullPath(const std::string& path) {
    // An empty path stands for the current directory. Text that cannot be converted or resolved
    // comes back unchanged, so callers cannot count on an absolute result.
    if (path.empty()) return CurrentDir();
    const std::optional<std::wstring> wide = Wide(path);
    if (!wide) return path;
    const std::wstring full = win32::FullPathOf(*wide);
    return full.empty() ? path : win32::Utf8(full);
}

std::optional<FindData> FindFirst(const std::string& pattern) {
    const std::optional<std::wstring> wide = Wide(pattern);
    if (!wide || wide->empty() || wide->back() == L'\\' || wide->back() == L'/') return std::nullopt;
    const win32::QuietErrors quiet;
    WIN32_FIND_DATAW data{};
    // Only the first match is wanted, so the search is closed at once; data is our own copy and
    // stays valid. FindExInfoBasic leaves out the short name, which is not used.
    const HANDLE find =
        FindFirstFileExW(win32::ApiPath(*wide).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return std::nullopt;
    FindClose(find);
    return FindData{win32::Utf8(data.cFileName), (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
}

bool FileExists(const std::string& path) {
    DWORD error;
    const std::optional<Found> found = LookAt(path, error);
    return found && !(found->attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& path) {
    DWORD error;
    const std::optional<Found> found = LookAt(path, error);
    return found && (found->attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string CurrentDir() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        // The result is the length without the terminator when the path fits, but the needed size
        // with it when it does not. A directory of 300 characters first gives 301, the buffer
        // grows to that, and the next call gives 300. It is a loop because another thread may
        // change the directory in between.
        const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (n == 0) return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            return win32::Utf8(buffer);
        }
        buffer.resize(n);
    }
}

// The current directory belongs to the whole process, so this changes how relative paths resolve
// in every thread.
bool SetCurrentDir(const std::string& path) {
    const std::optional<std::wstring> wide = Wide(path);
    return wide && !wide->empty() && SetCurrentDirectoryW(wide->c_str());
}

// Makes the last folder of the path only: it fails when a parent is missing, and also when the
// name already exists, so false does not mean that there is no such directory.
bool CreateDir(const std::string& path) {
    const std::optional<std::wstring> wide = Wide(path);
    return wide && !wide->empty() && CreateDirectoryW(win32::ApiPath(*wide).c_str(), nullptr);
}

std::optional<std::uint64_t> FreeBytes(const std::string& path) {
    std::optional<std::wstring> wide = Wide(path);
    if (!wide || wide->empty()) return std::nullopt;
    // A share is only understood with its final separator.
    if (wide->back() != L'\\' && wide->back() != L'/') *wide += L'\\';
    const win32::QuietErrors quiet;
    ULARGE_INTEGER available{}, total{}, free{};
    if (!GetDiskFreeSpaceExW(win32::ApiPath(*wide).c_str(), &available, &total, &free)) return std::nullopt;
    // The space open to the calling user, which a disk quota can make smaller than what is free on
    // the volume.
    return available.QuadPart;
}

std::string ExecutablePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        // Unlike GetCurrentDirectoryW, this call does not tell the size it needs: it cuts the path
        // and returns the buffer size. So the buffer doubles, 260, 520, 1040, until n is smaller.
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            return win32::Utf8(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::vector<Drive> Drives() {
    std::wstring roots(256, L'\0');
    for (;;) {
        const DWORD n = GetLogicalDriveStringsW(static_cast<DWORD>(roots.size()), roots.data());
        if (n == 0) return {};
        if (n < roots.size()) {
            roots.resize(n);
            break;
        }
        roots.resize(n + 1);
    }
    std::vector<Drive> drives;
    // An empty card reader or CD drive would otherwise ask for a disk.
    const win32::QuietErrors quiet;
    for (std::size_t start = 0; start < roots.size();) {
        const std::size_t end = roots.find(L'\0', start);
        const std::wstring root = roots.substr(start, end - start);
        start = end == std::wstring::npos ? roots.size() : end + 1;
        if (root.empty()) continue;
        Drive drive;
        drive.root = win32::Utf8(root);
        switch (GetDriveTypeW(root.c_str())) {
            case DRIVE_REMOVABLE:
                drive.type = DriveType::Removable;
                break;
            case DRIVE_FIXED:
                drive.type = DriveType::Fixed;
                break;
            case DRIVE_REMOTE:
                drive.type = DriveType::Network;
                break;
            case DRIVE_CDROM:
                drive.type = DriveType::CdRom;
                break;
            case DRIVE_RAMDISK:
                drive.type = DriveType::RamDisk;
                break;
            default:
                drive.type = DriveType::Unknown;
                break;
        }
        wchar_t label[MAX_PATH + 1] = {};
        // This fails for a drive without a medium, which is still listed, just without a label
        // from here.
        if (GetVolumeInformationW(root.c_str(), label, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0))
            drive.label = win32::Utf8(label);
        drives.push_back(std::move(drive));
    }
    return drives;
}

bool File::Open(const std::string& path) {
    Close();
    const std::optional<std::wstring> wide = DiskPath(path);
    if (!wide) return false;
    const win32::QuietErrors quiet;
    // Others may go on reading and writing it, as on POSIX.
    const HANDLE h = CreateFileW(wide->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    // Stored before the checks, so that Close can release the handle if they refuse it.
    handle_ = reinterpret_cast<std::intptr_t>(h);
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        Close();
        return false;
    }
    return true;
}

std::optional<std::int64_t> File::Size() const {
    LARGE_INTEGER size{};
    if (!IsOpen() || !GetFileSizeEx(reinterpret_cast<HANDLE>(handle_), &size)) return std::nullopt;
    return size.QuadPart;
}

bool File::Seek(std::int64_t position) {
    LARGE_INTEGER to{}, now{};
    to.QuadPart = position;
    // A position past the end is accepted, as Windows allows it; a read from there gets 0 bytes.
    return IsOpen() && position >= 0 && SetFilePointerEx(reinterpret_cast<HANDLE>(handle_), to, &now, FILE_BEGIN) &&
           now.QuadPart == position;
}

std::optional<std::int64_t> File::Position() const {
    LARGE_INTEGER zero{}, now{};
    // A move by zero from the current place leaves the pointer alone and reports where it is.
    if (!IsOpen() || !SetFilePointerEx(reinterpret_cast<HANDLE>(handle_), zero, &now, FILE_CURRENT))
        return std::nullopt;
    return now.QuadPart;
}

std::optional<std::size_t> File::ReadSome(char* buffer, std::size_t count) {
    DWORD n = 0;
    // ReadFile takes a 32-bit count, and a plain cast would turn 4 GiB into 0, which looks like
    // the end of the file. One call therefore reads at most 1 GiB, and callers must accept less
    // than they asked for.
    const DWORD most = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, most, &n, nullptr)) return std::nullopt;
    return n;
}

bool File::Close() {
    if (!IsOpen()) return false;
    // handle_ is reset before the result is known, so a second Close cannot hit a handle value
    // that Windows has since given to something else.
    return CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, -1)));
}

ReadStatus WhyNotOpened(const std::string& path) {
    if (path.empty()) return ReadStatus::Missing;
    DWORD error;
    const std::optional<Found> found = LookAt(path, error);
    // LookAt needs no right to read the data, so a file that refuses reading is still found here
    // and counts as Unreadable.
    if (found)
        return found->attributes & FILE_ATTRIBUTE_DIRECTORY ? ReadStatus::NotRegularFile : ReadStatus::Unreadable;
    switch (error) {
        case ERROR_BAD_DEVICE:
            return ReadStatus::NotRegularFile;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_CANT_ACCESS_FILE:
        case ERROR_CANT_RESOLVE_FILENAME:
            return ReadStatus::Unreadable;
        default:
            return ReadStatus::Missing;
    }
}

}  // namespace FileSystem
