/*
 * Runs an installation from its window and shows how it goes. The extract button calls
 * run_->Run(), which returns when the installation has ended; meanwhile the run puts its questions
 * to TFrontEnd, and the extractor's callbacks update the labels, the log and the run's report.
 * Messages are handled during that call, so handlers can be entered again: running_, askingAbort_,
 * pending_ and failureShown_ keep runs, questions and error boxes apart. The archive and the
 * destination live in the extractor and are to be set before the click.
 */
#include "app/Install.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QScopeGuard>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "controls/DialogFrame.h"
#include "app/TaskbarProgress.h"
#include "archive/PathNames.h"
#include "core/CommandLine.h"
#include "controls/ElidedLabel.h"
#include "controls/MessageBox.h"
#include "controls/PasswordPrompt.h"
#include "controls/VolumePrompt.h"
#include "platform/FileSystem.h"
#include "platform/ShownText.h"
#include "platform/StringTable.h"

Tfrm_Install* frm_Install = nullptr;

namespace {

// Said after No to the question before files are replaced: the person must
// not be left wondering whether some of the release went in.
std::string NothingInstalledNote(const std::string& Destination) {
    return "Nothing was installed: the files in " + ShownText(Destination) + " are as they were.";
}

// The overall gauge counts in tenths of a percent, so that it moves on large
// releases too.
constexpr int kOverallSteps = 1000;

// Builds the dialog and returns it; showing it and reading the answer are left to whoever called
// the factory.
QWidget* PasswordDialog(const std::string& Caption, const std::string& Text, QWidget* Parent) {
    const DialogFrame::PromptParts p = DialogFrame::Prompt("PasswordPrompt", Caption, Text, "Password", "Password",
                                                           "Gives no password: nothing more is installed",
                                                           {460, 240}, Parent);
    p.Field->setEchoMode(QLineEdit::Password);
    return p.Dialog;
}

// Start fills the field beforehand, so the person can correct a location instead of typing it
// anew.
QWidget* VolumeDialog(const std::string& Caption, const std::string& Text, const std::string& Start, QWidget* Parent) {
    const DialogFrame::PromptParts p = DialogFrame::Prompt("VolumePrompt", Caption, Text, "Location",
                                                           "Folder or volume", "Stops the installation", {520, 260},
                                                           Parent);
    p.Field->setText(QString::fromStdString(Start));
    auto* folder = DialogFrame::Button(p.Panel, "btn_Folder", "&Folder", ":/glyphs/folder.svg", mrNone,
                                       "Chooses the folder that holds the volume");
    auto* file = DialogFrame::Button(p.Panel, "btn_File", "&Volume", ":/glyphs/description.svg", mrNone,
                                     "Chooses the volume itself");
    ConnectVolumeChoosers(p.Dialog, p.Field, folder, file);
    // Positions 0 and 1 put the two choosers ahead of the buttons the prompt already has.
    p.Buttons->insertWidget(0, folder);
    p.Buttons->insertWidget(1, file);
    return p.Dialog;
}

}  // namespace

// Pauses the time-left estimate while a box waits for an answer, so that thinking time does not
// count as slow extraction. Guards may nest: if the abort question opens over an error box, the
// count goes 1, 2, 1, 0, and just the outermost guard pauses and resumes.
class Tfrm_Install::TWaitingOnUser {
public:
    explicit TWaitingOnUser(Tfrm_Install* Dialog) : d_(Dialog) {
        // The count goes up even when the timer is idle, so that the destructor's decrement
        // matches. The timer runs from the start of an extraction to its end; outside it there is
        // no estimate to pause.
        if (d_->waitingOnUser_++ == 0 && d_->overallTimer_.isActive()) d_->timeLeft_.Pause(d_->RunSeconds());
    }
    ~TWaitingOnUser() {
        if (--d_->waitingOnUser_ == 0 && d_->overallTimer_.isActive()) d_->timeLeft_.Resume(d_->RunSeconds());
    }
    // A copy would lower the count a second time.
    TWaitingOnUser(const TWaitingOnUser&) = delete;
    TWaitingOnUser& operator=(const TWaitingOnUser&) = delete;

private:
    Tfrm_Install* d_;
};

