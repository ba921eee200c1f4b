/*
 * Guards the one extraction the process may run at a time and settles what it leaves behind.
 * Activate fills the process-wide RunState and hands over to Run; afterwards lastRun_ may hold the
 * trees written to, until UndoLastRun, KeepLastRun or the destructor lets go of them. Overall can
 * be asked during a run or after it.
 */
#include "archive/UnRAR.h"

#include <algorithm>

#include "archive/UnRARCallbacks.h"
#include "archive/UnRARSystem.h"
#include "archive/UnRARTarget.h"

using FileSystem::ConfinedTree;
using namespace unrar_callbacks;

TUnRAR::TUnRAR(TComponent* AOwner) : TUnBase(AOwner) {}

TUnRAR::~TUnRAR() {
    // Undecided: what was kept aside stays for a later run to put back.
    lastRun_.reset();
    // The process-wide pointer must not outlive the object it points to.
    if (ActiveUnRAR == this) ActiveUnRAR = nullptr;
}

bool TUnRAR::Running() { return RunState.InProgress; }

void TUnRAR::Activate() {
    if (RunState.InProgress) {
        // Started from a handler of the run in progress: the callbacks and
        // counters are process-wide, so this one is refused untouched.
        ReportError(archiveFile_, "0", errBusy);
        return;
    }
    RunState = TRunState{.InProgress = true,
                         .ArchivePath = OpenedPath(),
                         .ProgressStep = ::ProgressStep(ProgressNotify),
                         .LastPump = Clock::now()};
    // Clears RunState on every way out, exceptions included. Left set, InProgress would make each
    // later Activate, of any TUnRAR, end in errBusy.
    struct Reset {
        ~Reset() { RunState = TRunState{}; }
    } reset;
    if (!CharacterTypeIsUtf8()) EnsureUtf8CharacterType();
    ProgressHook = [this](std::uint8_t percent) { DoProgress(percent); };
    const std::string arcPath = OpenedPath();
    Run(arcPath);
}

void TUnRAR::StopAtOnce() {
    if (RunState.InProgress && ActiveUnRAR == this) RunState.StopAtOnce = true;
    SetAbort(true);
}

bool TUnRAR::CanUndo() const { return lastRun_ && lastRun_->Changed(); }

TUndoResult TUnRAR::UndoLastRun(const std::function<void(std::uint64_t Done, std::uint64_t Total)>& Step) {
    TUndoResult total;
    if (!lastRun_) return total;
    std::uint64_t steps = 0, done = 0;
    // The steps of all trees are summed before the first undo, so Step gets one fixed total: trees
    // of 3 and 2 steps both report against 5.
    for (const auto& [root, tree] : lastRun_->trees) steps += tree->UndoSteps();
    const std::function<void()> counted = [&] {
        if (Step) Step(++done, steps);
    };
    for (auto& [root, tree] : lastRun_->trees) {
        const TUndoResult one = tree->Undo(counted);
        total.removed += one.removed;
        total.restored += one.restored;
        total.failed += one.failed;
    }
    lastRun_.reset();
    return total;
}

void TUnRAR::KeepLastRun() {
    if (!lastRun_) return;
    for (auto& [root, tree] : lastRun_->trees) tree->Keep();
    lastRun_.reset();
}

TLeftOvers TUnRAR::LeftOvers(const std::string& Dir) { return ConfinedTree::LeftOvers(Dir); }

TUndoResult TUnRAR::RestoreLeftOvers(const std::string& Dir) { return ConfinedTree::RestoreLeftOvers(Dir); }

TOverallProgress TUnRAR::Overall() const {
    TOverallProgress p;
    const bool inWork = RunState.InProgress && ActiveUnRAR == this && RunState.InEntry;
    // FileRemaining is capped at FileTotal before the subtraction: a total of 100 with 30
    // remaining adds 70, while 120 remaining adds 0.
    p.BytesDone = bytesOfEntriesDone_ + (inWork ? FileTotal - std::min(FileRemaining, FileTotal) : 0);
    p.FilesDone = filesDone_;
    if (runTotals_) {
        p.Known = true;
        p.BytesTotal = runTotals_->Bytes;
        p.FilesTotal = runTotals_->Files;
        p.BytesDone = std::min(p.BytesDone, p.BytesTotal);
        p.FilesDone = std::min(p.FilesDone, p.FilesTotal);
    }
    return p;
}
