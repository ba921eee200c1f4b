#include "core/Unattended.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <utility>

#include "archive/PathNames.h"
#include "core/AppSystem.h"
#include "core/InstallIni.h"
#include "core/InstallRun.h"
#include "core/OverallFigures.h"
#include "core/ReleasePaths.h"
#include "core/RunPolicy.h"
#include "platform/FileSystem.h"
#include "platform/MessagePump.h"
#include "platform/ShownText.h"
#include "platform/StringTable.h"

namespace {

// --- standard error --------------------------------------------------------

// Lines on standard error, and on a terminal one status line below them
// that is redrawn in place.
class TConsole {
public:
    TConsole() : terminal_(appsystem::ErrorIsTerminal()) {}

    bool Terminal() const { return terminal_; }

    // Names in Text come from the archive: a line break would forge a line of
    // its own, an escape sequence would drive the terminal.
    void Line(const std::string& Text, std::FILE* To = stderr) {
        ClearStatus();
        std::fprintf(To, "%s\n", ShownText(Text).c_str());
        DrawStatus();
    }

    // A text of several lines of ours, whose parts are shown cleaned already.
    void Lines(const std::string& Text, std::FILE* To = stderr) {
        std::size_t start = 0;
        for (std::size_t end; (end = Text.find('\n', start)) != std::string::npos; start = end + 1)
            Line(Text.substr(start, end - start), To);
        Line(Text.substr(start), To);
    }

    // The run's result, line by line, on standard output.
    void Result(const std::string& Text) {
        Lines(Text, stdout);
        std::fflush(stdout);
    }

    // Whatever goes wrong writing to standard error (its reader gone, the
    // terminal hung up) stops the run, as SIGTERM would.
    static void Flush() {
        if (std::fflush(stderr) != 0 || std::ferror(stderr)) {
            std::clearerr(stderr);
            appsystem::TStopRequests::OutputLost();
        }
    }

    void Status(std::string Text) {
        if (!terminal_) return;
        status_ = std::move(Text);
        DrawStatus();
    }

    // The status line stays as the last word on it.
    void EndStatus() {
        if (!terminal_ || status_.empty()) return;
        std::fputc('\n', stderr);
        Flush();
        status_.clear();
    }

private:
    void ClearStatus() {
        if (terminal_ && !status_.empty()) std::fputs("\r\x1b[K", stderr);
    }
    void DrawStatus() {
        if (!terminal_ || status_.empty()) {
            Flush();
            return;
        }
        std::fprintf(stderr, "\r%s\x1b[K", Fitted(status_).c_str());
        Flush();
    }
    // A line longer than the terminal is wide would wrap, and the carriage
    // return would then redraw only its last part.
    static std::string Fitted(const std::string& Text) {
        const int columns = appsystem::TerminalColumns();
        if (columns < 2) return Text;
        const std::size_t room = static_cast<std::size_t>(columns) - 1u;
        std::size_t chars = 0;
        for (std::size_t i = 0; i < Text.size(); ++i)
            if ((static_cast<unsigned char>(Text[i]) & 0xC0) != 0x80 && ++chars > room) return Text.substr(0, i);
        return Text;
    }

    bool terminal_;
    std::string status_;
};

// --- the log ---------------------------------------------------------------

std::string TimeStamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    const std::tm local = appsystem::LocalTime(seconds);
    char date[40], zone[8];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    std::strftime(zone, sizeof zone, "%z", &local);
    char out[64];
    std::snprintf(out, sizeof out, "%s.%03d%s", date, static_cast<int>(millis), zone);
    return out;
}