// run_ is built from *unrar_ and *frontEnd_, so the class must declare both before it: the order
// of declaration, not of this list, decides which is made first.
Tfrm_Install::Tfrm_Install(QWidget* parent)
    : QDialog(parent),
      unrar_(std::make_unique<TUnRAR>(nullptr)),
      frontEnd_(std::make_unique<TFrontEnd>(this)),
      run_(std::make_unique<TInstallRun>(*unrar_, *frontEnd_)) {
    // A plain pointer to the object unrar_ owns; it must not be deleted through this one.
    UnRAR = unrar_.get();
    SetPasswordDialogFactory(PasswordDialog);
    SetVolumeDialogFactory(VolumeDialog);
    UnRAR->Name = "UnRAR";
    QVBoxLayout* body = DialogFrame::Build(this, "frm_Install", "Installing", {500, 360}, Panel1, Image1);

    Label2 = DialogFrame::Label(Panel1, "Label2", "EXTRACTING", "caption");
    // Shortened in the middle, so that both the start of a long name and its extension stay
    // readable.
    lbl_FileName = new TElidedLabel("lbl_FileName", Qt::ElideMiddle, Panel1);
    lbl_FileName->setMinimumHeight(34);
    lbl_FileName->setAccessibleDescription(QStringLiteral("File in work"));
    Label2->setBuddy(lbl_FileName);
    Gauge = DialogFrame::Part<TGauge>(Panel1, "Gauge", "Progress of the file in work");
    lbl_Overall = DialogFrame::Label(Panel1, "lbl_Overall", "OVERALL", "caption");
    OverallGauge = DialogFrame::Part<TGauge>(Panel1, "OverallGauge", "Overall progress");
    OverallGauge->setRange(0, kOverallSteps);
    lbl_Overall->setBuddy(OverallGauge);
    lbl_Files = new TElidedLabel("lbl_Files", Qt::ElideRight, Panel1);
    lbl_Files->setAccessibleName(QStringLiteral("Files"));
    lbl_TimeLeft = DialogFrame::Label(Panel1, "lbl_TimeLeft", "", "value");
    lbl_TimeLeft->setAccessibleName(QStringLiteral("Time left"));
    lbl_TimeLeft->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    btn_Extract = DialogFrame::Button(Panel1, "btn_Extract", "&Extract", ":/glyphs/install.svg", mrNone,
                                      "Unpacks the release into the destination folder");
    btn_Extract->Accent = true;
    btn_Cancel = DialogFrame::Button(Panel1, "btn_Cancel", "&Cancel", ":/glyphs/cancel.svg", mrCancel,
                                     "Stops the installation, or closes this window");

    body->addWidget(Label2);
    body->addWidget(lbl_FileName);
    body->addSpacing(4);
    body->addWidget(Gauge);
    body->addSpacing(10);
    body->addWidget(lbl_Overall);
    body->addWidget(OverallGauge);
    // The figures take the whole width and the time left a line of its own,
    // so that a large release's figures fit as they are.
    body->addWidget(lbl_Files);
    auto* timeLeft = new QHBoxLayout;
    timeLeft->addStretch();
    timeLeft->addWidget(lbl_TimeLeft);
    body->addLayout(timeLeft);
    body->addStretch();
    DialogFrame::ButtonRow(body, {}, {btn_Extract, btn_Cancel});
    setTabOrder(btn_Extract, btn_Cancel);

    btn_Extract->OnClick = [this] { btn_ExtractClick(); };
    ShowOverall({}, std::nullopt);
    // The overall figures are polled four times a second instead of being redrawn at each progress
    // report of the extractor.
    overallTimer_.setInterval(250);
    connect(&overallTimer_, &QTimer::timeout, this, [this] { UpdateOverall(); });
    // While no extraction runs there is nothing to abort: the button closes
    // the window (its modal result); during a run it asks.
    btn_Cancel->OnClick = [this] {
        if (running_) btn_CancelClick();
    };
    // The callbacks hold a bare this; the dialog owns the extractor that keeps them.
    UnRAR->OnBegin = [this](TObject* s, const std::string& fn, int rec, bool& extract) {
        UnRARBegin(s, fn, rec, extract);
    };
    UnRAR->OnEnd = [this](TObject* s, const std::string& fn, bool pass) { UnRAREnd(s, fn, pass); };
    // Asked once before the run; counted for the summary.
    UnRAR->OnFileExists = [this](TObject*, const std::string& FN, TDateTime, bool&) {
        // The flag passed in is left as the extractor set it: the question was answered for the
        // whole release.
        run_->Replacing();
        LogLine("replace " + FN);
    };
    UnRAR->OnProgress = [this](TObject* s, const std::string& fn, std::uint8_t p) { UnRARProgress(s, fn, p); };
    UnRAR->OnError = [this](TObject* s, const std::string& fn, const std::string& vol, int code) {
        UnRARError(s, fn, vol, code);
    };
    UnRAR->OnGetPassword = [this](TObject* s, const std::string& fn, std::string& password, bool& again) {
        UnRARGetPassword(s, fn, password, again);
    };
    UnRAR->OnNextVolume = [this](TObject* s, std::string& dir, std::string& fn, const std::string& vol, bool& cancel) {
        UnRARNextVolume(s, dir, fn, vol, cancel);
    };
}

