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

#include "app/OverallFigures.h"
#include "archive/UnRAR.h"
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
    QLabel* lbl_FileName;
    TGauge* Gauge;
    // The whole run: bytes done of the total, files done and to do, time left.
    // Shown only when the archive's headers gave the totals.
    QLabel* lbl_Overall;
    TGauge* OverallGauge;
    QLabel* lbl_Files;
    QLabel* lbl_TimeLeft;
    TrsFlyOverButton* btn_Extract;
    TrsFlyOverButton* btn_Cancel;

    void btn_ExtractClick();
    void UnRARBegin(TObject* Sender, const std::string& FN, int RecNum, bool& Extract);
    void UnRAREnd(TObject* Sender, const std::string& FN, bool CRC_PASS);
    void UnRARProgress(TObject* Sender, const std::string& FN, std::uint8_t Progress);
    void UnRARError(TObject* Sender, const std::string& FN, const std::string& VolumeID, int ECode);
    void btn_CancelClick();
    // Asks for the password once per run and gives the same answer to every
    // encrypted entry; asks again after the library refused it or an entry
    // under it failed as damaged (all a wrong password shows under RAR 4).
    void UnRARGetPassword(TObject* Sender, const std::string& FN, std::string& Password, bool& TryAgain);
    // Names the missing volume and lets the user choose where it is; asked
    // again for the same volume, it says the folder chosen did not hold it.
    void UnRARNextVolume(TObject* Sender, std::string& Dir, std::string& FN, const std::string& VolumeID, bool& Cancel);

    // The archive's full path: its type is recognised and its folder made
    // current. An error of recognition is reported, then thrown.
    void SetArchiveName(const std::string& FileName);
    // The destination folder.
    void SetTargetDir(const std::string& Dir);
    // The release's own figure of the room it needs, in megabytes; the
    // larger of it and the archive's unpacked size must be free.
    void SetSpaceRequired(std::int32_t Megabytes) { spaceRequired_ = Megabytes; }

    // Shows the overall figures (and the time left, when known).
    void ShowOverall(const TOverallProgress& Progress, std::optional<double> SecondsLeft);

    // True while an extraction runs.
    bool Extracting() const { return running_; }

    // An entry's error as the extractor gave it (ECode 0: the entry failed
    // without an error worth showing).
    struct TEntryError {
        std::string FN;
        int ECode = 0;
    };
    // What became of a run that failed or was aborted.
    enum class TSettled { Nothing, Kept, Undone };
    // What the last run did.
    struct TRunReport {
        int Installed = 0;
        int Failed = 0;
        bool Errors = false;           // an error message was shown
        bool Aborted = false;          // the user's Yes stopped the run
        bool PasswordRefused = false;  // the user cancelled the password prompt
        // The failures after the first one, kept for the summary rather than
        // shown in a box each.
        std::vector<TEntryError> Gathered;
        // The user's answer to the undo question and what undoing did.
        TSettled Settled = TSettled::Nothing;
        TUndoResult Undo;
    };
    const TRunReport& LastRun() const { return report_; }
    // The closing words after a run that went wrong, with the gathered
    // failures listed (the first kGatheredListed of them); empty after a
    // clean run.
    static std::string Summary(const TRunReport& Report);
    static constexpr std::size_t kGatheredListed = 20;

    // Escape and the close box: during a run they ask like the cancel button.
    void reject() override;

private:
    // Warns when the destination's volume has less room than the run needs;
    // true when the run may go on.
    bool ConfirmSpace(const std::optional<TRarTotals>& Totals);
    void UpdateOverall();
    // Shows the errors no entry's end claimed: they are about the archive.
    void ShowPendingErrors();
    // Offers to put back what an earlier run into the destination, which
    // never ended, kept aside.
    void OfferLeftOvers();
    // Asks whether a run that failed or was aborted is undone or kept, and
    // does it; nothing is asked when the run changed nothing.
    void SettleLastRun();

    std::unique_ptr<TUnRAR> unrar_;
    std::int32_t spaceRequired_ = 0;
    // Reads the run's figures whenever pending messages run during it.
    QTimer overallTimer_;
    QElapsedTimer runClock_;
    TTimeLeft timeLeft_;
    TRunReport report_;
    bool running_ = false;
    bool askingAbort_ = false;  // the abort question is open
    // Once an entry of the run has failed in boxes, later errors wait here
    // for their entry's end, which files them in the report instead.
    bool failureShown_ = false;
    std::vector<TEntryError> pending_;
    // The password of this run: given at all, refused since, and whether an
    // entry has ended since it was given (a second question for the same
    // entry means the library turned it down).
    std::string password_;
    std::string passwordFor_;  // the name it was asked for
    bool passwordGiven_ = false;
    bool passwordRefused_ = false;
    // An encrypted entry failed as damaged data: under RAR 4, which keeps no
    // check of the password, that is how a wrong one shows.
    bool passwordDoubtful_ = false;
    bool entryEndedSincePassword_ = false;
    bool entryEncrypted_ = false;  // a password was given for the entry in work
    std::string volumeAsked_;      // the volume the last prompt of this run named
};

extern Tfrm_Install* frm_Install;
