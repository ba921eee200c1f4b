#include "app/Install.h"

#include <QHBoxLayout>
#include <QLineEdit>

#include "app/DialogFrame.h"
#include "archive/PathNames.h"
#include "controls/MessageBox.h"
#include "controls/PasswordPrompt.h"
#include "platform/StringTable.h"

Tfrm_Install* frm_Install = nullptr;

namespace {

std::string Files(int n) { return std::to_string(n) + (n == 1 ? " file" : " files"); }

// Puts the run's password out of memory, not just out of use.
void Wipe(std::string& s) {
    volatile char* p = s.data();
    for (std::size_t i = 0; i < s.size(); ++i) p[i] = 0;
    s.clear();
}

// The password prompt in the look of the installer's windows.
QWidget* PasswordDialog(const std::string& Caption, const std::string& Text, QWidget* Parent) {
    auto* d = new QDialog(Parent);
    d->setObjectName(QStringLiteral("PasswordPrompt"));
    const auto frame = DialogFrame::Build(d, Caption.c_str());
    d->setAccessibleName(QString::fromStdString(Caption));
    d->resize(460, 240);
    auto* text = DialogFrame::Label(frame.Panel, "PromptText", Text.c_str());
    text->setWordWrap(true);
    auto* field = new QLineEdit(frame.Panel);
    field->setObjectName(QStringLiteral("Password"));
    field->setEchoMode(QLineEdit::Password);
    field->setAccessibleName(QStringLiteral("Password"));
    field->setAccessibleDescription(QString::fromStdString(Text));
    field->setMinimumHeight(30);
    text->setBuddy(field);
    auto* ok = DialogFrame::Button(frame.Panel, "btn_Ok", "OK", ":/glyphs/ok.svg", mrOk);
    ok->Accent = true;
    auto* cancel = DialogFrame::Button(frame.Panel, "btn_Cancel", "Cancel", ":/glyphs/cancel.svg", mrCancel);
    cancel->setAccessibleDescription(QStringLiteral("Gives no password: nothing more is installed"));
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
    return d;
}

}  // namespace

Tfrm_Install::Tfrm_Install(QWidget* parent) : QDialog(parent), unrar_(std::make_unique<TUnRAR>(nullptr)) {
    UnRAR = unrar_.get();
    SetPasswordDialogFactory(PasswordDialog);
    UnRAR->Name = "UnRAR";
    setObjectName(QStringLiteral("frm_Install"));
    const auto frame = DialogFrame::Build(this, "Installing");
    Panel1 = frame.Panel;
    Image1 = frame.Image;
    resize(500, 280);

    Label2 = DialogFrame::Label(Panel1, "Label2", "EXTRACTING", "caption");
    lbl_FileName = DialogFrame::Label(Panel1, "lbl_FileName", "", "value");
    lbl_FileName->setMinimumHeight(34);
    lbl_FileName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    lbl_FileName->setAccessibleDescription(QStringLiteral("File in work"));
    Label2->setBuddy(lbl_FileName);
    Gauge = new TGauge(Panel1);
    Gauge->setObjectName(QStringLiteral("Gauge"));
    Gauge->setAccessibleName(QStringLiteral("Progress of the file in work"));
    btn_Extract = DialogFrame::Button(Panel1, "btn_Extract", "Extract", ":/glyphs/install.svg", mrNone);
    btn_Extract->Accent = true;
    btn_Extract->setAccessibleDescription(QStringLiteral("Unpacks the release into the destination folder"));
    btn_Cancel = DialogFrame::Button(Panel1, "btn_Cancel", "Cancel", ":/glyphs/cancel.svg", mrCancel);
    btn_Cancel->setAccessibleDescription(QStringLiteral("Stops the installation, or closes this window"));

    frame.Body->addWidget(Label2);
    frame.Body->addWidget(lbl_FileName);
    frame.Body->addSpacing(4);
    frame.Body->addWidget(Gauge);
    frame.Body->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btn_Extract);
    buttons->addWidget(btn_Cancel);
    frame.Body->addLayout(buttons);
    setTabOrder(btn_Extract, btn_Cancel);

    btn_Extract->OnClick = [this] { btn_ExtractClick(); };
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
    passwordGiven_ = passwordRefused_ = entryEndedSincePassword_ = false;
    Wipe(UnRAR->Password);
    btn_Extract->setEnabled(false);
    btn_Cancel->ModalResult = mrNone;
    struct Finish {
        Tfrm_Install* self;
        ~Finish() {
            self->running_ = false;
            Wipe(self->password_);
            Wipe(self->UnRAR->Password);
            self->btn_Extract->setEnabled(true);
            self->btn_Cancel->ModalResult = mrCancel;
        }
    } finish{this};

    UnRAR->Extract();
    report_.Aborted = report_.Aborted || (UnRAR->Abort() && !report_.PasswordRefused);
    if (const std::string summary = Summary(report_); !summary.empty()) ShowError(summary);
    done(mrCancel);
}

