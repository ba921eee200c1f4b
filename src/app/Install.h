#pragma once
// Tfrm_Install: the extraction dialog. It owns the RAR extractor, runs the
// whole extraction inside the extract button's handler, shows the entry in
// work and its progress, reports errors and lets the user abort.

#include <QDialog>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QTimer>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/WindowLog.h"
#include "core/InstallRun.h"
#include "core/OverallFigures.h"
#include "core/RunPolicy.h"
#include "archive/UnRAR.h"
#include "controls/ElidedLabel.h"
#include "controls/FlyOverButton.h"
#include "controls/Gauge.h"
#include "controls/Image.h"

// The question of the cancel button.
inline constexpr const char* kAbortQuestion = "Do you want abort this operation";
// Asked after a run that failed or was aborted and changed the destination.
inline constexpr const char* kUndoQuestion =
    "Undo the installation? The files installed so far will be removed and the files they replaced will be put "
    "back.";

class Tfrm_Install : public QDialog {
    Q_OBJECT
public:
    explicit Tfrm_Install(QWidget* parent = nullptr);
    ~Tfrm_Install() override;

    TUnRAR* UnRAR;
    QFrame* Panel1;
    TImage* Image1;
    QLabel* Label2;
    TElidedLabel* lbl_FileName;
    TGauge* Gauge;
    // The whole run: bytes done of the total, files done and to do, time left.
    // Shown only when the archive's headers gave the totals.
    QLabel* lbl_Overall;
    TGauge* OverallGauge;
    TElidedLabel* lbl_Files;
    QLabel* lbl_TimeLeft;
    TrsFlyOverButton* btn_Extract;
    TrsFlyOverButton* btn_Cancel;

    void btn_ExtractClick();
    void UnRARBegin(TObject* Sender, const std::string& FN, int RecNum, bool& Extract);
    void UnRAREnd(TObject* Sender, const std::string& FN, bool CRC_PASS);
    void UnRARProgress(TObject* Sender, const std::string& FN, std::uint8_t Progress);
    void UnRARError(TObject* Sender, const std::string& FN, const std::string& VolumeID, int ECode);
    void btn_CancelClick();
    // Passed on to the run (TInstallRun), which asks for the password when
    // its policy says so, with the password prompt, and gives the run's
    // answer to every encrypted entry.
    void UnRARGetPassword(TObject* Sender, const std::string& FN, std::string& Password, bool& TryAgain);
    // Passed on to the run, whose question the volume prompt answers: it
    // names the missing volume and lets the user choose where it is; asked
    // again for the same volume, it says the folder chosen did not hold it.
    void UnRARNextVolume(TObject* Sender, std::string& Dir, std::string& FN, const std::string& VolumeID, bool& Cancel);

    // The archive's full path: its type is recognised and its folder made
    // current. An error of recognition is reported, then thrown.
    void SetArchiveName(const std::string& FileName);
    // The destination folder.
    void SetTargetDir(const std::string& Dir);
    // The release's own figure of the room it needs, in megabytes; the
    // larger of it and the archive's unpacked size must be free.
    void SetSpaceRequired(std::int32_t Megabytes) { run_->SetSpaceRequired(Megabytes); }

    // Shows the overall figures (and the time left, when known).
    void ShowOverall(const TOverallProgress& Progress, std::optional<double> SecondsLeft);

    // True while an extraction runs.
    bool Extracting() const { return running_; }

    // What the last run did, and its closing words (RunPolicy.h).
    using TEntryError = ::TEntryError;
    using TSettled = ::TSettled;
    using TRunReport = ::TRunReport;
    const TRunReport& LastRun() const { return run_->Report(); }
    static std::string Summary(const TRunReport& Report) { return TRunPolicy::Summary(Report); }
    static constexpr std::size_t kGatheredListed = TRunPolicy::kGatheredListed;

    // Escape and the close box: during a run they ask like the cancel button.
    void reject() override;

    // The name of the file in work, cut in the middle to the label's width
    // (whole for a screen reader), so that a long one never widens the window.
    void ShowFileName(const QString& Name);
    // The undo shown as what happens now: its own caption and progress over
    // the files to remove or put back, no time left, Cancel disabled.
    void ShowUndoing();
    void ShowUndoStep(std::uint64_t Done, std::uint64_t Total);

private:
    // A question or a box open during the run: the time it stays open is the
    // person's, not the run's, and is left out of the time left.
    class TWaitingOnUser;
    int waitingOnUser_ = 0;
    double RunSeconds() const;
    // The run's look again, for the next run: zero figures, Extract the
    // default.
    void ShowReady();
    // A run's end: no time left, Cancel become Close and the default.
    void ShowEnded();
    // The closing words, with where the run's log is.
    void ShowSummary();
    // The run's questions answered with boxes, its steps shown.
    class TFrontEnd;
    // A line of this run's log (none when it could not be opened).
    void LogLine(const std::string& Text);
    void StartLog();
    void EndLog();
    std::unique_ptr<TWindowLog> log_;
    void SetCancelCaption(const char* Caption);
    void showEvent(QShowEvent* event) override;
    void UpdateOverall();
    // Shows the errors no entry's end claimed: they are about the archive.
    void ShowPendingErrors();
    std::unique_ptr<TUnRAR> unrar_;
    std::unique_ptr<TFrontEnd> frontEnd_;
    std::unique_ptr<TInstallRun> run_;
    // Reads the run's figures whenever pending messages run during it.
    QTimer overallTimer_;
    QElapsedTimer runClock_;
    TTimeLeft timeLeft_;
    bool running_ = false;
    bool askingAbort_ = false;  // the abort question is open
    // Once an entry of the run has failed in boxes, later errors wait here
    // for their entry's end, which files them in the report instead.
    bool failureShown_ = false;
    std::vector<TEntryError> pending_;
};

extern Tfrm_Install* frm_Install;
