/*
 * Turns argv into a TCommandLine and reads the password file that an option may name.
 * ParseCommandLine walks the arguments once: InlineValue cuts off an attached value, FindOption
 * looks up the row in kOptions, and that row's function writes into the result or into Asked.
 * ModeAsked weighs the options against each other only after the last one, so their order among
 * themselves does not matter. ReadPasswordFile stands apart from the parsing; it reads through
 * appsystem and wipes with WipeSecret whatever it has read and then refuses.
 */
#include "core/CommandLine.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/AppSystem.h"

namespace {

// A password has no business being longer; a file that is, is not one.
constexpr std::size_t kMaxPasswordBytes = 4096;


// The modes the options asked for.
struct Asked {
    bool unattended = false;
    bool check = false;
    bool help = false;
    bool version = false;
    bool installOnly = false;  // an option of --unattended alone was given
};

// One row of the option table. installOnly marks what ModeAsked refuses beside --check;
// --password-file is left unmarked because both modes take it.
struct Option {
    std::string_view name;
    bool takesValue;
    bool installOnly;
    // A plain function pointer, so the lambdas in the table can capture nothing and get all they
    // change as parameters. An option without a value is handed an empty string.
    void (*take)(TCommandLine&, Asked&, std::string&& value);
};

// A new row is enough for the parser, but kHelp, kUsage and, for an installOnly row, the message
// in ModeAsked list the options by hand.
constexpr Option kOptions[] = {
    {"--unattended", false, false, [](TCommandLine&, Asked& a, std::string&&) { a.unattended = true; }},
    {"--check", false, false, [](TCommandLine&, Asked& a, std::string&&) { a.check = true; }},
    {"--help", false, false, [](TCommandLine&, Asked& a, std::string&&) { a.help = true; }},
    {"-h", false, false, [](TCommandLine&, Asked& a, std::string&&) { a.help = true; }},
    {"--version", false, false, [](TCommandLine&, Asked& a, std::string&&) { a.version = true; }},
    {"--undo-on-failure", false, true, [](TCommandLine& cl, Asked&, std::string&&) { cl.UndoOnFailure = true; }},
    {"--force", false, true, [](TCommandLine& cl, Asked&, std::string&&) { cl.Force = true; }},
    {"--dest", true, true, [](TCommandLine& cl, Asked&, std::string&& v) { cl.Dest = std::move(v); }},
    {"--password-file", true, false, [](TCommandLine& cl, Asked&, std::string&& v) { cl.PasswordFile = std::move(v); }},
    {"--log", true, true, [](TCommandLine& cl, Asked&, std::string&& v) { cl.LogFile = std::move(v); }},
};

const Option* FindOption(std::string_view name) {
    for (const Option& option : kOptions)
        if (option.name == name) return &option;
    return nullptr;
}

// "--name=value" cut at its '=': the value, and arg left as the name.
std::optional<std::string> InlineValue(std::string_view& arg) {
    // "-h=x" is therefore not cut; it is looked up whole and ends as an unknown option.
    if (!arg.starts_with("--")) return std::nullopt;
    // The first '=' counts: "--dest=a=b" gives the name "--dest" and the value "a=b". "--dest="
    // gives an empty string, which the caller can tell from no value at all.
    const auto eq = arg.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    std::string value(arg.substr(eq + 1));
    arg = arg.substr(0, eq);
    return value;
}

// The mode the options ask for together, or why they cannot go together.
TRunMode ModeAsked(const Asked& asked, std::string& why) {
    // Help and version win over any clash of modes: "--help --unattended --check" is Help, not an
    // error.
    if (asked.help) return TRunMode::Help;
    if (asked.version) return TRunMode::Version;
    if (asked.unattended && asked.check)
        why = "--unattended and --check cannot be combined";
    else if (!asked.unattended && !asked.check)
        why = "--unattended or --check is needed";
    else if (asked.check && asked.installOnly)
        why = "--dest, --log, --undo-on-failure and --force belong to --unattended";
    // The text doubles as the fault flag, so why has to come in empty.
    if (!why.empty()) return TRunMode::UsageError;
    return asked.unattended ? TRunMode::Unattended : TRunMode::Check;
}

}  // namespace

// The extern declaration in the header gives this constant external linkage; without it, a const
// at namespace scope would stay private to this file. The exit codes in the text repeat TExitCode
// and have to change with it.
const char* const kHelp =
    "Installs a release without a window, or checks a release folder before it is published.\n"
    "Without options the installer's window opens.\n"
    "\n"
    "  --unattended          install the archive install.ini names, with no window and no display\n"
    "    --dest DIR          into DIR instead of sInstallDir (~ and relative paths as in install.ini)\n"
    "    --password-file FILE  the archive's password: the first line of FILE\n"
    "    --log FILE          every event, one line each with the time, appended to FILE\n"
    "    --undo-on-failure   after errors or an abort, remove what was installed and put back what it replaced\n"
    "    --force             install even when the destination has less room than needed\n"
    "  --check [FOLDER]      check the release in FOLDER (default: this program's folder); exit 0 when sound\n"
    "    --password-file FILE  the password to test an encrypted archive with\n"
    "  --help                this text\n"
    "  --version             the program's version\n"
    "\n"
    "Exit codes: 0 installed (check: no fault), 1 installed with errors (check: faults found), 2 aborted,\n"
    "3 install.ini faulty, 4 archive missing, not RAR, damaged or a volume missing, 5 password missing or wrong,\n"
    "6 not enough space, 64 usage error.\n";

