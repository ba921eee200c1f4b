#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "core/AppSystem.h"

namespace {

// Set by the handler and by OutputLost, nothing else: the signal, or
// kOutputLost.
volatile std::sig_atomic_t g_stopSignal = 0;
constexpr int kOutputLost = -1;
// The signals that came, counted up to two.
volatile std::sig_atomic_t g_stopSignals = 0;

extern "C" void RequestStop(int Signal) {
    g_stopSignal = Signal;
    if (g_stopSignals < 2) g_stopSignals = g_stopSignals + 1;
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_old[3] {};
struct sigaction g_oldPipe {};

// How long a wait on a pipe lasts before the stop flag is looked at again.
constexpr int kPollMilliseconds = 100;

// Waits until Descriptor is ready for Events or a stop is requested; false
// for the stop.
bool WaitFor(int Descriptor, short Events) {
    for (;;) {
        if (appsystem::TStopRequests::Requested()) return false;
        pollfd p{Descriptor, Events, 0};
        const int n = poll(&p, 1, kPollMilliseconds);
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return true;  // the read or write says why
    }
}

// Pipes and regular files; a device could block or act on being opened, a
// folder is no file.
bool FileOrPipe(mode_t Mode) { return S_ISREG(Mode) || S_ISFIFO(Mode); }

}  // namespace

// The arguments are UTF-8 already, as everything else on this system.
appsystem::TArguments::TArguments(int argc, char** argv) : texts_(argv, argv + argc) {
    for (std::string& text : texts_) pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
}

void appsystem::UseParentConsole() {}

void appsystem::UseReleaseFonts(const std::string& Folder) {
    if (std::getenv("FONTCONFIG_FILE") != nullptr) return;
    const std::string setup = Folder + "/fonts/fonts.conf";
    if (access(setup.c_str(), R_OK) == 0) setenv("FONTCONFIG_FILE", setup.c_str(), 1);
}

std::string appsystem::HomeDir() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

bool appsystem::ErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

int appsystem::TerminalColumns() {
    winsize size{};
    return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

std::tm appsystem::LocalTime(std::time_t Seconds) {
    std::tm local{};
    localtime_r(&Seconds, &local);
    return local;
}

std::string appsystem::MakeScratchFolder(const std::string& Prefix) {
    std::error_code ec;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    // Not the current folder when $TMPDIR names no folder.
    if (ec || temp.empty()) return {};
    std::string pattern = (temp / (Prefix + "XXXXXX")).string();
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

namespace {

// Opens File with Flags when it is a regular file or a pipe, checked before
// (a device may act on being opened) and after (it may have changed).
int OpenFileOrPipe(const std::string& File, int Flags, std::string& Why) {
    const auto refuse = [&](int fd) {
        if (fd >= 0) close(fd);
        Why = "it is not a file or a pipe";
        return -1;
    };
    struct stat st {};
    if (stat(File.c_str(), &st) == 0 && !FileOrPipe(st.st_mode)) return refuse(-1);
    const int fd = open(File.c_str(), Flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) {
        Why = errno == ENXIO ? "it is a pipe that no program reads" : std::strerror(errno);
        return -1;
    }
    if (fstat(fd, &st) != 0 || !FileOrPipe(st.st_mode)) return refuse(fd);
    return fd;
}

}  // namespace

// Non-blocking: opening a FIFO for reading waits for a writer otherwise.
int appsystem::OpenForReading(const std::string& File, std::string& Why) {
    return OpenFileOrPipe(File, O_RDONLY, Why);
}

// Non-blocking: opening a FIFO for writing waits for a reader otherwise, and
// fails at once with ENXIO this way.
int appsystem::OpenForAppending(const std::string& File, std::string& Why) {
    return OpenFileOrPipe(File, O_WRONLY | O_APPEND | O_CREAT, Why);
}

long appsystem::ReadSome(int Descriptor, char* Buffer, std::size_t Size) {
    for (;;) {
        const ssize_t n = read(Descriptor, Buffer, Size);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        if (!WaitFor(Descriptor, POLLIN)) {
            errno = EINTR;
            return -1;
        }
    }
}

bool appsystem::WriteAll(int Descriptor, const std::string& Text) {
    std::size_t done = 0;
    while (done < Text.size()) {
        const ssize_t n = write(Descriptor, Text.data() + done, Text.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(Descriptor, POLLOUT)) continue;
        return false;
    }
    return true;
}

void appsystem::Close(int Descriptor) {
    if (Descriptor >= 0) close(Descriptor);
}

// SA_RESTART: the library's reads and writes go on.
appsystem::TStopRequests::TStopRequests() {
    g_stopSignal = 0;
    g_stopSignals = 0;
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &action, &g_old[i]);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &g_oldPipe);
}

appsystem::TStopRequests::~TStopRequests() {
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &g_old[i], nullptr);
    sigaction(SIGPIPE, &g_oldPipe, nullptr);
}

bool appsystem::TStopRequests::Requested() { return g_stopSignal != 0; }

bool appsystem::TStopRequests::Repeated() { return g_stopSignals >= 2; }

std::string appsystem::TStopRequests::Why() {
    switch (g_stopSignal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        case kOutputLost:
            return "output lost";
        default:
            return {};
    }
}

void appsystem::TStopRequests::OutputLost() {
    if (g_stopSignal == 0) g_stopSignal = kOutputLost;
}
