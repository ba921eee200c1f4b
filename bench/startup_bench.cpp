// Start-up to the visible main window: the demo release's setup with Debian's
// libraries against the release folder's (our lean FFmpeg and ICU data, Qt's
// plugins from the folder), measured in the same run on a private Xvfb as the
// median of alternating pairs. A run is timed from fork to the X server's
// MapNotify of the first top-level window, which is the main window; the
// program is then ended.
//
// Build the release folder first (cmake --build build --target release-folder).
// Knobs (environment): STARTUP_BENCH_PAIRS (default 11), STARTUP_BENCH_DEBIAN
// and STARTUP_BENCH_LEAN (the two setup programs).

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string Env(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A private X server, ended with the benchmark.
class Xvfb {
public:
    Xvfb() {
        for (int n = 120; n < 220 && display_.empty(); ++n) {
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            struct stat st;
            if (stat(socket.c_str(), &st) == 0 || stat(lock.c_str(), &st) == 0) continue;
            std::string name = std::to_string(n);
            name.insert(name.begin(), ':');  // not ":" + …: GCC 12 warns falsely there (-Wrestrict)
            pid_ = fork();
            if (pid_ == 0) {
                std::freopen("/dev/null", "w", stderr);
                execlp("Xvfb", "Xvfb", name.c_str(), "-nolisten", "tcp", "-screen", "0", "1024x768x24", nullptr);
                _exit(127);
            }
            for (int i = 0; i < 100; ++i) {
                if (stat(socket.c_str(), &st) == 0) {
                    display_ = name;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    }
    ~Xvfb() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// One start of setup: seconds until its first top-level window is mapped.
std::optional<double> StartUp(xcb_connection_t* x, const std::string& display, const std::string& setup) {
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("DISPLAY", display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("SETUP_SELF_CHECK");
        std::freopen("/dev/null", "w", stderr);
        execl(setup.c_str(), setup.c_str(), nullptr);
        _exit(127);
    }
    std::optional<double> seconds;
    const auto deadline = start + std::chrono::seconds(30);
    while (!seconds && Clock::now() < deadline) {
        xcb_generic_event_t* event = xcb_poll_for_event(x);
        if (!event) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
            const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
            if (!map->override_redirect) seconds = std::chrono::duration<double>(Clock::now() - start).count();
        }
        std::free(event);
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    // What the ended program left in the queue (its windows going) is not the next run's.
    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    while (xcb_generic_event_t* event = xcb_poll_for_event(x)) std::free(event);
    return seconds;
}

}  // namespace

int main() {
    const std::string debian = Env("STARTUP_BENCH_DEBIAN", DEMO_DIR "/setup");
    const std::string lean = Env("STARTUP_BENCH_LEAN", RELEASE_FOLDER_DIR "/setup");
    const int pairs = std::max(1, std::atoi(Env("STARTUP_BENCH_PAIRS", "11").c_str()));
    for (const std::string& s : {debian, lean})
        if (access(s.c_str(), X_OK) != 0) {
            std::fprintf(stderr, "startup_bench: no setup at %s (cmake --build build --target release-folder)\n",
                         s.c_str());
            return 1;
        }
    Xvfb server;
    if (server.Display().empty()) {
        std::fprintf(stderr, "startup_bench: Xvfb did not start (package xvfb)\n");
        return 1;
    }
    xcb_connection_t* x = xcb_connect(server.Display().c_str(), nullptr);
    if (xcb_connection_has_error(x)) {
        std::fprintf(stderr, "startup_bench: cannot reach %s\n", server.Display().c_str());
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x);

    // One start each first, so both meet a warm file cache.
    if (!StartUp(x, server.Display(), debian) || !StartUp(x, server.Display(), lean)) {
        std::fprintf(stderr, "startup_bench: a setup showed no window within 30 s\n");
        return 1;
    }
    std::vector<double> withDebian, withLean, ratios;
    for (int i = 0; i < pairs; ++i) {
        std::optional<double> d, l;
        if (i % 2 == 0) {
            d = StartUp(x, server.Display(), debian);
            l = StartUp(x, server.Display(), lean);
        } else {
            l = StartUp(x, server.Display(), lean);
            d = StartUp(x, server.Display(), debian);
        }
        if (!d || !l) {
            std::fprintf(stderr, "startup_bench: a setup showed no window within 30 s\n");
            return 1;
        }
        withDebian.push_back(*d);
        withLean.push_back(*l);
        ratios.push_back(*l / *d);
    }
    xcb_disconnect(x);
    std::printf(
        "start-up to the main window: Debian's libraries %.0f ms, release folder %.0f ms, ratio %.3f "
        "(target <= 1.00; medians of %d pairs)\n",
        Median(withDebian) * 1000, Median(withLean) * 1000, Median(ratios), pairs);
    return 0;
}
