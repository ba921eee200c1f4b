#pragma once
// The installation without a person: install.ini read as the window reads
// it, the archive unpacked by the same extractor with the same events, and
// what the window would ask answered by the command line (the password from
// a file, no volume asked for, undo or keep after a failure).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/CommandLine.h"
#include "archive/UnRAR.h"
#include "core/InstallRun.h"
#include "platform/MessagePump.h"

// What the errors and the password of a run without a person came to, for
// the exit code and the reports; the entries are counted in the run's report.
struct TConsoleTally {
    int Errors = 0;
    int EntriesBegun = 0;
    bool PasswordMissing = false;
    bool PasswordWrong = false;
    // An encrypted entry failed as damaged: under RAR 4, which keeps no check
    // of the password, that is how a wrong one shows.
    bool PasswordDoubtful = false;
    int EncryptedInstalled = 0;
    bool ArchiveUnusable = false;  // missing, not RAR, damaged at its start, unreadable
    std::vector<std::string> MissingVolumes;
    // Every error the run reported, in order.
    struct TError {
        std::string FN;
        int ECode = 0;
    };
    std::vector<TError> ErrorList;

    bool PasswordFault() const {
        return PasswordMissing || PasswordWrong || (PasswordDoubtful && EncryptedInstalled == 0);
    }
};

// The extractor's events for a run that nobody watches. The password comes
// from a file and is given once per run; when the library refuses it, the
// run stops instead of asking again. A missing volume ends the run.
class TConsoleEvents {
public:
    TConsoleEvents(TUnRAR& UnRAR, std::optional<std::string> Password);
    ~TConsoleEvents();
    TConsoleEvents(const TConsoleEvents&) = delete;
    TConsoleEvents& operator=(const TConsoleEvents&) = delete;

    // Every event as one line for a log ("begin x", "error 25108 x: text").
    std::function<void(const std::string& Line)> OnLog;
    // What a person would have read in an error box.
    std::function<void(const std::string& Text)> OnFault;
    // The run the events are passed on to: it counts the entries and
    // decides when the password is asked for.
    TInstallRun* Run = nullptr;
    // The run's questions as a run without a person answers them: the
    // password from the file, given again after a doubt but not after the
    // library turned it down; a missing volume is not looked for elsewhere.
    void Answer(TPasswordQuery& Query);
    void Answer(TVolumeQuery& Query);
    // After every event: the moment to show progress or to act on a signal.
    std::function<void()> OnTick;

    const TConsoleTally& Tally() const { return tally_; }

private:
    void Begin(const std::string& FN);
    void End(const std::string& FN, bool Ok);
    void FileExists(const std::string& FN);
    void Error(const std::string& FN, int ECode);
    void GetPassword(const std::string& FN, std::string& Password, bool& TryAgain);
    // An entry's target path as the release names it.
    std::string Shown(const std::string& FN) const;
    void Log(const std::string& Line) const;

    TUnRAR& unrar_;
    std::optional<std::string> password_;
    TConsoleTally tally_;
    bool entryEncrypted_ = false;
};

// The answers every run without a person gives, the unattended one and the
// release check's: the password and a missing volume as its events answer
// them, and what is in the destination is replaced (the script or the check
// names that folder itself). While the extraction runs, Tick is called at
// every event and whenever pending messages run: the moment to show progress
// or to act on a stop.
class TConsoleFrontEnd : public TRunFrontEnd {
public:
    using TRunFrontEnd::Answer;
    void Answer(TReplaceQuery& Query) override { Query.Replace = true; }
    void Answer(TPasswordQuery& Query) override { Events().Answer(Query); }
    void Answer(TVolumeQuery& Query) override { Events().Answer(Query); }
    void Extracting() override;
    void Extracted(bool Failed) override;

protected:
    virtual TConsoleEvents& Events() = 0;
    virtual void Tick() = 0;

private:
    std::optional<MessagePump::ScopedHook> pump_;
};

// The unattended installation; returns the exit code.
int RunUnattended(const TCommandLine& Options);