Tfrm_Install::~Tfrm_Install() = default;

void Tfrm_Install::SetArchiveName(const std::string& FileName) { UnRAR->SetArchiveFile(FileName); }

void Tfrm_Install::SetTargetDir(const std::string& Dir) { UnRAR->SetExtractDir(Dir); }

// Gives the run its answers by filling in the query it is handed. The password and volume answers
// pause the time-left estimate while their box is open; the other questions do not.
class Tfrm_Install::TFrontEnd : public TRunFrontEnd {
public:
    explicit TFrontEnd(Tfrm_Install* Dialog) : d_(Dialog) {}

    void Answer(TLeftOversQuery& Query) override {
        if (!Query.Foreign.empty()) ShowInformation(Query.Foreign);
        // PutBack stays as the run set it when there is nothing to remove or restore.
        if (Query.Left.added == 0 && Query.Left.kept == 0) return;
        std::string offer;
        // Built from the halves that apply. With 3 files added and 2 kept, "Remove the ..." is
        // followed by " and put back the ..."; with none added, the sentence starts with "Put back
        // the".
        if (Query.Left.added > 0) offer = "Remove the " + FormatFiles(Query.Left.added) + " it added";
        if (Query.Left.kept > 0)
            offer += (offer.empty() ? "Put back the " : " and put back the ") + FormatFiles(Query.Left.kept) +
                     " it replaced";
        Query.PutBack = AskYesNo("An earlier installation into this folder did not finish. " + offer + "?") == mrYes;
    }
    void PutBack(const TUndoResult& Result) override {
        if (Result.failed > 0) ShowError(FormatFiles(Result.failed) + " of the earlier installation could not be put back.");
    }
    void Answer(TSpaceQuery& Query) override {
        // Anything but a plain yes, such as closing the box, counts as no.
        Query.InstallAnyway = AskYesNo(Query.Shortfall + " Install anyway?") == mrYes;
    }
    void Answer(TReplaceQuery& Query) override { Query.Replace = AskYesNo(Query.Question) == mrYes; }
    void Answer(TUndoQuery& Query) override { Query.Undo = AskYesNo(kUndoQuestion) == mrYes; }
    // Asked until the answer is not empty.
    void Answer(TPasswordQuery& Query) override {
        std::optional<std::string> answer;
        {
            // In a block of its own, so that the estimate runs on as soon as the box has closed.
            const TWaitingOnUser waiting(d_);
            for (std::string question = Query.Question;;) {
                // No value means the person declined; an empty string means OK without a password,
                // which asks again with a question that says so.
                answer = AskPassword("Password", question);
                if (!answer || !answer->empty()) break;
                question = TRunPolicy::EmptyAnswerQuestion(Query.FN);
            }
        }
        if (!answer) {
            // The log gets the entry's name and nothing of what was typed.
            d_->LogLine("password declined for " + Query.FN);
            Query.Reply = TPasswordQuery::TReply::Declined;
            return;
        }
        Query.Reply = TPasswordQuery::TReply::Given;
        Query.Password = *answer;
        // The answer was copied into the query, so the local copy still holds the password until
        // it is wiped here.
        WipeSecret(*answer);
    }
    // Names the missing volume and lets the person choose where it is.
    void Answer(TVolumeQuery& Query) override {
        std::string text =
            "Insert the disk that holds " + ShownText(Query.Name) + ", or choose the folder where it is.";
        if (Query.Again)
            text = "The folder " + ShownText(Query.Dir) + " does not hold " + ShownText(Query.Name) + ". " + text;
        {
            const TWaitingOnUser waiting(d_);
            Query.Location = AskVolume("Next volume", text, Query.Dir);
        }
        // No location is the person's refusal; the query carries it back to the run as it is.
        if (!Query.Location) d_->LogLine("volume missing " + Query.Name + " in " + Query.Dir);
    }
    void Log(const std::string& Line) override { d_->LogLine(Line); }