std::string Tfrm_Install::Summary(const TRunReport& Report) {
    const std::string counts = Files(Report.Installed) + " installed, " + std::to_string(Report.Failed) + " failed.";
    if (Report.PasswordRefused) return "No password given: nothing more was installed. " + counts;
    if (Report.Aborted) return "The installation was aborted: " + counts;
    if (Report.Errors || Report.Failed > 0) return "The installation ended with errors: " + counts;
    return {};
}

void Tfrm_Install::UnRARBegin(TObject*, const std::string& FN, int, bool&) {
    lbl_FileName->setText(QString::fromStdString(FileNamePart(FN)));
    lbl_FileName->repaint();
}

void Tfrm_Install::UnRARProgress(TObject*, const std::string&, std::uint8_t Progress) { Gauge->SetProgress(Progress); }

void Tfrm_Install::UnRAREnd(TObject*, const std::string&, bool CRC_PASS) {
    entryEndedSincePassword_ = true;
    if (CRC_PASS) {
        ++report_.Installed;
    } else {
        ++report_.Failed;
        ShowError("Failed on extract");
    }
    Gauge->SetProgress(0);
    lbl_FileName->setText(QString());
}

void Tfrm_Install::UnRARError(TObject*, const std::string& FN, const std::string&, int ECode) {
    if (ECode == errBadPassword) passwordRefused_ = true;
    // The user chose to give no password: nothing to report as an error.
    if (ECode == errNoPassword && report_.PasswordRefused) return;
    std::string kind;
    if (ECode >= 25100 && ECode <= 25350)
        kind = ": error(";
    else if (ECode >= 26500 && ECode <= 26522)
        kind = ": Genearal message(";
    else
        return;
    report_.Errors = true;
    ShowError(FN + kind + std::to_string(ECode) + "): " + StringTable::LoadStr(ECode));
}

void Tfrm_Install::btn_CancelClick() { UnRAR->SetAbort(AskYesNo(kAbortQuestion) == mrYes); }

void Tfrm_Install::UnRARGetPassword(TObject*, const std::string& FN, std::string& Password, bool& TryAgain) {
    // Asked again for the same name before any entry ended: the library
    // turned the answer down (an archive whose names are encrypted too).
    const bool wrong = passwordGiven_ && (passwordRefused_ || (FN == passwordFor_ && !entryEndedSincePassword_));
    if (passwordGiven_ && !wrong) {
        Password = password_;
        return;
    }
    const std::string name = FileNamePart(FN);
    std::string text =
        (wrong ? "The last password was wrong. " : std::string()) + "Enter the password to unpack " + name + ":";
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
    passwordRefused_ = false;
    entryEndedSincePassword_ = false;
}

void Tfrm_Install::reject() {
    // Escape and the close box during a run ask, like the cancel button.
    if (running_) {
        btn_CancelClick();
        return;
    }
    QDialog::reject();
}
