#pragma once
// The real setup program run as a process on a release folder made at test
// time: its own copy of setup beside install.ini, an archive packed by the
// real rar (or taken from the corpus), the texts, a tune and a clip. Every run
// has no display: DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset.

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "controls/MidiFixture.h"
#include "support/RarFixtures.h"
#include "support/TestSupport.h"

namespace clitest {

namespace fs = std::filesystem;

struct Outcome {
    int code = -1;  // the exit status; -1 when it did not exit by itself
    std::string out, err;
};

// Lines of a text, without their line breaks.
inline std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < Text.size()) {
        const std::size_t end = Text.find('\n', start);
        lines.push_back(Text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// A child's environment: the test's own, without any display.
inline void WithoutDisplay(const std::map<std::string, std::string>& Extra) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unsetenv(name);
    for (const auto& [name, value] : Extra) setenv(name.c_str(), value.c_str(), 1);
}

[[noreturn]] inline void Exec(const std::string& Program, const std::vector<std::string>& Args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(Program.c_str()));
    for (const auto& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(Program.c_str(), argv.data());
    _exit(127);
}

// Waits for the child; kills it after Seconds.
inline int Wait(pid_t Pid, int Seconds = 120) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(Pid, &status, WNOHANG);
        if (r == Pid) break;
        if (r < 0) return -1;
        if (std::chrono::steady_clock::now() > until) {
            kill(Pid, SIGKILL);
            waitpid(Pid, &status, 0);
            ADD_FAILURE() << "setup did not end within " << Seconds << " seconds";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A running setup whose output goes to files.
struct Started {
    pid_t pid = -1;
    std::string outFile, errFile;

    Outcome Finish(int Seconds = 120) const {
        Outcome o;
        o.code = Wait(pid, Seconds);
        o.out = testsupport::ReadFile(outFile);
        o.err = testsupport::ReadFile(errFile);
        return o;
    }
};

// ErrorInto, when given, becomes the child's standard error instead of the
// file.
inline Started Start(const std::string& Program, const std::vector<std::string>& Args, const std::string& Cwd,
                     const std::string& OutputStem, const std::map<std::string, std::string>& Env = {},
                     int ErrorInto = -1) {
    Started s{-1, OutputStem + ".out", OutputStem + ".err"};
    const pid_t pid = fork();
    if (pid == 0) {
        WithoutDisplay(Env);
        if (chdir(Cwd.c_str()) != 0) _exit(126);
        if (!freopen("/dev/null", "r", stdin) || !freopen(s.outFile.c_str(), "w", stdout) ||
            !freopen(s.errFile.c_str(), "w", stderr))
            _exit(126);
        if (ErrorInto >= 0 && dup2(ErrorInto, STDERR_FILENO) < 0) _exit(126);
        Exec(Program, Args);
    }
    s.pid = pid;
    return s;
}

// Runs setup with its standard error on a terminal: what it wrote there,
// carriage returns and all.
inline Outcome RunOnTerminal(const std::string& Program, const std::vector<std::string>& Args, const std::string& Cwd) {
    int master = -1;
    winsize size{};
    size.ws_row = 40;
    size.ws_col = 200;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        WithoutDisplay({});
        if (chdir(Cwd.c_str()) != 0) _exit(126);
        Exec(Program, Args);
    }
    Outcome o;
    if (pid < 0) return o;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the child has closed the terminal
        o.err.append(buffer, static_cast<std::size_t>(n));
    }
    close(master);
    o.code = Wait(pid);
    return o;
}

// A release folder with its own setup, and a destination beside it.
class CliTest : public ::testing::Test {
public:
    // The archive's content; a test may change it before MakeRelease.
    rarfixtures::Tree tree = rarfixtures::SmallRelease();
    std::string rarSwitches = "-ma5";
    // install.ini's keys; a test may change them before MakeRelease.
    std::map<std::string, std::string> keys;

    std::string release, dest, archive;

