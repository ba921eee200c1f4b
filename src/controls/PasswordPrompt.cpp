/*
 * Asks for a password through a replaceable service. AskPassword goes to the installed service or,
 * when there is none, to the dialog one, which builds a new dialog for each prompt and hands it to
 * prompt::Ask to run and delete. The service and the dialog's look are replaced separately: a
 * factory changes only what CreatePasswordDialog builds, while a recorder bypasses dialogs
 * altogether.
 */
#include "controls/PasswordPrompt.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "controls/PromptDialog.h"

namespace {

class TDialogPrompts : public TPasswordPromptService {
public:
    std::optional<std::string> Ask(const std::string& Caption, const std::string& Text) override {
        return prompt::Ask(CreatePasswordDialog(Caption, Text, QApplication::activeWindow()), "Password");
    }
};

TDialogPrompts g_dialogs;
TPasswordDialogFactory g_factory;
TPasswordPromptService* g_service = nullptr;

}  // namespace

void SetPasswordDialogFactory(TPasswordDialogFactory Factory) { g_factory = std::move(Factory); }

QWidget* CreatePasswordDialog(const std::string& Caption, const std::string& Text, QWidget* Parent) {
    // A factory's widget must be a QDialog holding a QLineEdit named "Password", because
    // prompt::Ask casts to the one and looks up the other.
    if (g_factory) return g_factory(Caption, Text, Parent);
    const prompt::Plain p = prompt::MakePlain("PasswordPrompt", Caption, Text, 320, "Password", "Password", Parent);
    p.Field->setEchoMode(QLineEdit::Password);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, p.Dialog);
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(QStringLiteral("Cancel"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, p.Dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, p.Dialog, &QDialog::reject);
    // MakePlain has already added the label, so this order puts the field under it and the buttons
    // last.
    p.Layout->addWidget(p.Field);
    p.Layout->addWidget(buttons);
    p.Field->setFocus();
    return p.Dialog;
}

std::optional<std::string> AskPassword(const std::string& Caption, const std::string& Text) {
    return PasswordPrompts().Ask(Caption, Text);
}

TPasswordPromptService& PasswordPrompts() { return g_service ? *g_service : g_dialogs; }

TPasswordPromptService* SetPasswordPromptService(TPasswordPromptService* Service) {
    // Stores the new pointer and hands back the old one, which the recorder's destructor needs to
    // restore it.
    return std::exchange(g_service, Service);
}

TPasswordPromptRecorder::TPasswordPromptRecorder() : previous_(SetPasswordPromptService(this)) {}

TPasswordPromptRecorder::~TPasswordPromptRecorder() { SetPasswordPromptService(previous_); }

std::optional<std::string> TPasswordPromptRecorder::Ask(const std::string&, const std::string& Text) {
    // The text is kept even when the scripted answer is a cancel; the caption is not recorded.
    Texts.push_back(Text);
    return prompt::NextAnswer(Answers);
}