// Appended to, so that the runs of a publishing script stay together. A pipe
// whose reader goes away ends the log, not the run.
class TEventLog {
public:
    bool Open(const std::string& Path, std::string& Why) {
        fd_ = appsystem::OpenForAppending(Path, Why);
        return fd_ >= 0;
    }
    ~TEventLog() { appsystem::Close(fd_); }
    // False once a line could not be written; nothing more is tried then.
    bool Line(const std::string& Text) {
        if (fd_ < 0) return true;
        if (appsystem::WriteAll(fd_, TimeStamp() + " " + ShownText(Text) + "\n")) return true;
        appsystem::Close(fd_);
        fd_ = -1;
        return false;
    }

private:
    int fd_ = -1;
};

// --- progress --------------------------------------------------------------

// The extraction window's overall figures, as text: on a terminal redrawn
// a few times a second, elsewhere once for every tenth of the way.
class TProgress {
public:
    TProgress(TConsole& Console, const TUnRAR& UnRAR) : console_(Console), unrar_(UnRAR) {}

    void Start() { start_ = Clock::now(); }

    void Update() {
        const auto now = Clock::now();
        if (now - lastDrawn_ < std::chrono::milliseconds(100)) return;
        const TOverallProgress p = unrar_.Overall();
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        if (!p.Known) {
            // Encrypted names: no totals before the password was known.
            if (console_.Terminal()) console_.Status("Installing: " + FormatFiles(p.FilesDone) + " done");
            lastDrawn_ = now;
            return;
        }
        const int percent = static_cast<int>(OverallShare(p) * 100.0);
        const std::optional<double> left = timeLeft_.Update(elapsed, p.BytesDone, p.BytesTotal);
        const std::string files = FormatFilesDone(p.FilesDone, p.FilesTotal);
        const std::string bytes = FormatBytesDone(p.BytesDone, p.BytesTotal);
        const std::string time = p.FilesDone >= p.FilesTotal ? std::string()
                                 : left                      ? FormatTimeLeft(*left)
                                                             : std::string("Estimating the time left…");
        const auto line = [&](std::initializer_list<const std::string*> Parts) {
            std::string text = "Installing: " + std::to_string(percent) + "%";
            for (const std::string* part : Parts)
                if (!part->empty()) text += " · " + *part;
            return text;
        };
        lastDrawn_ = now;
        if (console_.Terminal()) {
            // A narrow terminal gets what matters most: the share and the time
            // left, then the files, then the bytes.
            const int columns = appsystem::TerminalColumns();
            std::string shown = line({&files, &bytes, &time});
            for (const std::string& shorter : {line({&files, &time}), line({&time})})
                if (columns > 1 && Chars(shown) > static_cast<std::size_t>(columns - 1)) shown = shorter;
            console_.Status(shown);
        } else if (percent / 10 > lastTenth_) {
            lastTenth_ = percent / 10;
            console_.Line(line({&files, &bytes, &time}));
        }
    }

