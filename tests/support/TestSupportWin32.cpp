#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>

#include "support/TestSupport.h"

namespace testsupport {

namespace {

std::wstring Wide(const std::string& utf8) { return PathOf(utf8).wstring(); }

bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// Where Wine keeps path on the system it runs on.
std::string HostPath(const std::wstring& path) {
    using ToHost = char*(CDECL*)(LPCWSTR);
    const auto toHost = reinterpret_cast<ToHost>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* host = toHost ? toHost(path.c_str()) : nullptr;
    if (!host) return {};
    std::string text = host;
    HeapFree(GetProcessHeap(), 0, host);
    return text;
}

std::wstring Quoted(const std::string& text) { return L"\"" + Wide(text) + L"\""; }

std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs a program of the system Wine runs on. Wine gives no handle of such
// a process to wait on: done tells when its work is there.
bool RunHost(const wchar_t* program, std::wstring commandLine, const std::function<bool()>& done,
             int waitMs = 20000) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    if (process.hProcess) CloseHandle(process.hProcess);
    if (process.hThread) CloseHandle(process.hThread);
    for (int waited = 0; waited < waitMs; waited += 10) {
        if (done()) return true;
        Sleep(10);
    }
    return done();
}

bool Exists(const std::wstring& path) {
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileW(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    return true;
}

std::wstring LongForm(const std::wstring& path) {
    if (path.starts_with(L"\\\\?\\")) return path;
    std::wstring full(32768, L'\0');
    full.resize(GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr));
    return L"\\\\?\\" + full;
}

// Removes what lies at path; a link or junction as itself.
void RemoveHere(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(path.c_str());
        return;
    }
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAW data;
        const HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = data.cFileName;
                if (name != L"." && name != L"..") RemoveHere(path + L"\\" + name);
            } while (FindNextFileW(find, &data));
            FindClose(find);
        }
    }
    RemoveDirectoryW(path.c_str());
}

}  // namespace

std::filesystem::path LongPathOf(const std::string& utf8) { return LongForm(Wide(utf8)); }

TempDir::TempDir() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The process in the name: tests run side by side, and a folder one of
        // them is still removing must never be taken by another.
        wchar_t suffix[32];
        swprintf(suffix, 32, L"%lu-%06x", GetCurrentProcessId(), random() & 0xffffff);
        const std::filesystem::path candidate = base / (std::wstring(L"installer-test-") + suffix);
        if (CreateDirectoryW(candidate.c_str(), nullptr)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("no temporary folder could be made");
}

TempDir::~TempDir() {
    // A folder that is some process's current directory cannot be removed;
    // the guard restores the one found afterwards.
    SetCurrentDirectoryW(path_.parent_path().c_str());
    RemoveAll(str());
}

namespace {

// path (a drive path) as the system under Wine names it: what Wine says,
// or, for a path whose folders are not there yet, its drive's folder with
// the rest below it.
std::string HostPathOf(const std::string& path) {
    const std::wstring wide = Wide(path);
    if (std::string host = HostPath(wide); !host.empty()) return host;
    std::string root = HostPath(wide.substr(0, 3));
    if (root.empty()) return {};
    if (!root.ends_with('/')) root += '/';
    std::string rest = path.substr(3);
    std::replace(rest.begin(), rest.end(), '\\', '/');
    return root + rest;
}

// The command with every drive path in it (after a quote, a blank or '=',
// up to that quote or the next blank) as the host's path.
std::string HostCommand(const std::string& command) {
    std::string out;
    std::size_t i = 0;
    while (i < command.size()) {
        const char before = i == 0 ? ' ' : command[i - 1];
        const bool drivePath = i + 2 < command.size() && std::isalpha(static_cast<unsigned char>(command[i])) &&
                               command[i + 1] == ':' && (command[i + 2] == '\\' || command[i + 2] == '/') &&
                               (before == '\'' || before == '"' || before == ' ' || before == '=');
        if (!drivePath) {
            out += command[i++];
            continue;
        }
        const char end = before == '\'' || before == '"' ? before : ' ';
        std::size_t stop = command.find(end, i);
        if (stop == std::string::npos) stop = command.size();
        std::string path = command.substr(i, stop - i);
        std::replace(path.begin(), path.end(), '/', '\\');
        const std::string host = HostPathOf(path);
        out += host.empty() ? command.substr(i, stop - i) : host;
        i = stop;
    }
    return out;
}

}  // namespace