    void SetUp() override {
        release = dir.file("release");
        dest = dir.file("dest");
        fs::create_directories(release);
        keys = {{"sTitle", "Aurora Drift"}, {"sInstallDir", dest},       {"nSpaceRequired", "2"},
                {"sRarFile", "pack.rar"},   {"sDizFile", "file_id.diz"}, {"sNfoFile", "info.nfo"},
                {"sMidiFile", "tune.mid"},  {"sAviFile", "outro.avi"},   {"sScrollText", "Hello."}};
    }

    // A tree of Count small files in 30 folders: a run long enough to be
    // stopped in the middle.
    void ManyFiles(int Count) {
        tree.clear();
        for (int i = 0; i < Count; ++i)
            tree["d" + std::to_string(i % 30) + "/f" + std::to_string(i) + ".txt"] =
                rarfixtures::Compressible(2000 + i % 500, static_cast<unsigned>(i));
    }

    // Packs the tree with rar (every volume lands in the release) and writes
    // the rest of the release; a real clip only when asked, ffmpeg takes time.
    void MakeRelease(bool RealClip = false) {
        using testsupport::WriteFile;
        const std::string work = dir.file("work");
        fs::create_directories(work);
        rarfixtures::MakeArchive(work, "pack.rar", tree, rarSwitches);
        for (const auto& e : fs::directory_iterator(work))
            if (e.is_regular_file() && e.path().extension() == ".rar")
                fs::copy_file(e.path(), release + "/" + e.path().filename().string());
        archive = release + "/" + keys["sRarFile"];
        WriteFile(release + "/info.nfo", "Info file\r\n");
        WriteFile(release + "/file_id.diz", "Aurora Drift\r\nA tiny release\r\n");
        WriteFile(release + "/tune.mid", ChordsMidi());
        if (RealClip)
            ASSERT_EQ(testsupport::Run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=96x64:rate=10 "
                                       "-frames:v 6 -c:v mpeg4 " +
                                       rarfixtures::Quote(release + "/outro.avi")),
                      0);
        else
            WriteFile(release + "/outro.avi", "RIFF");
        WriteIni();
        fs::copy_file(SETUP_EXE, release + "/setup");
    }

    // A release around an archive of the corpus (its volumes beside it).
    void UseCorpusArchive(const std::vector<std::string>& Files) {
        for (const auto& f : Files)
            fs::copy_file(testsupport::CorpusDir() + "/" + f, release + "/" + fs::path(f).filename().string(),
                          fs::copy_options::overwrite_existing);
        keys["sRarFile"] = fs::path(Files.front()).filename().string();
        archive = release + "/" + keys["sRarFile"];
        WriteIni();
    }

    void WriteIni() {
        std::string ini = "[install]\r\n";
        for (const auto& [key, value] : keys) ini += key + "=" + value + "\r\n";
        ini += "[Notes]\r\nsLine0=One\r\n";
        testsupport::WriteFile(release + "/install.ini", ini);
    }

    std::string PasswordFile(const std::string& Content) {
        const std::string path = dir.file("password-" + std::to_string(++passwordFiles));
        testsupport::WriteFile(path, Content);
        return path;
    }

    // Runs the release's setup from the test's folder.
    Outcome Setup(const std::vector<std::string>& Args, const std::map<std::string, std::string>& Env = {}) {
        return Start(Program(), Args, dir.str(), dir.file("run-" + std::to_string(++runs)), Env).Finish();
    }
    std::string Program() const { return fs::exists(release + "/setup") ? release + "/setup" : SETUP_EXE; }

    // What `unrar x` makes of the archive, in a folder of its own.
    std::string UnrarX(const std::string& Password = "") {
        const std::string out = dir.file("unrar-x-" + std::to_string(++runs));
        fs::create_directories(out);
        EXPECT_EQ(rarfixtures::UnrarX(archive, out, Password), 0);
        return out;
    }

    testsupport::TempDir dir;
    int runs = 0;
    int passwordFiles = 0;
};

}  // namespace clitest