    static std::size_t Chars(const std::string& Text) {
        return static_cast<std::size_t>(std::count_if(
            Text.begin(), Text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    }

    void Finish() {
        lastDrawn_ = {};
        Update();
        console_.EndStatus();
    }

private:
    using Clock = std::chrono::steady_clock;
    TConsole& console_;
    const TUnRAR& unrar_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point lastDrawn_{};
    TTimeLeft timeLeft_;
    int lastTenth_ = 0;
};

}  // namespace

// --- the events ------------------------------------------------------------

TConsoleEvents::TConsoleEvents(TUnRAR& UnRAR, std::optional<std::string> Password)
    : unrar_(UnRAR), password_(std::move(Password)) {
    unrar_.OnFileExists = [this](TObject*, const std::string& FN, TDateTime, bool&) { FileExists(FN); };
    unrar_.OnBegin = [this](TObject*, const std::string& FN, int, bool&) { Begin(FN); };
    unrar_.OnEnd = [this](TObject*, const std::string& FN, bool Ok) { End(FN, Ok); };
    unrar_.OnProgress = [this](TObject*, const std::string&, std::uint8_t) {
        if (OnTick) OnTick();
    };
    unrar_.OnError = [this](TObject*, const std::string& FN, const std::string&, int ECode) { Error(FN, ECode); };
    unrar_.OnGetPassword = [this](TObject*, const std::string& FN, std::string& Password, bool& TryAgain) {
        GetPassword(FN, Password, TryAgain);
    };
    unrar_.OnNextVolume = [this](TObject*, std::string& Dir, std::string& FN, const std::string&, bool& Cancel) {
        if (Run)
            Run->NextVolume(Dir, FN, Cancel);
        else
            Cancel = true;
    };
}

TConsoleEvents::~TConsoleEvents() {
    unrar_.OnFileExists = nullptr;
    unrar_.OnBegin = nullptr;
    unrar_.OnEnd = nullptr;
    unrar_.OnProgress = nullptr;
    unrar_.OnError = nullptr;
    unrar_.OnGetPassword = nullptr;
    unrar_.OnNextVolume = nullptr;
    if (password_) WipeSecret(*password_);
    WipeSecret(unrar_.Password);
}

void TConsoleEvents::Log(const std::string& Line) const {
    if (OnLog) OnLog(Line);
}

std::string TConsoleEvents::Shown(const std::string& FN) const {
    const std::string& root = unrar_.ExtractDir();
    if (!root.empty() && FN.size() > root.size() && FN.starts_with(root)) return FN.substr(root.size());
    return FN;
}

void TConsoleEvents::Begin(const std::string& FN) {
    ++tally_.EntriesBegun;
    Log("begin " + Shown(FN));
    if (OnTick) OnTick();
}

// A script names its destination: what is there is replaced, as the window
// does after its one question, and each such file is logged.
void TConsoleEvents::FileExists(const std::string& FN) {
    if (Run) Run->Replacing();
    Log("replace " + Shown(FN));
}

void TConsoleEvents::End(const std::string& FN, bool Ok) {
    const bool stopped = !Ok && unrar_.EntryStopped();
    if (Ok && entryEncrypted_) ++tally_.EncryptedInstalled;
    entryEncrypted_ = false;
    if (Run) Run->EntryEnded(Ok, stopped);
    Log("end " + Shown(FN) + (Ok ? " ok" : stopped ? " stopped" : " failed"));
    if (OnTick) OnTick();
}

void TConsoleEvents::Error(const std::string& FN, int ECode) {
    // The entry a cancelled volume cut off fails as unopened: the missing
    // volume has been said, and is the fault. A missing password is the
    // run's fault all the same, and counted.
    if (const bool toReport = !Run || Run->ErrorToReport(ECode); !toReport && ECode == errOpen) {
        Log("error " + std::to_string(ECode) + " " + FN + ": after the missing volume");
        return;
    }
    switch (ECode) {
        case errNoPassword:
            // The run stopped because the password in the file was refused.
            if (!tally_.PasswordWrong) tally_.PasswordMissing = true;
            break;
        case errBadPassword:
            tally_.PasswordWrong = true;
            break;
        case errBadData:
            if (entryEncrypted_) tally_.PasswordDoubtful = true;
            // Before any entry: the archive's own headers are damaged.
            if (tally_.EntriesBegun == 0) tally_.ArchiveUnusable = true;
            break;
        case errNoLibrary:
        case errNoArchive:
        case errBadArchive:
        case errNoEntries:
        case errNextVolume:
        case errOpen:
        case errRead:
            tally_.ArchiveUnusable = true;
            break;
        default:
            break;
    }
    ++tally_.Errors;
    tally_.ErrorList.push_back({FN, ECode});
    const std::string text = TRunPolicy::ErrorText(FN, ECode);
    Log("error " + std::to_string(ECode) + " " + FN + ": " + StringTable::LoadStr(ECode));
    if (!text.empty() && OnFault) OnFault(text);
}

void TConsoleEvents::GetPassword(const std::string& FN, std::string& Password, bool& TryAgain) {
    entryEncrypted_ = true;
    if (Run) {
        Run->GetPassword(FN, Password, TryAgain);
        return;
    }
    TryAgain = false;
    WipeSecret(Password);
}

void TConsoleEvents::Answer(TPasswordQuery& Query) {
    if (password_ && Query.Why != TRunPolicy::TPasswordAsk::Refused) {
        Query.Reply = TPasswordQuery::TReply::Given;
        Query.Password = *password_;
        return;
    }
    // There is no other to give.
    Query.Reply = TPasswordQuery::TReply::NoneToGive;
    if (password_)
        tally_.PasswordWrong = true;
    else
        tally_.PasswordMissing = true;
    Log((password_ ? "password refused for " : "password missing for ") + Shown(Query.FN));
}

void TConsoleEvents::Answer(TVolumeQuery& Query) {
    tally_.MissingVolumes.push_back(Query.Name);
    tally_.ArchiveUnusable = true;
    Log("volume missing " + Query.Name + " in " + Query.Dir);
    if (OnFault) OnFault("The volume " + Query.Name + " is missing: it is not in " + Query.Dir + ".");
}

void TConsoleFrontEnd::Extracting() {
    Events().OnTick = [this] { Tick(); };
    pump_.emplace([this] { Tick(); });
}

void TConsoleFrontEnd::Extracted(bool) {
    pump_.reset();
    Events().OnTick = nullptr;
}

// --- the run ---------------------------------------------------------------

namespace {

// The unattended installation in its steps, each of which may end the run
// with its exit code; the same order as the window's.
// The run's questions are answered by the options: what an earlier run
// left is only said, too little room ends the run unless --force, what is
// there is replaced, and a failed run is undone only with --undo-on-failure.
class TUnattendedRun : private TConsoleFrontEnd {
public:
    explicit TUnattendedRun(const TCommandLine& Options) : options_(Options) {}

