#pragma once
// What the program's entry and its command line need of the system beyond
// the platform layer: the arguments as UTF-8, the console of a windowed
// program, the home folder, standard error as a terminal, the local time, the
// files named on the command line opened and read without waiting on a pipe
// for ever, and requests to stop a run (SIGINT, SIGTERM and SIGHUP; on
// Windows Ctrl+C, Ctrl+Break and the console closing). One implementation
// per system.

#include <csignal>
#include <cstddef>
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

// The fonts a release folder brings (Folder/fonts/fonts.conf, which names
// the fonts beside it and takes in the system's own setup where there is
// one), for a bare system that has neither fonts nor a fontconfig setup. A
// FONTCONFIG_FILE the user set is kept. Nothing on Windows, which draws with
// its own fonts.
void UseReleaseFonts(const std::string& Folder);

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

// A descriptor of File for reading: a regular file, or a pipe (checked by
// the caller), never inherited. Opening never waits, whoever holds the other
// end of a pipe; -1 with Why set when it cannot be opened or is something
// else (a device, a folder).
int OpenForReading(const std::string& File, std::string& Why);

// A descriptor File's lines are appended to, made when missing: a regular
// file, or a pipe that a program reads. Opening never waits for a reader; -1
// with Why set otherwise.
int OpenForAppending(const std::string& File, std::string& Why);

// Reads up to Size bytes (0 at the end). A pipe with nothing in it yet is
// waited for until a stop is requested, which reads as an error (-1).
long ReadSome(int Descriptor, char* Buffer, std::size_t Size);

// Writes all of Text. A full pipe is waited for until a stop is requested;
// false when that comes or the write fails (the reader is gone).
bool WriteAll(int Descriptor, const std::string& Text);

void Close(int Descriptor);

// While one exists, a request to stop (SIGINT, SIGTERM or SIGHUP, or what
// Windows sends for them) only sets a flag that the run looks at between
// files. SIGPIPE is ignored: a write to a reader that is gone fails instead,
// and a run whose standard error is gone stops through OutputLost.
class TStopRequests {
public:
    TStopRequests();
    ~TStopRequests();
    TStopRequests(const TStopRequests&) = delete;
    TStopRequests& operator=(const TStopRequests&) = delete;

    static bool Requested();
    // A second request came (Ctrl+C pressed again): the person will not wait.
    static bool Repeated();
    // What asked: "SIGINT", "SIGTERM", "SIGHUP" (on Windows "Ctrl+C" and the
    // others) or the lost output.
    static std::string Why();
    // The output a person or a script reads cannot be written any more: the
    // run stops as on SIGTERM.
    static void OutputLost();
};

}  // namespace appsystem