// Looks at the dashes only, not at the table: "--bogus" counts too, so that ParseCommandLine gets
// to report it.
bool WantsCommandLine(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--") || arg == "-h") return true;
    }
    return false;
}

TCommandLine ParseCommandLine(int argc, char** argv) {
    TCommandLine cl;
    // Hands back a copy of cl as filled so far: what earlier options set is still in it, so Mode
    // has to be looked at first.
    const auto usage = [&](std::string Why) {
        cl.Mode = TRunMode::UsageError;
        cl.Error = std::move(Why);
        return cl;
    };
    Asked asked;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Before the lookup, as this shortens arg: "--log=x" is found as "--log", and the messages
        // below name the option without its value.
        std::optional<std::string> value = InlineValue(arg);
        const Option* option = FindOption(arg);
        if (!option) {
            if (arg.starts_with("-")) return usage("unknown option " + std::string(arg));
            // A folder counts only after --check and only once: "--check rel" is taken, "rel
            // --check" is refused at "rel".
            if (!asked.check || cl.ReleaseFolder) return usage("unexpected argument " + std::string(arg));
            cl.ReleaseFolder = std::string(arg);
            continue;
        }
        // Even an empty value is one too many here: "--force=" is refused.
        if (!option->takesValue && value) return usage("option " + std::string(arg) + " takes no value");
        // A value: after '=' or the next argument, never empty.
        if (option->takesValue && !value && i + 1 < argc) value = std::string(argv[++i]);
        // Reached with nothing by a last "--dest", and with an empty text by "--dest=" or an empty
        // next argument.
        if (option->takesValue && (!value || value->empty()))
            return usage("option " + std::string(arg) + " needs a value");
        asked.installOnly = asked.installOnly || option->installOnly;
        // An option given twice overwrites its first value: the last one wins.
        option->take(cl, asked, std::move(value).value_or(std::string()));
    }
    cl.Mode = ModeAsked(asked, cl.Error);
    return cl;
}

std::optional<std::string> ReadPasswordFile(const std::string& File, std::string& Why) {
    std::string error;
    const int fd = appsystem::OpenForReading(File, error);
    if (fd < 0) {
        Why = "cannot open the password file " + File + ": " + error;
        return std::nullopt;
    }
    struct stat st {};
    // Asked of the open descriptor, not of the name, so the answer is about the very file that is
    // read below.
    if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode))) {
        appsystem::Close(fd);
        Why = "the password file " + File + " is not a file or a pipe";
        return std::nullopt;
    }
    std::string text;
    // Room enough from the start: a grown string would leave copies behind.
    text.reserve(kMaxPasswordBytes + 1024);
    // Text grows only while it holds at most 4096 bytes, and by at most 512 at a time: it ends at
    // 4608 or less, within the 5120 reserved, and is never moved.
    char buffer[512];
    for (;;) {
        const long n = appsystem::ReadSome(fd, buffer, sizeof buffer);
        // Why is put together before Close, which may change errno.
        if (n < 0) {
            Why = appsystem::TStopRequests::Requested()
                      ? "stopped (" + appsystem::TStopRequests::Why() + ") while waiting for the password file " + File
                      : "cannot read the password file " + File + ": " + std::strerror(errno);
            appsystem::Close(fd);
            WipeSecret(text);
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        std::memset(buffer, 0, sizeof buffer);
        // Stopping at the line break means a pipe's writer need not close its end before the
        // password is used.
        if (text.find('\n') != std::string::npos || text.size() > kMaxPasswordBytes) break;
    }
    appsystem::Close(fd);
    // Without a line break the input ended first or grew too long; a last line with no break is a
    // password like any other.
    if (const auto end = text.find('\n'); end != std::string::npos) {
        // Zeroed before the cut, since resize only shortens the string and would leave the later
        // lines in its memory.
        std::memset(text.data() + end, 0, text.size() - end);
        text.resize(end);
        // Written on Windows, the line ends in CR LF.
        if (!text.empty() && text.back() == '\r') text.pop_back();
    }
    // Measured after the cut, so a short first line passes however much follows it; exactly 4096
    // bytes still pass.
    if (text.size() > kMaxPasswordBytes) {
        WipeSecret(text);
        Why = "the first line of the password file " + File + " is too long to be a password";
        return std::nullopt;
    }
    // An empty file and a blank first line both end here.
    if (text.empty()) {
        // Opened without waiting, a pipe that nobody writes to reads as empty.
        Why = S_ISFIFO(st.st_mode) ? "the password file " + File + " is a pipe that nothing was written to"
                                   : "the password file " + File + " holds no password on its first line";
        return std::nullopt;
    }
    // The string is moved out: its reserved buffer goes to the caller instead of being copied.
    return text;
}

// The writes go through a volatile pointer so that the compiler cannot drop them as pointless
// before clear. Only size() bytes are covered: a string shortened earlier needs its tail zeroed
// first, as ReadPasswordFile does.
void WipeSecret(std::string& Secret) {
    volatile char* p = Secret.data();
    for (std::size_t i = 0; i < Secret.size(); ++i) p[i] = 0;
    Secret.clear();
}
