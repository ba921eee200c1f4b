#include "app/Install.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QScopeGuard>
#include <algorithm>
#include <filesystem>
#include <utility>

#include "app/DialogFrame.h"
#include "archive/PathNames.h"
#include "controls/MessageBox.h"
#include "controls/PasswordPrompt.h"
#include "controls/VolumePrompt.h"
#include "platform/FileSystem.h"
#include "platform/StringTable.h"

Tfrm_Install* frm_Install = nullptr;

namespace {

std::string Files(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " file" : " files"); }

// The overall gauge counts in tenths of a percent, so that it moves on large
// releases too.
constexpr int kOverallSteps = 1000;

// The nearest folder of Path that exists: the destination may not exist yet,
// its volume is that of its closest existing parent.
std::string ExistingFolder(const std::string& Path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(Path, ec).lexically_normal();
    if (p.has_parent_path() && !p.has_filename()) p = p.parent_path();
    while (!p.empty() && !std::filesystem::is_directory(p, ec)) {
        if (p == p.parent_path()) break;
        p = p.parent_path();
    }
    return p.string();
}

// The text of an error's box; empty for numbers that are not shown.
std::string ErrorText(const std::string& FN, int ECode) {
    std::string kind;
    if (ECode >= 25100 && ECode <= 25350)
        kind = ": error(";
    else if (ECode >= 26500 && ECode <= 26522)
        kind = ": Genearal message(";
    else
        return {};
    return FN + kind + std::to_string(ECode) + "): " + StringTable::LoadStr(ECode);
}

// A stored name as a line of the summary: the archive chose it, so it may
// not break the list into lines of its own nor stretch the box out of reach.
std::string ListedName(const std::string& Name) {
    constexpr std::size_t kHead = 40, kTail = 20;
    std::vector<std::string> chars;  // UTF-8 sequences
    for (unsigned char c : Name) {
        if (chars.empty() || (c & 0xC0) != 0x80)
            chars.emplace_back(c < 0x20 || c == 0x7F ? std::string("?") : std::string(1, static_cast<char>(c)));
        else
            chars.back() += static_cast<char>(c);
    }
    if (chars.size() > kHead + kTail + 1) {
        chars.erase(chars.begin() + kHead, chars.end() - kTail);
        chars.insert(chars.begin() + kHead, "…");
    }
    std::string out;
    for (const auto& c : chars) out += c;
    return out;
}

// Puts the run's password out of memory, not just out of use.
void Wipe(std::string& s) {
    volatile char* p = s.data();
    for (std::size_t i = 0; i < s.size(); ++i) p[i] = 0;
    s.clear();
}

// A prompt in the look of the installer's windows: its text, one field, and
// OK and Cancel at the right of a row that may start with more buttons.
struct Prompt {
    QDialog* dialog;
    QLineEdit* field;
    QHBoxLayout* buttons;
};

Prompt BuildPrompt(const char* ObjectName, const std::string& Caption, const std::string& Text, const char* FieldName,
                   const char* FieldRole, const char* CancelDescription, QSize Size, QWidget* Parent) {
    auto* d = new QDialog(Parent);
    d->setObjectName(QString::fromLatin1(ObjectName));
    const auto frame = DialogFrame::Build(d, Caption.c_str());
    d->setAccessibleName(QString::fromStdString(Caption));
    d->resize(Size);
    auto* text = DialogFrame::Label(frame.Panel, "PromptText", Text.c_str());
    text->setWordWrap(true);
    auto* field = new QLineEdit(frame.Panel);
    field->setObjectName(QString::fromLatin1(FieldName));
    field->setAccessibleName(QString::fromUtf8(FieldRole));
    field->setAccessibleDescription(QString::fromStdString(Text));
    field->setMinimumHeight(30);
    text->setBuddy(field);
    auto* ok = DialogFrame::Button(frame.Panel, "btn_Ok", "OK", ":/glyphs/ok.svg", mrOk);
    ok->Accent = true;
    auto* cancel = DialogFrame::Button(frame.Panel, "btn_Cancel", "Cancel", ":/glyphs/cancel.svg", mrCancel);
    cancel->setAccessibleDescription(QString::fromUtf8(CancelDescription));
    QObject::connect(field, &QLineEdit::returnPressed, ok, [ok] { ok->click(); });
    frame.Body->addWidget(text);
    frame.Body->addWidget(field);
    frame.Body->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    frame.Body->addLayout(buttons);
    field->setFocus();
    return {d, field, buttons};
}