// Under Wine the commands the tests run (rar, unrar, touch) are the host's:
// Wine starts a host program but gives no handle to wait on, so a host shell
// runs the command and then writes its exit code into a marker file, under
// another name first and renamed, so that this side never reads half of it.
int Run(const std::string& command) {
    if (!UnderWine()) return _wsystem(Wide(command).c_str());
    static int count = 0;
    const std::filesystem::path base = std::filesystem::temp_directory_path() /
                                       ("installer-run-" + std::to_string(GetCurrentProcessId()) + "-" +
                                        std::to_string(++count));
    const std::string script = Utf8(base) + ".sh";
    const std::string marker = Utf8(base) + ".status";
    const std::string hostMarker = HostPathOf(marker);
    const std::string hostDir = HostPathOf(FileSystem::CurrentDir());
    if (hostMarker.empty()) return -1;
    WriteFile(script, "export PATH=/usr/local/bin:/usr/bin:/bin LC_ALL=C.UTF-8\n"
                      "cd '" + hostDir + "' 2>/dev/null\n"
                      "( " + HostCommand(command) + "\n)\n"
                      "echo $? > '" + hostMarker + ".part' && mv '" + hostMarker + ".part' '" + hostMarker + "'\n");
    const std::wstring wideMarker = Wide(marker);
    int status = -1;
    // rar makes the largest archives of the suites within minutes.
    constexpr int kWaitMs = 15 * 60 * 1000;
    if (RunHost(L"Z:\\bin\\sh", L"/bin/sh " + Quoted(HostPathOf(script)), [&] { return Exists(wideMarker); },
                kWaitMs)) {
        std::string text = ReadFile(marker);
        if (!text.empty()) status = std::atoi(text.c_str());
    }
    DeleteFileW(Wide(script).c_str());
    DeleteFileW(wideMarker.c_str());
    return status;
}

bool AnsiIsWindows1252() { return GetACP() == 1252; }

bool IsRoot() {
    // An administrator reads past what a test forbids, as root does.
    HANDLE token = nullptr;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool elevated = OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) &&
                          GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
                          elevation.TokenIsElevated;
    if (token) CloseHandle(token);
    return elevated;
}