    void Extracting() override {
        // The estimate and the clock start afresh before the timer does, because a tick or a
        // waiting guard reads both once the timer is active.
        d_->timeLeft_.Reset();
        d_->runClock_.start();
        // The extractor keeps the last run's figures until this one starts.
        TOverallProgress start = d_->UnRAR->Overall();
        start.BytesDone = start.FilesDone = 0;
        d_->ShowOverall(start, std::nullopt);
        d_->overallTimer_.start();
    }
    void ExtractFailed(const std::string&) override { d_->ShowPendingErrors(); }
    void Extracted(bool Failed) override {
        // After a failure ExtractFailed shows the pending errors, and the timer is stopped by
        // ShowUndoing or by the end of the click handler.
        if (Failed) return;
        d_->ShowPendingErrors();
        d_->overallTimer_.stop();
        // The last tick may be a quarter of a second old, so the final figures are fetched by
        // hand.
        d_->UpdateOverall();
        const TRunReport& report = d_->run_->Report();
        // Comes after UpdateOverall, which sets the taskbar's progress and would otherwise follow
        // the error mark.
        if (report.Failed > 0 || report.Errors || d_->UnRAR->Abort()) taskbar::ShowError(d_);
        // A run that ended early has no time left to tell.
        if (const TOverallProgress p = d_->UnRAR->Overall(); p.FilesDone < p.FilesTotal) d_->lbl_TimeLeft->hide();
    }
    void Undoing() override { d_->ShowUndoing(); }
    void UndoStep(std::uint64_t Done, std::uint64_t Total) override { d_->ShowUndoStep(Done, Total); }

private:
    Tfrm_Install* d_;
};

// Locks the window for the run, starts the log, runs, reports the outcome and ends the dialog.
// Finish and the log guard restore the state on each way out, an exception included.
void Tfrm_Install::btn_ExtractClick() {
    // Pending messages run during the extraction: a second click must not
    // start a run inside the first.
    if (running_ || TUnRAR::Running()) return;
    running_ = true;
    failureShown_ = false;
    pending_.clear();
    // A password from an earlier run must not be tried on this one; Finish wipes this run's in
    // turn.
    WipeSecret(UnRAR->Password);
    btn_Extract->setEnabled(false);
    // Without a modal result the button no longer closes the window, and its click handler asks
    // about aborting instead.
    btn_Cancel->ModalResult = mrNone;
    // Declared before the log guard and so destroyed after it: the log is closed and the taskbar
    // cleared while running_ is still set, and only then can a new run start.
    struct Finish {
        Tfrm_Install* self;
        ~Finish() {
            self->running_ = false;
            self->failureShown_ = false;  // an error outside a run has its box at once
            WipeSecret(self->UnRAR->Password);
            self->btn_Extract->setEnabled(true);
            self->btn_Cancel->ModalResult = mrCancel;
            self->overallTimer_.stop();
            self->ShowOverall({}, std::nullopt);
            self->ShowReady();
        }
    } finish{this};

    StartLog();
    // Ends the log after the summary has been written to it.
    const auto logged = qScopeGuard([this] { EndLog(); });
    // Blocks until the run is over; the callbacks and the front end's answers happen inside this
    // call.
    switch (run_->Run()) {
        case TRunOutcome::NoSpace:
            LogLine("space: not installed");
            break;
        case TRunOutcome::Stopped:  // the window asks no stop before a run
            break;
        case TRunOutcome::ReplaceDeclined: {
            const std::string note = NothingInstalledNote(UnRAR->ExtractDir());
            // The log may be missing when it could not be opened, so each use tests it.
            if (log_) log_->Notes(note);
            ShowInformation(note);
            break;
        }
        case TRunOutcome::Ran:
            // An undo keeps its own look up to the summary: it is what happened last.
            if (run_->Report().Settled != TSettled::Undone) ShowEnded();
            ShowSummary();
            break;
    }
    // Reached after every outcome, so the dialog's result is mrCancel for a complete installation
    // too and does not tell the caller how it went.
    EndModal(this, mrCancel);
}