QWidget* PasswordDialog(const std::string& Caption, const std::string& Text, QWidget* Parent) {
    const Prompt p = BuildPrompt("PasswordPrompt", Caption, Text, "Password", "Password",
                                 "Gives no password: nothing more is installed", {460, 240}, Parent);
    p.field->setEchoMode(QLineEdit::Password);
    return p.dialog;
}

QWidget* VolumeDialog(const std::string& Caption, const std::string& Text, const std::string& Start, QWidget* Parent) {
    const Prompt p = BuildPrompt("VolumePrompt", Caption, Text, "Location", "Folder or volume",
                                 "Stops the installation", {520, 260}, Parent);
    p.field->setText(QString::fromStdString(Start));
    QWidget* panel = p.field->parentWidget();
    auto* folder = DialogFrame::Button(panel, "btn_Folder", "Folder", ":/glyphs/folder.svg", mrNone);
    folder->setAccessibleDescription(QStringLiteral("Chooses the folder that holds the volume"));
    auto* file = DialogFrame::Button(panel, "btn_File", "Volume", ":/glyphs/description.svg", mrNone);
    file->setAccessibleDescription(QStringLiteral("Chooses the volume itself"));
    ConnectVolumeChoosers(p.dialog, p.field, folder, file);
    p.buttons->insertWidget(0, folder);
    p.buttons->insertWidget(1, file);
    return p.dialog;
}

}  // namespace

Tfrm_Install::Tfrm_Install(QWidget* parent) : QDialog(parent), unrar_(std::make_unique<TUnRAR>(nullptr)) {
    UnRAR = unrar_.get();
    SetPasswordDialogFactory(PasswordDialog);
    SetVolumeDialogFactory(VolumeDialog);
    UnRAR->Name = "UnRAR";
    setObjectName(QStringLiteral("frm_Install"));
    const auto frame = DialogFrame::Build(this, "Installing");
    Panel1 = frame.Panel;
    Image1 = frame.Image;
    resize(500, 360);

    Label2 = DialogFrame::Label(Panel1, "Label2", "EXTRACTING", "caption");
    lbl_FileName = DialogFrame::Label(Panel1, "lbl_FileName", "", "value");
    lbl_FileName->setMinimumHeight(34);
    lbl_FileName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    lbl_FileName->setAccessibleDescription(QStringLiteral("File in work"));
    Label2->setBuddy(lbl_FileName);
    Gauge = new TGauge(Panel1);
    Gauge->setObjectName(QStringLiteral("Gauge"));
    Gauge->setAccessibleName(QStringLiteral("Progress of the file in work"));
    lbl_Overall = DialogFrame::Label(Panel1, "lbl_Overall", "OVERALL", "caption");
    OverallGauge = new TGauge(Panel1);
    OverallGauge->setObjectName(QStringLiteral("OverallGauge"));
    OverallGauge->setRange(0, kOverallSteps);
    OverallGauge->setAccessibleName(QStringLiteral("Overall progress"));
    lbl_Overall->setBuddy(OverallGauge);
    lbl_Files = DialogFrame::Label(Panel1, "lbl_Files", "", "value");
    lbl_Files->setAccessibleName(QStringLiteral("Files"));
    lbl_TimeLeft = DialogFrame::Label(Panel1, "lbl_TimeLeft", "", "value");
    lbl_TimeLeft->setAccessibleName(QStringLiteral("Time left"));
    lbl_TimeLeft->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    btn_Extract = DialogFrame::Button(Panel1, "btn_Extract", "Extract", ":/glyphs/install.svg", mrNone);
    btn_Extract->Accent = true;
    btn_Extract->setAccessibleDescription(QStringLiteral("Unpacks the release into the destination folder"));
    btn_Cancel = DialogFrame::Button(Panel1, "btn_Cancel", "Cancel", ":/glyphs/cancel.svg", mrCancel);
    btn_Cancel->setAccessibleDescription(QStringLiteral("Stops the installation, or closes this window"));

    frame.Body->addWidget(Label2);
    frame.Body->addWidget(lbl_FileName);
    frame.Body->addSpacing(4);
    frame.Body->addWidget(Gauge);
    frame.Body->addSpacing(10);
    frame.Body->addWidget(lbl_Overall);
    frame.Body->addWidget(OverallGauge);
    auto* figures = new QHBoxLayout;
    figures->addWidget(lbl_Files);
    figures->addStretch();
    figures->addWidget(lbl_TimeLeft);
    frame.Body->addLayout(figures);
    frame.Body->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btn_Extract);
    buttons->addWidget(btn_Cancel);
    frame.Body->addLayout(buttons);
    setTabOrder(btn_Extract, btn_Cancel);

    btn_Extract->OnClick = [this] { btn_ExtractClick(); };
    ShowOverall({}, std::nullopt);
    overallTimer_.setInterval(250);
    connect(&overallTimer_, &QTimer::timeout, this, [this] { UpdateOverall(); });
    // While no extraction runs there is nothing to abort: the button closes
    // the window (its modal result); during a run it asks.
    btn_Cancel->OnClick = [this] {
        if (running_) btn_CancelClick();
    };
    UnRAR->OnBegin = [this](TObject* s, const std::string& fn, int rec, bool& extract) {
        UnRARBegin(s, fn, rec, extract);
    };
    UnRAR->OnEnd = [this](TObject* s, const std::string& fn, bool pass) { UnRAREnd(s, fn, pass); };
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

