#include <windows.h>

#include "platform/Profile.h"
#include "platform/Win32Support.h"

// The system's own conversion, so that a file reads here as the system's
// profile reader reads it in the code page the user has set.
std::string AnsiToUtf8(std::string_view Bytes) {
    if (Bytes.empty()) return {};
    const int size = static_cast<int>(Bytes.size());
    const int n = MultiByteToWideChar(CP_ACP, 0, Bytes.data(), size, nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, Bytes.data(), size, wide.data(), n);
    return win32::Utf8(wide);
}