void Tfrm_Install::ShowSummary() {
    const TRunReport& report = run_->Report();
    // Empty when there is nothing to report; the note on what was installed, and where, then takes
    // its place.
    const std::string summary = TRunPolicy::Summary(report);
    const std::string text = TRunPolicy::WithNotes(
        summary.empty() ? TRunPolicy::InstalledNote(static_cast<std::uint64_t>(report.Installed), UnRAR->ExtractDir())
                        : summary,
        *UnRAR);
    // Logged without the line about the log's own path, which is of use in the box alone.
    if (log_) log_->Notes(text);
    // Where a person, or a support thread, finds what happened.
    const std::string shown = log_ ? text + "\n\nThis installation's log: " + ShownText(log_->Path()) : text;
    // An error box needs both a summary and a report that rates it as an error; the plain
    // installed note gets the information box.
    if (!summary.empty() && TRunPolicy::SummaryIsError(report))
        ShowError(shown);
    else
        ShowInformation(shown);
}

// A log that cannot be written does not stop the installation: the reason goes to stderr, and
// LogLine then does nothing.
void Tfrm_Install::StartLog() {
    std::string why;
    log_ = TWindowLog::Open(why);
    if (!log_) std::fprintf(stderr, "setup: cannot write the installation's log: %s\n", why.c_str());
    LogLine("start window");
    LogLine("archive " + UnRAR->ArchiveFile());
    LogLine("destination " + UnRAR->ExtractDir());
}

void Tfrm_Install::EndLog() {
    // Must come before the reset, after which lines are dropped.
    LogLine("finish");
    log_.reset();
    taskbar::Clear(this);
}

void Tfrm_Install::LogLine(const std::string& Text) {
    if (log_) log_->Line(Text);
}

// Seconds since Extracting started the clock: 1500 ms gives 1.5. Fractions are kept for the
// estimate.
double Tfrm_Install::RunSeconds() const { return static_cast<double>(runClock_.elapsed()) / 1000.0; }

void Tfrm_Install::ShowUndoing() {
    // Stopped first, or a tick could bring the overall figures back after they are hidden.
    overallTimer_.stop();
    ShowOverall({}, std::nullopt);
    Label2->setText(QStringLiteral("UNDOING"));
    ShowFileName(QStringLiteral("Removing what was installed, putting back what it replaced"));
    Gauge->SetProgress(0);
    // Nothing to cancel: an undo stopped half-way would leave a mix.
    btn_Cancel->setEnabled(false);
    repaint();
}

void Tfrm_Install::ShowUndoStep(std::uint64_t Done, std::uint64_t Total) {
    // Nothing to undo counts as done, which also avoids a division by zero. 1 of 3 gives 33.
    const int percent = Total == 0 ? 100 : static_cast<int>(Done * 100 / Total);
    // Repaints when the percentage changes: of 1000 files, about one step in ten. The last step
    // passes in any case, so that the count ends at the total.
    if (percent == Gauge->Progress() && Done != Total) return;
    Gauge->SetProgress(percent);
    ShowFileName(QString::fromStdString(std::to_string(Done) + " of " + FormatFiles(Total) + " removed or put back"));
    // Painted now: no messages run during the undo, so that nothing starts
    // in the middle of it.
    lbl_FileName->repaint();
    Gauge->repaint();
}

// Takes back what ShowUndoing and ShowEnded changed, so that the same window can serve another
// run.
void Tfrm_Install::ShowReady() {
    Label2->setText(QStringLiteral("EXTRACTING"));
    ShowFileName({});
    Gauge->SetProgress(0);
    btn_Cancel->setEnabled(true);
    SetCancelCaption("&Cancel");
    // Extract is what a person comes here to press.
    btn_Extract->Accent = true;
    btn_Cancel->Accent = false;
    btn_Extract->update();
    // A hidden window gets its focus from showEvent when it opens again.
    if (isVisible()) btn_Extract->setFocus();
}

