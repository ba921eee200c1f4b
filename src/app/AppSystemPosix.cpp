/*
 * Gives the program its POSIX side: arguments, home folder, terminal size, local time, scratch
 * folder, files and stop signals. Most functions wrap one system call and report failure through
 * their return value, with no exception of their own. The stop requests are the one part with
 * state: constructing TStopRequests installs the handler, the handler writes g_stopSignal,
 * Requested and Which read it, and the destructor puts the old handlers back.
 */
#include <fcntl.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/AppSystem.h"

namespace {

// Set by the handler and nothing else.
volatile std::sig_atomic_t g_stopSignal = 0;

extern "C" void RequestStop(int Signal) { g_stopSignal = Signal; }

struct sigaction g_oldInt {};
struct sigaction g_oldTerm {};

}  // namespace

// The arguments are UTF-8 already, as everything else on this system.
appsystem::TArguments::TArguments(int argc, char** argv) : texts_(argv, argv + argc) {
    // These pointers reach into the strings of texts_, so texts_ must not grow or be edited in
    // length afterwards.
    for (std::string& text : texts_) pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
}

void appsystem::UseParentConsole() {}

std::string appsystem::HomeDir() {
    // An empty HOME counts as unset and falls through to the password database.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

bool appsystem::ErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

int appsystem::TerminalColumns() {
    winsize size{};
    // 0 means that the width is unknown, as when standard error is a file or a pipe.
    return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

std::tm appsystem::LocalTime(std::time_t Seconds) {
    std::tm local{};
    localtime_r(&Seconds, &local);
    return local;
}

std::string appsystem::MakeScratchFolder(const std::string& Prefix) {
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / (Prefix + "XXXXXX")).string();
    // mkdtemp writes the chosen name over the six X in pattern, so pattern is the result.
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

std::FILE* appsystem::OpenForAppending(const std::string& File) { return std::fopen(File.c_str(), "ae"); }

int appsystem::OpenForReading(const std::string& File, std::string& Why) {
    // O_NOCTTY keeps a terminal device opened by name from becoming the controlling terminal.
    const int fd = open(File.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) Why = std::strerror(errno);
    return fd;
}

// SA_RESTART: the library's reads and writes go on.
appsystem::TStopRequests::TStopRequests() {
    g_stopSignal = 0;
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // The old handlers are kept in globals, so only one object may live at a time: a second would
    // save RequestStop as the handler to restore.
    sigaction(SIGINT, &action, &g_oldInt);
    sigaction(SIGTERM, &action, &g_oldTerm);
}

appsystem::TStopRequests::~TStopRequests() {
    sigaction(SIGINT, &g_oldInt, nullptr);
    sigaction(SIGTERM, &g_oldTerm, nullptr);
}

bool appsystem::TStopRequests::Requested() { return g_stopSignal != 0; }

int appsystem::TStopRequests::Which() { return g_stopSignal; }