void Tfrm_Install::btn_ExtractClick() {
    // Pending messages run during the extraction: a second click must not
    // start a run inside the first.
    if (running_ || TUnRAR::Running()) return;
    running_ = true;
    report_ = {};
    failureShown_ = false;
    pending_.clear();
    volumeAsked_.clear();
    passwordGiven_ = passwordRefused_ = passwordDoubtful_ = entryEndedSincePassword_ = entryEncrypted_ = false;
    Wipe(UnRAR->Password);
    btn_Extract->setEnabled(false);
    btn_Cancel->ModalResult = mrNone;
    struct Finish {
        Tfrm_Install* self;
        ~Finish() {
            self->running_ = false;
            self->failureShown_ = false;  // an error outside a run has its box at once
            Wipe(self->password_);
            Wipe(self->UnRAR->Password);
            self->btn_Extract->setEnabled(true);
            self->btn_Cancel->ModalResult = mrCancel;
            self->overallTimer_.stop();
            self->ShowOverall({}, std::nullopt);
        }
    } finish{this};

    OfferLeftOvers();
    // What the run will write: the overall figures and the space check. A
    // survey that fails leaves the per-file gauge alone.
    const std::optional<TRarTotals> totals = UnRAR->Survey();
    UnRAR->SetRunTotals(totals);
    if (!ConfirmSpace(totals)) {
        done(mrCancel);
        return;
    }
    timeLeft_.Reset();
    runClock_.start();
    ShowOverall(UnRAR->Overall(), std::nullopt);
    overallTimer_.start();

    try {
        UnRAR->Extract();
    } catch (...) {
        ShowPendingErrors();
        // What the run replaced must not stay aside unasked, to be offered
        // later as the leftovers of a run that never ended.
        SettleLastRun();
        throw;
    }
    ShowPendingErrors();
    overallTimer_.stop();
    UpdateOverall();
    report_.Aborted = report_.Aborted || (UnRAR->Abort() && !report_.PasswordRefused);
    SettleLastRun();
    if (const std::string summary = Summary(report_); !summary.empty()) {
        // The user's own choice is no fault.
        if (report_.Aborted || report_.PasswordRefused)
            ShowInformation(summary);
        else
            ShowError(summary);
    }
    done(mrCancel);
}

void Tfrm_Install::OfferLeftOvers() {
    const std::string destination = UnRAR->ExtractDir();
    const std::uint64_t left = TUnRAR::LeftOverFiles(destination);
    if (left == 0) return;
    if (AskYesNo("An earlier installation into this folder did not finish. Put back the " + Files(left) +
                 " it replaced?") != mrYes)
        return;
    if (const TUndoResult result = TUnRAR::RestoreLeftOvers(destination); result.failed > 0)
        ShowError(Files(result.failed) + " of the earlier installation could not be put back.");
}

void Tfrm_Install::SettleLastRun() {
    if (!UnRAR->CanUndo()) return;
    if (AskYesNo(kUndoQuestion) == mrYes) {
        report_.Undo = UnRAR->UndoLastRun();
        report_.Settled = TSettled::Undone;
    } else {
        UnRAR->KeepLastRun();
        report_.Settled = TSettled::Kept;
    }
}

bool Tfrm_Install::ConfirmSpace(const std::optional<TRarTotals>& Totals) {
    const std::uint64_t required = static_cast<std::uint64_t>(std::max(spaceRequired_, 0)) * 1000000;
    const std::uint64_t needed = std::max(Totals ? Totals->Bytes : 0, required);
    if (needed == 0) return true;
    const std::string folder = ExistingFolder(UnRAR->ExtractDir());
    const auto free = FileSystem::FreeBytes(folder);
    if (!free || *free >= needed) return true;
    return AskYesNo("There is not enough free space in " + folder + ": the installation needs " + FormatBytes(needed) +
                    " and only " + FormatBytes(*free) + " are free. Install anyway?") == mrYes;
}