bool MakesOwnLinks() {
    static const bool makes = [] {
        const TempDir probe;
        const std::wstring at = Wide(probe.file("probe"));
        const bool created = CreateSymbolicLinkW(at.c_str(), L"target", SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
        const DWORD attributes = GetFileAttributesW(at.c_str());
        return created && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    }();
    return makes;
}

std::vector<LinkKind> LinkKinds() { return {LinkKind::Symbolic, LinkKind::Junction}; }

MadeLink MakeLink(const std::string& path, const std::string& target, bool folder, LinkKind kind) {
    const std::wstring at = Wide(path);
    std::wstring to = Wide(target);
    std::replace(to.begin(), to.end(), L'/', L'\\');
    if (kind == LinkKind::Symbolic) {
        const DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
        // Wine says yes and makes nothing: the attributes tell.
        const bool created = CreateSymbolicLinkW(at.c_str(), to.c_str(), flags);
        const DWORD attributes = GetFileAttributesW(at.c_str());
        if (created && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return {true, {}, false};
        if (!UnderWine())
            return {false, "this user may not make symbolic links here (developer mode or the privilege is needed)",
                    false};
        // Wine makes none of its own; a link of the system under it is what
        // an archive or a user would have left there.
        std::string hostTarget = target;
        std::replace(hostTarget.begin(), hostTarget.end(), '\\', '/');
        if (hostTarget.size() > 1 && hostTarget[1] == ':') hostTarget = HostPath(to);
        const std::string hostAt = HostPath(at);
        if (hostAt.empty() || hostTarget.empty()) return {false, "Wine gave no host path", false};
        // Run waits for ln's exit code: a dangling link is no file to look for.
        if (Run("/bin/ln -s " + ShellQuoted(hostTarget) + " " + ShellQuoted(hostAt)) != 0)
            return {false, "the host's ln made no link", false};
        return {true, {}, true};
    }
    if (!folder) return {false, "a junction leads to a folder only", false};
    // A junction holds an absolute target in the system's own form.
    std::wstring full = to;
    if (!(to.size() > 1 && to[1] == L':')) {
        const std::size_t slash = at.find_last_of(L"\\/");
        full = (slash == std::wstring::npos ? std::wstring() : at.substr(0, slash + 1)) + to;
    }
    full = LongForm(full).substr(4);
    if (!CreateDirectoryW(at.c_str(), nullptr)) return {false, "the junction's folder could not be made", false};
    const HANDLE handle = CreateFileW(at.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    const std::wstring substitute = L"\\??\\" + full;
    // Tag, lengths, then both names with their terminating zeros.
    std::vector<char> data(16 + (substitute.size() + full.size() + 2) * sizeof(wchar_t));
    const auto put16 = [&](std::size_t at16, std::size_t value) {
        const auto v = static_cast<USHORT>(value);
        std::memcpy(data.data() + at16, &v, sizeof v);
    };
    const ULONG tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(data.data(), &tag, sizeof tag);
    put16(4, data.size() - 8);
    put16(8, 0);
    put16(10, substitute.size() * sizeof(wchar_t));
    put16(12, (substitute.size() + 1) * sizeof(wchar_t));
    put16(14, full.size() * sizeof(wchar_t));
    std::memcpy(data.data() + 16, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
    std::memcpy(data.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), full.c_str(),
                (full.size() + 1) * sizeof(wchar_t));
    DWORD returned = 0;
    const bool made = handle != INVALID_HANDLE_VALUE &&
                      DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, data.data(), static_cast<DWORD>(data.size()),
                                      nullptr, 0, &returned, nullptr);
    const DWORD error = GetLastError();
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    if (made) return {true, {}, false};
    RemoveDirectoryW(at.c_str());
    return {false, "this system makes no junctions (error " + std::to_string(error) + ")", false};
}

void RemoveAll(const std::string& path) {
    const std::wstring wide = Wide(path);
    if (UnderWine()) {
        // Wine removes what a host link leads to, not the link: the host's
        // rm removes links as themselves.
        const std::string host = HostPath(wide);
        if (!host.empty() && RunHost(L"Z:\\bin\\rm", L"/bin/rm -rf " + Quoted(host), [&] { return !Exists(wide); }))
            return;
    }
    RemoveHere(LongForm(wide));
}

std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> entries;
    const std::function<void(const std::wstring&, const std::string&)> walk = [&](const std::wstring& path,
                                                                                  const std::string& below) {
        WIN32_FIND_DATAW data;
        const HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) return;
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::string key = below + Utf8(std::filesystem::path(name));
            const std::wstring full = path + L"\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                entries[key] = "-> link";
            } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                entries[key] = "<folder>";
                walk(full, key + "/");
            } else {
                entries[key] = ReadFile(Utf8(std::filesystem::path(full)));
            }
        } while (FindNextFileW(find, &data));
        FindClose(find);
    };
    walk(LongForm(Wide(folder)), "");
    return entries;
}

PipeNobodyWrites::PipeNobodyWrites(const std::string&) {
    static int count = 0;
    path_ = "\\\\.\\pipe\\installer-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count);
    const HANDLE pipe = CreateNamedPipeW(Wide(path_).c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
    made_ = pipe != INVALID_HANDLE_VALUE;
    handle_ = made_ ? pipe : nullptr;
}

PipeNobodyWrites::~PipeNobodyWrites() {
    if (handle_) CloseHandle(handle_);
}

FileHeldOpen::FileHeldOpen(const std::string& path) {
    const HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    handle_ = file != INVALID_HANDLE_VALUE ? file : nullptr;
}

FileHeldOpen::~FileHeldOpen() {
    if (handle_) CloseHandle(handle_);
}

std::string EndlessDevice(const std::string& beside) {
    const std::size_t slash = beside.find_last_of("\\/");
    return (slash == std::string::npos ? std::string() : beside.substr(0, slash + 1)) + "CON";
}

// An empty value removes the variable on Windows.
void PutEnvironment(const std::string& name, const std::optional<std::string>& value) {
    _putenv_s(name.c_str(), value ? value->c_str() : "");
}

}  // namespace testsupport