    int Run() {
        if (std::string why; options_.LogFile && !eventLog_.Open(*options_.LogFile, why)) {
            console_.Line("setup: cannot write the log " + *options_.LogFile + ": " + why);
            return exitUsage;
        }
        LogLine("start unattended");
        for (const auto step : {&TUnattendedRun::ReadIni, &TUnattendedRun::CheckDestination,
                                &TUnattendedRun::ReadPassword, &TUnattendedRun::OpenArchive})
            if (const std::optional<int> code = (this->*step)()) return Finish(*code);
        run_.SetSpaceRequired(ini_.SpaceRequired);
        // With the password, the survey lists encrypted names too.
        if (password_) {
            unrar_.Password = *password_;
            WipeSecret(*password_);
        }
        try {
            switch (run_.Run()) {
                case TRunOutcome::NoSpace:
                    return Finish(exitNoSpace);
                case TRunOutcome::Stopped:
                    return Finish(exitAborted);
                case TRunOutcome::ReplaceDeclined:
                case TRunOutcome::Ran:
                    break;
            }
        } catch (const std::exception&) {
            // The extraction's failure was said and logged as it happened,
            // and the run settled; anything else is no failure of ours to hide.
            if (!failedOutside_) throw;
        }
        Report();
        return Finish(ExitCode());
    }

private:
    void Answer(TLeftOversQuery& Query) override {
        if (!Query.Foreign.empty()) Note(Query.Foreign);
        if (Query.Left.kept > 0)
            Note("An earlier installation into " + destination_ + " did not finish: the " +
                 FormatFiles(Query.Left.kept) +
                 " it replaced are kept in its .setup-kept- folder. The installer's window offers to put them back.");
        else if (Query.Left.added > 0)
            Note("An earlier installation into " + destination_ + " did not finish: it added " +
                 FormatFiles(Query.Left.added) + ". The installer's window offers to remove them.");
    }
    void Answer(TSpaceQuery& Query) override {
        Query.InstallAnyway = options_.Force;
        console_.Line(Query.Shortfall + (options_.Force ? " Installing anyway (--force)."
                                                        : " Nothing was installed; --force installs anyway."));
    }
    // A script names its destination: what is there is replaced, and each
    // such file is logged.
    using TConsoleFrontEnd::Answer;
    void Answer(TUndoQuery& Query) override { Query.Undo = options_.UndoOnFailure; }
    void Log(const std::string& Line) override { LogLine(Line); }
    bool StopRequested() override { return appsystem::TStopRequests::Requested(); }

