/*
 * Takes one installation through its steps in a fixed order, putting each question to the front
 * end as a query object that comes back with the answer filled in. Space, a stop request or
 * declined replacing can end the run before the extraction begins. During the extraction the front
 * end passes the extractor's events back in through EntryEnded, GetPassword and NextVolume, which
 * count into report_ and consult policy_. An exception from the extraction waits in failure_ until
 * Settle is through.
 */
#include "core/InstallRun.h"

#include <filesystem>
#include <utility>

#include "archive/PathNames.h"

#include "core/CommandLine.h"
#include "core/OverallFigures.h"

TRunOutcome TInstallRun::Run() {
    report_ = {};
    replacing_ = false;
    failure_ = nullptr;
    volumeAsked_.clear();
    policy_.StartRun();
    // The run's password goes out of memory however the run ends.
    struct TEnd {
        TRunPolicy& policy;
        ~TEnd() { policy.EndRun(); }
    } end{policy_};
    // First of all, so that the survey and both checks meet the destination as it is after any
    // putting back.
    OfferLeftOvers();
    Survey();
    if (!CheckSpace()) return TRunOutcome::NoSpace;
    if (frontEnd_.StopRequested()) return TRunOutcome::Stopped;
    if (!CheckReplacing()) return TRunOutcome::ReplaceDeclined;
    Extract();
    // An abort the password prompt's refusal caused is said as that.
    report_.Aborted = report_.Aborted || (unrar_.Abort() && !report_.PasswordRefused);
    // The comparison keeps the difference above zero: 10 files with 7 done leave 3 not attempted.
    // With unknown totals the figure stays as the reset left it.
    if (const TOverallProgress p = unrar_.Overall(); p.Known && p.FilesTotal > p.FilesDone)
        report_.NotAttempted = p.FilesTotal - p.FilesDone;
    Settle();
    // The exchange empties failure_ before the throw, so the run does not hold on to the
    // exception. The caller gets it in place of an outcome; report_ is filled by then.
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    return TRunOutcome::Ran;
}

// The mark set by Replacing belongs to one entry and is cleared however that entry ended, or a
// failed one would have the next counted as replaced. Replaced is a part of Installed: a good
// entry that replaced something raises both.
void TInstallRun::EntryEnded(bool Ok, bool Stopped) {
    policy_.EntryEnded();
    if (Ok && replacing_) ++report_.Replaced;
    replacing_ = false;
    if (Ok)
        ++report_.Installed;
    else if (Stopped)
        ++report_.Stopped;
    else
        ++report_.Failed;
}

void TInstallRun::GetPassword(const std::string& FN, std::string& Password, bool& TryAgain) {
    const TRunPolicy::TPasswordAsk why = policy_.Ask(FN);
    // The policy already has a password for this entry, so the front end is not bothered.
    if (why == TRunPolicy::TPasswordAsk::Given) {
        Password = policy_.Password();
        return;
    }
    TPasswordQuery query{FN, why, TRunPolicy::QuestionText(why, FN)};
    frontEnd_.Answer(query);
    if (query.Reply != TPasswordQuery::TReply::Given) {
        WipeSecret(query.Password);
        // Nothing more is installed.
        policy_.Declined();
        // Only a person's refusal is noted; Run then does not report the abort as one. NoneToGive
        // stops the installing too, but leaves Aborted to be set.
        if (query.Reply == TPasswordQuery::TReply::Declined) report_.PasswordRefused = true;
        TryAgain = false;
        WipeSecret(Password);
        return;
    }
    policy_.Answered(FN, query.Password);
    Password = policy_.Password();
}

void TInstallRun::NextVolume(std::string& Dir, const std::string& FN, bool& Cancel) {
    TVolumeQuery query{Dir, FileNamePart(FN)};
    // Compared before volumeAsked_ is overwritten, and by name without the folder: the same volume
    // twice in a row gives Again, but not when another was asked for in between.
    query.Again = query.Name == volumeAsked_;
    volumeAsked_ = query.Name;
    frontEnd_.Answer(query);
    if (!query.Location) {
        policy_.VolumeDeclined();
        Cancel = true;
        return;
    }
    // A folder keeps its final separator, or its last part would be read as
    // the volume's name.
    std::error_code ec;
    // With ec given, a path that cannot be examined counts as no folder instead of throwing, and
    // is passed on unchanged.
    Dir = std::filesystem::is_directory(*query.Location, ec) ? AddBackslash(*query.Location) : *query.Location;
}

