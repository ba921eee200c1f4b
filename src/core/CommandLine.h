#pragma once
// The program's command line: the windowed program when none is given, the
// unattended installation and the release check otherwise. Neither of those
// makes a window or needs a display.

#include <optional>
#include <string>

// What a script sees when the program ends.
enum TExitCode : int {
    exitInstalled = 0,            // installed without errors; the release check found no fault
    exitInstalledWithErrors = 1,  // some entries failed; the release check found a fault
    exitAborted = 2,              // stopped: SIGINT, SIGTERM, SIGHUP or output lost
    exitIniFaulty = 3,            // install.ini has a fault
    exitArchiveUnusable = 4,      // archive missing, not RAR, damaged at its start, a volume missing
    exitPassword = 5,             // the password is missing or wrong
    exitNoSpace = 6,              // the destination has too little room (and no --force)
    exitUsage = 64,               // unknown option, missing value
};

enum class TRunMode { Windowed, Unattended, Check, Help, Version, UsageError };

struct TCommandLine {
    TRunMode Mode = TRunMode::Windowed;
    std::optional<std::string> Dest;
    std::optional<std::string> PasswordFile;
    std::optional<std::string> LogFile;
    bool UndoOnFailure = false;
    bool Force = false;
    std::optional<std::string> ReleaseFolder;  // of --check; empty: the program's own folder
    std::string Error;                         // what is wrong, for UsageError
};

// True when the arguments are for the command-line program: any of them
// starts with "--", or is -h. Anything else (Qt's own options such as
// -platform) leaves the windowed program as it always was.
bool WantsCommandLine(int argc, char** argv);
TCommandLine ParseCommandLine(int argc, char** argv);

inline constexpr const char* kUsage =
    "usage: setup [--unattended [--dest DIR] [--password-file FILE] [--log FILE] [--undo-on-failure] [--force]"
    " | --check [--password-file FILE] [RELEASE_FOLDER] | --help | --version]";

// What each option does and the exit codes, for --help.
extern const char* const kHelp;

// The password in the first line of File, its line break removed. Pipes are
// read too (a password from another program); a folder or a device is not.
// Empty with Why set when it cannot be had.
std::optional<std::string> ReadPasswordFile(const std::string& File, std::string& Why);

// Puts a password out of memory, not just out of use.
void WipeSecret(std::string& Secret);