    // A log that fails is said once; the run goes on without it.
    void LogLine(const std::string& Text) {
        if (!eventLog_.Line(Text))
            console_.Line("setup: the log " + *options_.LogFile + " cannot be written any more.");
    }

    int Finish(int Code) {
        LogLine("finish exit " + std::to_string(Code));
        return Code;
    }

    // A note to the person is a line of the log too, each of its lines.
    void Note(const std::string& Text) {
        console_.Lines(Text);
        LogNotes(Text);
    }

    void LogNotes(const std::string& Text) {
        for (std::size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
            end = Text.find('\n', start);
            const std::string line = Text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!line.empty()) LogLine("note " + line);
        }
    }

    // The same reading and the same texts as the window's boxes, one line each.
    std::optional<int> ReadIni() {
        bool faulty = false;
        ini_ = ReadInstallIni(ExeName(), [&](const std::string& Text) {
            faulty = true;
            console_.Line(Text);
            LogLine("install.ini " + Text);
        });
        if (faulty) return exitIniFaulty;
        LogLine("title " + ini_.Title);
        return std::nullopt;
    }

    // Before the archive's folder becomes the current one. A folder that
    // holds much else is installed into only when the script names it itself.
    std::optional<int> CheckDestination() {
        destination_ = options_.Dest ? ExpandInstallDir(*options_.Dest) : ini_.InstallDir;
        const std::string why =
            TRunPolicy::DestinationConcern(ini_.InstallDirGiven, ini_.InstallDir, appsystem::HomeDir());
        if (options_.Dest || why.empty()) return std::nullopt;
        console_.Line("sInstallDir (" + ShownText(ini_.InstallDir) + ") is no folder of the release's own: " + why +
                      ". Give it with --dest to install into it all the same.");
        LogLine("destination questioned: " + why);
        return exitIniFaulty;
    }

    std::optional<int> ReadPassword() {
        if (!options_.PasswordFile) return std::nullopt;
        std::string why;
        password_ = ReadPasswordFile(*options_.PasswordFile, why);
        if (password_) return std::nullopt;
        console_.Line("The password cannot be read: " + why + ".");
        LogLine("password " + why);
        return appsystem::TStopRequests::Requested() ? exitAborted : exitPassword;
    }

    std::optional<int> OpenArchive() {
        events_.emplace(unrar_, password_);
        events_->Run = &run_;
        events_->OnLog = [this](const std::string& Line) { LogLine(Line); };
        events_->OnFault = [this](const std::string& Text) { console_.Line(Text); };
        try {
            unrar_.SetArchiveFile(ini_.RarFile);
        } catch (const std::exception& e) {
            // Recognition has said why through the error event already.
            if (events_->Tally().Errors == 0) console_.Line(e.what());
            return exitArchiveUnusable;
        }
        unrar_.SetExtractDir(destination_);
        LogLine("archive " + ini_.RarFile);
        LogLine("destination " + unrar_.ExtractDir());
        return std::nullopt;
    }

