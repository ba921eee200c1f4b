#pragma once
// Shared by the Windows implementation files only: our UTF-8 strings at the
// wide-character API, paths longer than the old limit, Windows errors as the
// errno values the callers already know.

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win32 {

// UTF-16 of utf8; empty when it is no valid UTF-8 (no code page guesses).
inline std::optional<std::wstring> Wide(std::string_view utf8) {
    if (utf8.empty()) return std::wstring();
    const int size = static_cast<int>(utf8.size());
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), n);
    return wide;
}

inline std::string Utf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), n, nullptr, nullptr);
    return text;
}

// A wide command line split as Windows splits it for a program
// (CommandLineToArgvW: quotes, backslashes before a quote), each argument in
// UTF-8; empty when it cannot be split.
inline std::vector<std::string> Utf8Arguments(const wchar_t* commandLine) {
    int count = 0;
    wchar_t** args = CommandLineToArgvW(commandLine, &count);
    if (!args) return {};
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(Utf8(args[i]));
    LocalFree(args);
    return out;
}

// GetFullPathNameW of path ("" when it fails).
inline std::wstring FullPathOf(const std::wstring& path) {
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (n == 0) return {};
        if (n < full.size()) {
            full.resize(n);
            return full;
        }
        full.resize(n);
    }
}

// The form in which the file API takes path: as given while it is short,
// made absolute with the \\?\ prefix once it could pass the old limit
// (folders stop 12 characters short of 260, for a file name below them).
inline std::wstring ApiPath(const std::wstring& path) {
    if (path.size() < MAX_PATH - 12 || path.starts_with(L"\\\\?\\")) return path;
    std::wstring full = FullPathOf(path);
    if (full.empty() || full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return full.empty() ? path : full;
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// A path that names a device rather than a file on a disk: "NUL", "COM1"
// (also inside a folder and with an extension), "\\.\pipe\x", "\\.\C:".
// Only drive paths and network shares name files.
inline bool IsDevicePath(const std::wstring& path) {
    const std::wstring full = FullPathOf(path);
    if (full.starts_with(L"\\\\?\\")) {
        const std::wstring_view rest = std::wstring_view(full).substr(4);
        return !(rest.starts_with(L"UNC\\") || (rest.size() >= 2 && rest[1] == L':'));
    }
    return full.empty() || full.starts_with(L"\\\\.\\");
}

// The errno value closest to a Windows error, as the callers test it.
inline int ErrnoOf(DWORD error) {
    switch (error) {
        case ERROR_SUCCESS:
            return 0;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_INVALID_DRIVE:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
            return EACCES;
        // In use by another program: that file's trouble, not the folder's.
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EBUSY;
        case ERROR_PRIVILEGE_NOT_HELD:
            return EPERM;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DIR_NOT_EMPTY:
            return ENOTEMPTY;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_BUFFER_OVERFLOW:
            return ENAMETOOLONG;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_PARAMETER:
            return EINVAL;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_NOT_SUPPORTED:
        case ERROR_CALL_NOT_IMPLEMENTED:
            return ENOSYS;
        case ERROR_CANT_RESOLVE_FILENAME:
            return ELOOP;
        default:
            return EIO;
    }
}

// No "insert a disk" or "file not found" box from the system while it
// lasts: the program says what went wrong itself.
class QuietErrors {
public:
    QuietErrors() { SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &saved_); }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;
    ~QuietErrors() { SetThreadErrorMode(saved_, nullptr); }

private:
    DWORD saved_ = 0;
};

}  // namespace win32
