#pragma once
// What the program's entry and its command line need of the system beyond
// the platform layer: the arguments as UTF-8, the console of a windowed
// program, the home folder, standard error as a terminal, the local time, the
// password file opened, and requests to stop a run (SIGINT and SIGTERM; on
// Windows Ctrl+C, Ctrl+Break and the console closing). One implementation
// per system.

#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace appsystem {

// The program's arguments in UTF-8, as argc and argv for the parsers. On
// Windows argv holds them in the ANSI code page, which loses what it lacks;
// they are read from the wide command line instead.
class TArguments {
public:
    TArguments(int argc, char** argv);
    TArguments(const TArguments&) = delete;
    TArguments& operator=(const TArguments&) = delete;

    int Count() const { return static_cast<int>(texts_.size()); }
    char** Values() { return pointers_.data(); }

private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;  // into texts_, ending in a null pointer
};

// For the modes without a window: on Windows, where setup.exe is a windowed
// program that gets no console, standard output and error that the parent
// did not redirect go to the console of the program that started it (cmd,
// PowerShell), which then shows UTF-8. Nothing on Linux.
void UseParentConsole();

// The user's home folder ($HOME or the password database; on Windows the
// user's profile folder).
std::string HomeDir();

// Whether standard error is a terminal, and how many columns it has (0 when
// unknown).
bool ErrorIsTerminal();
int TerminalColumns();

std::tm LocalTime(std::time_t Seconds);

// A new folder of the user's own in the temporary folder, its name starting
// with Prefix; empty when none could be made.
std::string MakeScratchFolder(const std::string& Prefix);

// File opened for appending (made when missing), never inherited; null when
// it cannot be.
std::FILE* OpenForAppending(const std::string& File);

// A descriptor of File for reading, a regular file or a pipe (checked by
// the caller), never inherited; -1 with Why set when it cannot be opened.
int OpenForReading(const std::string& File, std::string& Why);

// While one exists, a request to stop (SIGINT or SIGTERM, or what Windows
// sends for them) only sets a flag that the run looks at between files.
class TStopRequests {
public:
    TStopRequests();
    ~TStopRequests();
    TStopRequests(const TStopRequests&) = delete;
    TStopRequests& operator=(const TStopRequests&) = delete;

    static bool Requested();
    // SIGINT or SIGTERM.
    static int Which();
};

}  // namespace appsystem
