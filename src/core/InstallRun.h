#pragma once
// One installation run, the same for the window, the command line and the
// release check: what an earlier run that never ended left, the survey, the
// room it needs, the question before files are replaced, the extraction,
// then keep or undo. The run keeps the one report of what it did; its front
// end only answers the run's questions and shows what the run says.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "archive/UnRAR.h"
#include "core/RunPolicy.h"

// The questions of a run, each holding what it is about and, once answered,
// its answer.
struct TLeftOversQuery {
    std::string Destination;
    TLeftOvers Left;
    // Folders of a run's name there that are not this user's alone, left as
    // they are: what to tell of them, once; empty when there are none.
    std::string Foreign{};
    bool PutBack = false;
};

struct TSpaceQuery {
    TRunPolicy::TShortfall Missing;
    std::string Shortfall;  // the warning, no question in it
    bool InstallAnyway = false;
};

struct TReplaceQuery {
    TUnRAR::TReplaced Replaced;
    std::string Question;
    bool Replace = false;
};

struct TUndoQuery {
    bool Undo = false;
};

// The password of an encrypted entry, when the run's policy puts the
// question (Why: the first time, or why again).
struct TPasswordQuery {
    std::string FN;
    TRunPolicy::TPasswordAsk Why = TRunPolicy::TPasswordAsk::First;
    std::string Question;
    // Declined: the person chose to give none; NoneToGive: there is none (no
    // password file, or its one was turned down).
    enum class TReply { Given, Declined, NoneToGive } Reply = TReply::Declined;
    std::string Password{};  // wiped once the run has taken it
};

// A volume of the set that is not where the library looked.
struct TVolumeQuery {
    std::string Dir;     // where it was looked for
    std::string Name;    // the volume's file name
    bool Again = false;  // the same volume as the last question: the place given did not hold it
    std::optional<std::string> Location{};  // a folder or the volume itself; nothing: the run stops
};

// What a run needs of whoever started it: answers, a log and the moments to
// show what happens. Boxes in the window, options or fixed answers elsewhere.
class TRunFrontEnd {
public:
    virtual ~TRunFrontEnd() = default;
    virtual void Answer(TLeftOversQuery& Query) = 0;
    virtual void Answer(TSpaceQuery& Query) = 0;
    virtual void Answer(TReplaceQuery& Query) = 0;
    virtual void Answer(TUndoQuery& Query) = 0;
    virtual void Answer(TPasswordQuery& Query) = 0;
    virtual void Answer(TVolumeQuery& Query) = 0;
    virtual void Log(const std::string& Line) = 0;
    // What the left-overs' putting back did.
    virtual void PutBack(const TUndoResult&) {}
    // A stop asked for before the extraction starts.
    virtual bool StopRequested() { return false; }
    virtual void Extracting() {}
    // The extraction threw; its exception is rethrown once the run settled.
    virtual void ExtractFailed(const std::string&) {}
    virtual void Extracted(bool /*Failed*/) {}
    virtual void Undoing() {}
    virtual void UndoStep(std::uint64_t /*Done*/, std::uint64_t /*Total*/) {}
};

enum class TRunOutcome {
    Ran,              // extracted, then kept or undone
    NoSpace,          // the room it needs was not there, and not installed anyway
    ReplaceDeclined,  // the files it would replace were not to be replaced
    Stopped,          // a stop asked for before the extraction
};

class TInstallRun {
public:
    TInstallRun(TUnRAR& UnRAR, TRunFrontEnd& FrontEnd) : unrar_(UnRAR), frontEnd_(FrontEnd) {}

    // The release's own figure of the room it needs, in megabytes.
    void SetSpaceRequired(std::int32_t Megabytes) { spaceRequired_ = Megabytes; }

    // The whole run. A failure of the extraction is rethrown once the run is
    // settled, so that nothing it replaced stays aside unasked. The survey
    // reads encrypted names with the extractor's Password, wiped after it.
    TRunOutcome Run();

    // The extractor's events, as the front end's handlers of them pass them
    // on: an entry will replace what is there, an entry ended; an error
    // (false when it is no fault to report, TRunPolicy::ErrorToReport); the
    // password of FN (TRunPolicy decides when to ask); a missing volume.
    void Replacing() { replacing_ = true; }
    void EntryEnded(bool Ok, bool Stopped);
    bool ErrorToReport(int ECode) { return policy_.ErrorToReport(ECode); }
    void GetPassword(const std::string& FN, std::string& Password, bool& TryAgain);
    void NextVolume(std::string& Dir, const std::string& FN, bool& Cancel);

    TRunReport& Report() { return report_; }
    const TRunReport& Report() const { return report_; }
    const std::optional<TRarTotals>& Totals() const { return totals_; }

private:
    void OfferLeftOvers();
    void Survey();
    bool CheckSpace();
    bool CheckReplacing();
    void Extract();
    void Settle();

    TUnRAR& unrar_;
    TRunFrontEnd& frontEnd_;
    std::int32_t spaceRequired_ = 0;
    std::optional<TRarTotals> totals_;
    TRunReport report_;
    TRunPolicy policy_;
    std::string volumeAsked_;  // the volume the last question of this run named
    bool replacing_ = false;  // the entry in work replaces what was there
    std::exception_ptr failure_;
};
