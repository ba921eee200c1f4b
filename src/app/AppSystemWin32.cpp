/*
 * Gives the program its Windows side: home folder, console size, local time, scratch folder,
 * opening files and stop requests. Paths are UTF-8 outside and wide strings at the system calls,
 * converted by win32::Wide, whose empty result ends the call as a failure. TStopRequests registers
 * a console handler for its lifetime; the handler stores a signal number that Requested and Which
 * read.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "app/AppSystem.h"
#include "platform/Win32Support.h"

namespace {

// Atomic because the handler's thread writes it while others read it.
std::atomic<int> g_stopSignal{0};

// Runs on a thread of its own: Ctrl+C is SIGINT, the rest ends the
// program as SIGTERM would.
BOOL WINAPI RequestStop(DWORD Event) {
    g_stopSignal = Event == CTRL_C_EVENT ? SIGINT : SIGTERM;
    // After Ctrl+C, TRUE stops the search for further handlers, so the default one does not end
    // the process.
    return TRUE;
}

}  // namespace

std::string appsystem::HomeDir() {
    if (const wchar_t* profile = _wgetenv(L"USERPROFILE"); profile && *profile) return win32::Utf8(profile);
    return "C:\\";
}

bool appsystem::ErrorIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

int appsystem::TerminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
    // Both edges belong to the window: Left 0 and Right 119 make 120 columns.
    return info.srWindow.Right - info.srWindow.Left + 1;
}

std::tm appsystem::LocalTime(std::time_t Seconds) {
    std::tm local{};
    localtime_s(&local, &Seconds);
    return local;
}

std::string appsystem::MakeScratchFolder(const std::string& Prefix) {
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    // A result above MAX_PATH is the size needed, and temp then holds no path.
    if (n == 0 || n > MAX_PATH) return {};
    const std::wstring folder(temp, n);
    const std::optional<std::wstring> prefix = win32::Wide(Prefix);
    if (!prefix) return {};
    // A name nobody has: CreateDirectoryW fails on one that is there.
    for (int attempt = 0; attempt < 100; ++attempt) {
        wchar_t digits[16];
        // Tick count 1 at attempt 0 gives 9e3779b1; a later attempt adds its number, so a taken
        // name is not simply tried again.
        swprintf(digits, 16, L"%08lx", static_cast<unsigned long>(GetTickCount() * 2654435761u + attempt));
        const std::wstring path = folder + *prefix + digits;
        if (CreateDirectoryW(path.c_str(), nullptr)) return win32::Utf8(path);
        // Any other error, such as a missing folder or no rights, would only repeat.
        if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
    }
    return {};
}

int appsystem::OpenForReading(const std::string& File, std::string& Why) {
    const std::optional<std::wstring> wide = win32::Wide(File);
    if (!wide) {
        Why = "the name is no valid UTF-8";
        return -1;
    }
    // Binary mode keeps CR LF pairs and Ctrl+Z bytes as they are in the file.
    const int fd = _wopen(wide->c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) Why = std::strerror(errno);
    return fd;
}

appsystem::TStopRequests::TStopRequests() {
    g_stopSignal = 0;
    SetConsoleCtrlHandler(RequestStop, TRUE);
}

appsystem::TStopRequests::~TStopRequests() { SetConsoleCtrlHandler(RequestStop, FALSE); }

bool appsystem::TStopRequests::Requested() { return g_stopSignal != 0; }

int appsystem::TStopRequests::Which() { return g_stopSignal; }