void Tfrm_Install::ShowEnded() {
    // Nothing is left to wait for, and nothing to cancel: the one thing to
    // press is Close, which Enter presses.
    lbl_TimeLeft->clear();
    // Cleared along with the text, or a screen reader would still read out the last estimate.
    lbl_TimeLeft->setAccessibleDescription({});
    Label2->setText(QStringLiteral("FINISHED"));
    ShowFileName({});
    btn_Cancel->setEnabled(true);
    SetCancelCaption("&Close");
    btn_Extract->Accent = false;
    btn_Cancel->Accent = true;
    btn_Extract->update();
    btn_Cancel->setFocus();
    repaint();
}

void Tfrm_Install::SetCancelCaption(const char* Caption) {
    btn_Cancel->setText(QString::fromUtf8(Caption));
    // The & marks the shortcut key and is no part of the name a screen reader should speak.
    btn_Cancel->setAccessibleName(QString::fromUtf8(Caption).remove(QLatin1Char('&')));
    // The view compares the characters; comparing the two pointers would depend on where the
    // literals are stored.
    btn_Cancel->SetGlyph(QString::fromLatin1(QByteArrayView(Caption) == "&Close" ? ":/glyphs/exit.svg"
                                                                                 : ":/glyphs/cancel.svg"));
}

void Tfrm_Install::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!running_) btn_Extract->setFocus();
}

void Tfrm_Install::ShowFileName(const QString& Name) {
    lbl_FileName->SetFullText(Name);
    // The label may shorten the name on screen; assistive tools get all of it.
    lbl_FileName->setAccessibleName(Name);
}

// Passes one snapshot of the extractor's figures to the taskbar and the window, so that both show
// the same state. While the totals are unknown the taskbar gets 0 of 0 and the estimate is not
// fed.
void Tfrm_Install::UpdateOverall() {
    const TOverallProgress progress = UnRAR->Overall();
    taskbar::ShowProgress(this, progress.Known ? progress.BytesDone : 0, progress.Known ? progress.BytesTotal : 0);
    if (!progress.Known) return ShowOverall(progress, std::nullopt);
    ShowOverall(progress, timeLeft_.Update(RunSeconds(), progress.BytesDone, progress.BytesTotal));
}

void Tfrm_Install::ShowOverall(const TOverallProgress& Progress, std::optional<double> SecondsLeft) {
    for (QWidget* w : std::initializer_list<QWidget*>{lbl_Overall, OverallGauge, lbl_Files, lbl_TimeLeft})
        w->setVisible(Progress.Known);
    if (!Progress.Known) return;
    // The share is a fraction: 0.4567 times 1000 steps is cut to 456, so the gauge is not full
    // before the share reaches 1.
    OverallGauge->SetProgress(static_cast<int>(OverallShare(Progress) * kOverallSteps));
    const std::string bytes = FormatBytesDone(Progress.BytesDone, Progress.BytesTotal);
    OverallGauge->setAccessibleDescription(QString::fromStdString(bytes));
    const std::string files = FormatFilesDone(Progress.FilesDone, Progress.FilesTotal) + " · " + bytes;
    lbl_Files->SetFullText(QString::fromStdString(files));
    lbl_Files->setAccessibleDescription(QString::fromStdString(files));
    // Without an estimate the label says so instead of showing a figure.
    const QString left = SecondsLeft ? QString::fromStdString(FormatTimeLeft(*SecondsLeft))
                                     : QStringLiteral("Estimating the time left…");
    lbl_TimeLeft->setText(left);
    lbl_TimeLeft->setAccessibleDescription(left);
}

void Tfrm_Install::ShowPendingErrors() {
    // The list is emptied before the first box opens. Messages run while a box is up, and a
    // callback that comes in then finds an empty list and does not show the same errors again.
    const std::vector<TEntryError> errors = std::exchange(pending_, {});
    const TWaitingOnUser waiting(this);
    for (const TEntryError& e : errors) ShowError(TRunPolicy::ErrorText(e.FN, e.ECode));
}

void Tfrm_Install::UnRARBegin(TObject*, const std::string& FN, int, bool&) {
    LogLine("begin " + FN);
    // What is still waiting belongs to something before this entry, so it is shown before the
    // label names the new file.
    ShowPendingErrors();
    ShowFileName(QString::fromStdString(ShownText(FileNamePart(FN))));
    lbl_FileName->repaint();
}

void Tfrm_Install::UnRARProgress(TObject*, const std::string&, std::uint8_t Progress) { Gauge->SetProgress(Progress); }