void Tfrm_Install::UpdateOverall() {
    const TOverallProgress progress = UnRAR->Overall();
    if (!progress.Known) return ShowOverall(progress, std::nullopt);
    const double elapsed = static_cast<double>(runClock_.elapsed()) / 1000.0;
    ShowOverall(progress, timeLeft_.Update(elapsed, progress.BytesDone, progress.BytesTotal));
}

void Tfrm_Install::ShowOverall(const TOverallProgress& Progress, std::optional<double> SecondsLeft) {
    for (QWidget* w : std::initializer_list<QWidget*>{lbl_Overall, OverallGauge, lbl_Files, lbl_TimeLeft})
        w->setVisible(Progress.Known);
    if (!Progress.Known) return;
    const double share = Progress.BytesTotal == 0
                             ? (Progress.FilesDone >= Progress.FilesTotal ? 1.0 : 0.0)
                             : static_cast<double>(Progress.BytesDone) / static_cast<double>(Progress.BytesTotal);
    OverallGauge->SetProgress(static_cast<int>(share * kOverallSteps));
    const std::string bytes = FormatBytes(Progress.BytesDone) + " of " + FormatBytes(Progress.BytesTotal);
    OverallGauge->setAccessibleDescription(QString::fromStdString(bytes));
    const std::string files = Files(Progress.FilesDone) + " done, " +
                              std::to_string(Progress.FilesTotal - Progress.FilesDone) + " to do · " + bytes;
    lbl_Files->setText(QString::fromStdString(files));
    lbl_Files->setAccessibleDescription(lbl_Files->text());
    const QString left = SecondsLeft ? QString::fromStdString(FormatTimeLeft(*SecondsLeft))
                                     : QStringLiteral("Estimating the time left…");
    lbl_TimeLeft->setText(left);
    lbl_TimeLeft->setAccessibleDescription(left);
}

std::string Tfrm_Install::Summary(const TRunReport& Report) {
    const std::string counts = Files(Report.Installed) + " installed, " + std::to_string(Report.Failed) + " failed.";
    std::string text;
    if (Report.PasswordRefused)
        text = "No password given: nothing more was installed. " + counts;
    else if (Report.Aborted)
        text = "The installation was aborted: " + counts;
    else if (Report.Errors || Report.Failed > 0)
        text = "The installation ended with errors: " + counts;
    else
        return {};
    if (Report.Settled == TSettled::Kept) {
        text += " The files installed so far were kept.";
    } else if (Report.Settled == TSettled::Undone) {
        const TUndoResult& undo = Report.Undo;
        text += undo.failed == 0 ? " The installation was undone: " : " The installation was undone in part: ";
        text += Files(undo.removed) + " removed, " + std::to_string(undo.restored) + " put back";
        text += undo.failed == 0 ? "." : ", " + std::to_string(undo.failed) + " could not be removed or put back.";
    }
    if (Report.Gathered.empty()) return text;
    text += "\n\nAlso failed:";
    const std::size_t listed = std::min(Report.Gathered.size(), kGatheredListed);
    for (std::size_t i = 0; i < listed; ++i) {
        const TEntryError& e = Report.Gathered[i];
        const std::string name = ListedName(e.FN);
        const std::string line = ErrorText(name, e.ECode);
        text += "\n" + (line.empty() ? name : line);
    }
    if (const std::size_t more = Report.Gathered.size() - listed; more > 0)
        text += "\n… and " + std::to_string(more) + " more.";
    return text;
}

void Tfrm_Install::ShowPendingErrors() {
    const std::vector<TEntryError> errors = std::exchange(pending_, {});
    for (const TEntryError& e : errors) ShowError(ErrorText(e.FN, e.ECode));
}

void Tfrm_Install::UnRARBegin(TObject*, const std::string& FN, int, bool&) {
    ShowPendingErrors();
    lbl_FileName->setText(QString::fromStdString(FileNamePart(FN)));
    lbl_FileName->repaint();
}

void Tfrm_Install::UnRARProgress(TObject*, const std::string&, std::uint8_t Progress) { Gauge->SetProgress(Progress); }