void TInstallRun::OfferLeftOvers() {
    TLeftOversQuery query{unrar_.ExtractDir(), TUnRAR::LeftOvers(unrar_.ExtractDir())};
    query.Foreign = TRunPolicy::ForeignFoldersNote(query.Left.foreign, query.Destination);
    // Foreign folders alone are reason enough to go to the front end, even with nothing to put
    // back.
    if (query.Left.added == 0 && query.Left.kept == 0 && query.Foreign.empty()) return;
    frontEnd_.Answer(query);
    if (query.PutBack) frontEnd_.PutBack(TUnRAR::RestoreLeftOvers(query.Destination));
}

// What the run will write: the overall figures and the space check.
void TInstallRun::Survey() {
    totals_ = unrar_.Survey();
    WipeSecret(unrar_.Password);
    unrar_.SetRunTotals(totals_);
    if (totals_)
        frontEnd_.Log("totals " + FormatFiles(totals_->Files) + ", " + std::to_string(totals_->Bytes) + " bytes");
}

bool TInstallRun::CheckSpace() {
    // Without totals the archive counts as 0 bytes, which leaves spaceRequired_ as the figure to
    // go by.
    const std::uint64_t unpacked = totals_ ? totals_->Bytes : 0;
    const std::optional<TRunPolicy::TShortfall> missing =
        TRunPolicy::SpaceMissing(unrar_.ExtractDir(), unpacked, spaceRequired_);
    if (!missing) return true;
    TSpaceQuery query{*missing, TRunPolicy::ShortfallText(*missing)};
    frontEnd_.Log("space " + query.Shortfall);
    frontEnd_.Answer(query);
    // False unless the front end sets it: a query left untouched ends the run as NoSpace.
    return query.InstallAnyway;
}

bool TInstallRun::CheckReplacing() {
    const std::optional<TUnRAR::TReplaced> replaced = unrar_.WouldReplace();
    // No answer from the extractor and a count of 0 both go on without a question.
    if (!replaced || replaced->Count == 0) return true;
    TReplaceQuery query{*replaced, TRunPolicy::ReplaceQuestion(*replaced)};
    frontEnd_.Answer(query);
    if (!query.Replace) frontEnd_.Log("replace declined");
    return query.Replace;
}

void TInstallRun::Extract() {
    frontEnd_.Extracting();
    try {
        unrar_.Extract();
    } catch (const std::exception& e) {
        // Has to be taken inside the handler; outside it there is no current exception. Until Run
        // rethrows it, a set failure_ also tells Extracted that the extraction failed.
        failure_ = std::current_exception();
        report_.Errors = true;
        frontEnd_.Log("failure " + std::string(e.what()));
        frontEnd_.ExtractFailed(e.what());
    }
    frontEnd_.Extracted(failure_ != nullptr);
}

// Undone or kept, as the front end answers; nothing is asked when the run
// changed nothing or ended without errors.
void TInstallRun::Settle() {
    // Settled then keeps the value from the reset at the start of Run, neither Undone nor Kept
    // being set.
    if (!unrar_.CanUndo()) return;
    TUndoQuery query;
    frontEnd_.Answer(query);
    if (query.Undo) {
        frontEnd_.Undoing();
        report_.Undo =
            unrar_.UndoLastRun([this](std::uint64_t done, std::uint64_t total) { frontEnd_.UndoStep(done, total); });
        report_.Settled = TSettled::Undone;
        frontEnd_.Log("undo " + std::to_string(report_.Undo.removed) + " removed, " +
                      std::to_string(report_.Undo.restored) + " put back, " + std::to_string(report_.Undo.failed) +
                      " failed");
    } else {
        unrar_.KeepLastRun();
        report_.Settled = TSettled::Kept;
        frontEnd_.Log("keep");
    }
}
