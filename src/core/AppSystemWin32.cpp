#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "core/AppSystem.h"
#include "platform/Win32Support.h"

namespace {

// SIGINT for Ctrl+C, SIGTERM for the rest, or kOutputLost.
std::atomic<int> g_stopSignal{0};
constexpr int kOutputLost = -1;
std::atomic<int> g_stopEvents{0};  // the console's requests that came

// Runs on a thread of its own: Ctrl+C is SIGINT, the rest ends the
// program as SIGTERM would.
BOOL WINAPI RequestStop(DWORD Event) {
    g_stopSignal = Event == CTRL_C_EVENT ? SIGINT : SIGTERM;
    ++g_stopEvents;
    return TRUE;
}

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

// The parent's console as it was before we changed it: it is the parent's
// again when we end.
UINT g_savedOutputCodePage = 0;
HANDLE g_consoleOutput = INVALID_HANDLE_VALUE;
DWORD g_savedConsoleMode = 0;

void RestoreConsole() {
    if (g_savedOutputCodePage != 0) SetConsoleOutputCP(g_savedOutputCodePage);
    if (g_consoleOutput != INVALID_HANDLE_VALUE) SetConsoleMode(g_consoleOutput, g_savedConsoleMode);
}

// A standard handle the parent did not give: none at all for a windowed
// program started from a console without redirection.
bool Missing(DWORD Which) {
    const HANDLE handle = GetStdHandle(Which);
    return handle == nullptr || handle == INVALID_HANDLE_VALUE || GetFileType(handle) == FILE_TYPE_UNKNOWN;
}

// The C stream and the system's standard handle both on the console.
bool ToConsole(FILE* Stream, DWORD Which) {
    if (!std::freopen("CONOUT$", "w", Stream)) return false;
    std::setvbuf(Stream, nullptr, Stream == stderr ? _IONBF : _IOLBF, Stream == stderr ? 0 : BUFSIZ);
    SetStdHandle(Which, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(Stream))));
    return true;
}

}  // namespace

appsystem::TArguments::TArguments(int argc, char** argv) {
    texts_ = win32::Utf8Arguments(GetCommandLineW());
    if (texts_.empty()) texts_.assign(argv, argv + argc);  // the best there is
    for (std::string& text : texts_) pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
}

void appsystem::UseParentConsole() {
    const bool out = Missing(STD_OUTPUT_HANDLE), err = Missing(STD_ERROR_HANDLE);
    // Started from Explorer or a shortcut there is no console to attach to.
    if (!(out || err) || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (out) ToConsole(stdout, STD_OUTPUT_HANDLE);
    if (err) ToConsole(stderr, STD_ERROR_HANDLE);
    // Our text is UTF-8; the progress line is redrawn with an escape sequence.
    g_savedOutputCodePage = GetConsoleOutputCP();
    SetConsoleOutputCP(CP_UTF8);
    if (err) {
        const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
        if (GetConsoleMode(console, &g_savedConsoleMode) &&
            SetConsoleMode(console, g_savedConsoleMode | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
            g_consoleOutput = console;
    }
    std::atexit(RestoreConsole);
}

void appsystem::UseReleaseFonts(const std::string&) {}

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
    if (n == 0 || n > MAX_PATH) return {};
    const std::wstring folder(temp, n);
    const std::optional<std::wstring> prefix = win32::Wide(Prefix);
    if (!prefix) return {};
    // A name nobody has: CreateDirectoryW fails on one that is there.
    for (int attempt = 0; attempt < 100; ++attempt) {
        wchar_t digits[16];
        swprintf(digits, 16, L"%08lx", static_cast<unsigned long>(GetTickCount() * 2654435761u + attempt));
        const std::wstring path = folder + *prefix + digits;
        if (CreateDirectoryW(path.c_str(), nullptr)) return win32::Utf8(path);
        if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
    }
    return {};
}

namespace {

// A disk file or a pipe; a character device (NUL, COM1, the console) may
// never end or act on being opened.
bool FileOrPipe(int Descriptor) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(Descriptor));
    if (handle == INVALID_HANDLE_VALUE) return false;
    const DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_PIPE) return true;
    BY_HANDLE_FILE_INFORMATION info{};
    return type == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
           !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

int Checked(int Descriptor, std::string& Why) {
    if (Descriptor < 0) {
        Why = std::strerror(errno);
        return -1;
    }
    if (!FileOrPipe(Descriptor)) {
        _close(Descriptor);
        Why = "it is not a file or a pipe";
        return -1;
    }
    return Descriptor;
}

}  // namespace

// Opening a named pipe without a server fails at once here; nothing waits.
int appsystem::OpenForReading(const std::string& File, std::string& Why) {
    const std::optional<std::wstring> wide = win32::Wide(File);
    if (!wide) {
        Why = "the name is no valid UTF-8";
        return -1;
    }
    return Checked(_wopen(wide->c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT), Why);
}

int appsystem::OpenForAppending(const std::string& File, std::string& Why) {
    const std::optional<std::wstring> wide = win32::Wide(File);
    if (!wide) {
        Why = "the name is no valid UTF-8";
        return -1;
    }
    return Checked(_wopen(wide->c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE),
                   Why);
}

long appsystem::ReadSome(int Descriptor, char* Buffer, std::size_t Size) {
    return _read(Descriptor, Buffer, static_cast<unsigned>(std::min<std::size_t>(Size, 1u << 20)));
}

bool appsystem::WriteAll(int Descriptor, const std::string& Text) {
    std::size_t done = 0;
    while (done < Text.size()) {
        const int n = _write(Descriptor, Text.data() + done, static_cast<unsigned>(Text.size() - done));
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void appsystem::Close(int Descriptor) {
    if (Descriptor >= 0) _close(Descriptor);
}

appsystem::TStopRequests::TStopRequests() {
    g_stopSignal = 0;
    g_stopEvents = 0;
    SetConsoleCtrlHandler(RequestStop, TRUE);
}

appsystem::TStopRequests::~TStopRequests() { SetConsoleCtrlHandler(RequestStop, FALSE); }

bool appsystem::TStopRequests::Requested() { return g_stopSignal != 0; }

bool appsystem::TStopRequests::Repeated() { return g_stopEvents >= 2; }

std::string appsystem::TStopRequests::Why() {
    switch (g_stopSignal) {
        case 0:
            return {};
        case SIGINT:
            return "Ctrl+C";
        case kOutputLost:
            return "output lost";
        default:
            return "Ctrl+Break or the console closing";
    }
}

void appsystem::TStopRequests::OutputLost() {
    int none = 0;
    g_stopSignal.compare_exchange_strong(none, kOutputLost);
}