void Tfrm_Install::UnRAREnd(TObject*, const std::string& FN, bool CRC_PASS) {
    entryEndedSincePassword_ = true;
    entryEncrypted_ = false;
    if (CRC_PASS) {
        ++report_.Installed;
    } else {
        ++report_.Failed;
        if (!failureShown_) {
            failureShown_ = true;
            ShowError("Failed on extract");
        } else {
            // A hostile archive fails entry after entry: a box each would trap
            // the user, so the summary lists them. Errors named otherwise (a
            // volume) are not the entry's and keep their box.
            const std::string name = FileNamePart(FN, UnRAR->Style);
            const auto before = report_.Gathered.size();
            std::erase_if(pending_, [&](const TEntryError& e) {
                if (e.FN != name) return false;
                report_.Gathered.push_back(e);
                return true;
            });
            if (report_.Gathered.size() == before) report_.Gathered.push_back({name, 0});
        }
    }
    ShowPendingErrors();
    Gauge->SetProgress(0);
    lbl_FileName->setText(QString());
}

void Tfrm_Install::UnRARError(TObject*, const std::string& FN, const std::string&, int ECode) {
    if (ECode == errBadPassword) passwordRefused_ = true;
    if (ECode == errBadData && entryEncrypted_) passwordDoubtful_ = true;
    // The user chose to give no password: nothing to report as an error.
    if (ECode == errNoPassword && report_.PasswordRefused) return;
    const std::string text = ErrorText(FN, ECode);
    if (text.empty()) return;
    report_.Errors = true;
    // Whether the error is an entry's shows only at the entry's end.
    if (failureShown_)
        pending_.push_back({FN, ECode});
    else
        ShowError(text);
}

void Tfrm_Install::btn_CancelClick() {
    // Cancel, Escape or a press over the accessibility bus while the question
    // is open must not stack another one on it.
    if (askingAbort_) return;
    const int answer = [this] {
        askingAbort_ = true;
        const auto closed = qScopeGuard([this] { askingAbort_ = false; });
        return AskYesNo(kAbortQuestion);
    }();
    // Answered: the messages that SetAbort lets run may ask again.
    UnRAR->SetAbort(answer == mrYes);
}

void Tfrm_Install::UnRARGetPassword(TObject*, const std::string& FN, std::string& Password, bool& TryAgain) {
    // Asked again for the same name before any entry ended: the library
    // turned the answer down (an archive whose names are encrypted too).
    const bool refused = passwordRefused_ || (FN == passwordFor_ && !entryEndedSincePassword_);
    const bool wrong = passwordGiven_ && (refused || passwordDoubtful_);
    entryEncrypted_ = true;
    if (passwordGiven_ && !wrong) {
        Password = password_;
        return;
    }
    const std::string name = FileNamePart(FN);
    const std::string why = !wrong    ? std::string()
                            : refused ? "The last password was wrong. "
                                      : "The last file could not be unpacked: the password may be wrong. ";
    std::string text = why + "Enter the password to unpack " + name + ":";
    std::optional<std::string> answer;
    for (;;) {
        answer = AskPassword("Password", text);
        if (!answer || !answer->empty()) break;
        text = "The password cannot be empty. Enter the password to unpack " + name + ":";
    }
    if (!answer) {
        report_.PasswordRefused = true;
        TryAgain = false;
        Wipe(Password);
        return;
    }
    password_ = *answer;
    passwordFor_ = FN;
    Wipe(*answer);
    Password = password_;
    passwordGiven_ = true;
    passwordRefused_ = passwordDoubtful_ = false;
    entryEndedSincePassword_ = false;
}

void Tfrm_Install::UnRARNextVolume(TObject*, std::string& Dir, std::string& FN, const std::string&, bool& Cancel) {
    const std::string name = FileNamePart(FN);
    std::string text = "Insert the disk that holds " + name + ", or choose the folder where it is.";
    // The same volume again: the folder chosen last did not hold it.
    if (name == volumeAsked_) text = "The folder " + Dir + " does not hold " + name + ". " + text;
    volumeAsked_ = name;
    const std::optional<std::string> answer = AskVolume("Next volume", text, Dir);
    if (!answer) {
        Cancel = true;
        return;
    }
    // A folder keeps its final separator, or its last part would be read as
    // the volume's name.
    std::error_code ec;
    Dir = std::filesystem::is_directory(*answer, ec) ? AddBackslash(*answer) : *answer;
}

void Tfrm_Install::reject() {
    // Escape and the close box during a run ask, like the cancel button.
    if (running_) {
        btn_CancelClick();
        return;
    }
    QDialog::reject();
}