// Settles an entry: counts it in the run, then decides between a box and the summary for a
// failure. The first failure of a run has its box; the later ones are gathered in the report.
void Tfrm_Install::UnRAREnd(TObject*, const std::string& FN, bool CRC_PASS) {
    LogLine("end " + FN + (CRC_PASS ? " ok" : " failed"));
    run_->EntryEnded(CRC_PASS, UnRAR->EntryStopped());
    if (!CRC_PASS) {
        TRunReport& report = run_->Report();
        if (!failureShown_) {
            // Set before the box opens, so that an error arriving while it is up is queued instead
            // of opening another.
            failureShown_ = true;
            const TWaitingOnUser waiting(this);
            ShowError("Failed on extract");
        } else {
            // A hostile archive fails entry after entry: a box each would trap
            // the user, so the summary lists them. Errors named otherwise (a
            // volume) are not the entry's and keep their box.
            const std::string name = FileNamePart(FN, UnRAR->Style);
            // Remembered to tell afterwards whether any queued error matched this entry.
            const auto before = report.Gathered.size();
            // Moves this entry's errors from the queue to the report. With errors queued for
            // "a.txt" and for a volume, the end of "a.txt" takes the first and leaves the second
            // to ShowPendingErrors below.
            std::erase_if(pending_, [&](const TEntryError& e) {
                if (e.FN != name) return false;
                report.Gathered.push_back(e);
                return true;
            });
            // A failure without an error of its own is entered with code 0, so that the summary
            // still names the file.
            if (report.Gathered.size() == before) report.Gathered.push_back({name, 0});
        }
    }
    ShowPendingErrors();
    Gauge->SetProgress(0);
    ShowFileName({});
}

void Tfrm_Install::UnRARError(TObject*, const std::string& FN, const std::string&, int ECode) {
    // The run decides which codes are worth reporting, and a code without a text is dropped below;
    // neither kind is logged or marks the report.
    if (!run_->ErrorToReport(ECode)) return;
    const std::string text = TRunPolicy::ErrorText(FN, ECode);
    if (text.empty()) return;
    LogLine("error " + std::to_string(ECode) + " " + FN + ": " + StringTable::LoadStr(ECode));
    // Set even if the error is queued, because Extracted and the summary read it from the report.
    run_->Report().Errors = true;
    // Whether the error is an entry's shows only at the entry's end.
    if (failureShown_) {
        pending_.push_back({FN, ECode});
    } else {
        const TWaitingOnUser waiting(this);
        ShowError(text);
    }
}

// Asks whether to abort and hands the answer to the extractor. A disabled button turns the request
// away, which keeps Escape from interrupting an undo.
void Tfrm_Install::btn_CancelClick() {
    // Cancel, Escape or a press over the accessibility bus while the question
    // is open must not stack another one on it.
    if (askingAbort_ || !btn_Cancel->isEnabled()) return;
    // Run on the spot, so that the flag and the pause end with the answer and before SetAbort is
    // called.
    const int answer = [this] {
        askingAbort_ = true;
        const auto closed = qScopeGuard([this] { askingAbort_ = false; });
        const TWaitingOnUser waiting(this);
        return AskYesNo(kAbortQuestion);
    }();
    // Answered: the messages that SetAbort lets run may ask again.
    if (answer == mrYes) LogLine("abort asked for");
    // Called for a no as well, which passes false.
    UnRAR->SetAbort(answer == mrYes);
}

// The run settles the password; when the person has to be asked, the box comes from the front
// end's answer to TPasswordQuery.
void Tfrm_Install::UnRARGetPassword(TObject*, const std::string& FN, std::string& Password, bool& TryAgain) {
    run_->GetPassword(FN, Password, TryAgain);
}

// Dir, FN and Cancel are references, through which the run's decision reaches the extractor.
void Tfrm_Install::UnRARNextVolume(TObject*, std::string& Dir, std::string& FN, const std::string&, bool& Cancel) {
    run_->NextVolume(Dir, FN, Cancel);
}

// Closing at once would end the dialog while Run is still at work beneath this call.
void Tfrm_Install::reject() {
    // Escape and the close box during a run ask, like the cancel button.
    if (running_) {
        btn_CancelClick();
        return;
    }
    QDialog::reject();
}