    // A stop request ends the run after the file in work. A second one, or
    // the first when the run is undone anyway, stops that file at once: a
    // large one could take minutes to finish only to be removed.
    void Tick() override {
        using appsystem::TStopRequests;
        if (TStopRequests::Requested() && !stopping_) {
            stopping_ = true;
            const std::string why = TStopRequests::Why();
            LogLine("abort " + why);
            if (options_.UndoOnFailure)
                console_.Line("Stopping (" + why + "): the file in work is stopped, and the installation undone.");
            else
                console_.Line("Stopping (" + why + "): the file in work is finished, nothing after it is unpacked." +
                              (why == "SIGINT" || why == "Ctrl+C" ? " Ctrl+C again stops it at once." : ""));
        }
        // Setting a flag lets pending messages run, which comes back here.
        if (stopping_ && !stoppingAtOnce_ && (options_.UndoOnFailure || TStopRequests::Repeated())) {
            stoppingAtOnce_ = true;
            if (!options_.UndoOnFailure) {
                LogLine("abort at once " + TStopRequests::Why());
                console_.Line("Stopping at once: the file in work is removed.");
            }
            unrar_.StopAtOnce();
        }
        if (stopping_ && !unrar_.Abort()) unrar_.SetAbort(true);
        progress_->Update();
    }
    TConsoleEvents& Events() override { return *events_; }

    void Extracting() override {
        progress_.emplace(console_, unrar_);
        TConsoleFrontEnd::Extracting();
        progress_->Start();
    }
    void ExtractFailed(const std::string& What) override {
        console_.Line(What);
        failedOutside_ = true;
    }
    void Extracted(bool Failed) override {
        progress_->Finish();
        TConsoleFrontEnd::Extracted(Failed);
    }

    void Report() {
        const TConsoleTally& tally = events_->Tally();
        TRunReport& report = run_.Report();
        // A password missing or refused ends the run without an error of the
        // extractor's: it ended with errors all the same.
        report.Errors = report.Errors || tally.Errors > 0 || tally.PasswordFault();
        if (tally.PasswordFault()) {
            Note(tally.PasswordMissing ? "The archive is encrypted: give its password with --password-file FILE."
                 : tally.PasswordWrong
                     ? "The password from " + *options_.PasswordFile + " is wrong."
                     : "Every encrypted file failed: the password from " + *options_.PasswordFile + " may be wrong.");
        }
        if (tally.Errors > 0)
            if (const std::string shorter = TRunPolicy::ShortVolumesNote(ini_.RarFile); !shorter.empty()) Note(shorter);
        // The summary is the run's result, for the script that reads standard
        // output; what went wrong on the way stays on standard error.
        const std::string summary = TRunPolicy::Summary(report);
        Summary(summary.empty()
                    ? TRunPolicy::InstalledNote(static_cast<std::uint64_t>(report.Installed), unrar_.ExtractDir())
                    : summary);
        if (report.Replaced > 0) Summary(TRunPolicy::ReplacedNote(report.Replaced));
        for (const std::string& note : TRunPolicy::RunNotes(unrar_)) Summary(note);
    }

    // Lines of the summary on standard output, and in the log as notes.
    void Summary(const std::string& Text) {
        console_.Result(Text);
        LogNotes(Text);
    }

    int ExitCode() const {
        const TConsoleTally& tally = events_->Tally();
        const TRunReport& report = run_.Report();
        if (stopping_) return exitAborted;
        if (tally.PasswordFault()) return exitPassword;
        if (tally.ArchiveUnusable) return exitArchiveUnusable;
        if (report.Errors || report.Failed > 0) return exitInstalledWithErrors;
        return exitInstalled;
    }

    const TCommandLine& options_;
    const appsystem::TStopRequests stopRequests_;
    TConsole console_;
    TEventLog eventLog_;
    TInstallIni ini_;
    std::string destination_;
    std::optional<std::string> password_;
    TUnRAR unrar_{nullptr};
    // Made once the password is known: it answers the library with it.
    std::optional<TConsoleEvents> events_;
    TInstallRun run_{unrar_, *this};
    std::optional<TProgress> progress_;
    bool stopping_ = false;
    bool stoppingAtOnce_ = false;
    bool failedOutside_ = false;  // the extraction threw, and it was said
};

}  // namespace

int RunUnattended(const TCommandLine& Options) { return TUnattendedRun(Options).Run(); }
