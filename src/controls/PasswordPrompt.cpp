#include "controls/PasswordPrompt.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>
#include <utility>

namespace {

class TDialogPrompts : public TPasswordPromptService {
public:
    std::optional<std::string> Ask(const std::string& Caption, const std::string& Text) override {
        const std::unique_ptr<QDialog> d(
            static_cast<QDialog*>(CreatePasswordDialog(Caption, Text, QApplication::activeWindow())));
        const bool ok = d->exec() == QDialog::Accepted;
        const std::string answer = d->findChild<QLineEdit*>(QStringLiteral("Password"))->text().toStdString();
        if (!ok) return std::nullopt;
        return answer;
    }
};

TDialogPrompts g_dialogs;
TPasswordDialogFactory g_factory;
TPasswordPromptService* g_service = nullptr;

}  // namespace

void SetPasswordDialogFactory(TPasswordDialogFactory Factory) { g_factory = std::move(Factory); }

QWidget* CreatePasswordDialog(const std::string& Caption, const std::string& Text, QWidget* Parent) {
    if (g_factory) return g_factory(Caption, Text, Parent);
    auto* d = new QDialog(Parent);
    d->setObjectName(QStringLiteral("PasswordPrompt"));
    d->setWindowTitle(QString::fromStdString(Caption));
    d->setModal(true);
    d->setAccessibleName(QString::fromStdString(Caption));
    auto* layout = new QVBoxLayout(d);
    layout->setContentsMargins(22, 18, 22, 16);
    layout->setSpacing(10);
    auto* text = new QLabel(QString::fromStdString(Text), d);
    text->setObjectName(QStringLiteral("PromptText"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setMinimumWidth(320);
    auto* field = new QLineEdit(d);
    field->setObjectName(QStringLiteral("Password"));
    field->setEchoMode(QLineEdit::Password);
    field->setAccessibleName(QStringLiteral("Password"));
    field->setAccessibleDescription(QString::fromStdString(Text));
    text->setBuddy(field);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(QStringLiteral("Cancel"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, d, &QDialog::reject);
    layout->addWidget(text);
    layout->addWidget(field);
    layout->addWidget(buttons);
    field->setFocus();
    return d;
}

std::optional<std::string> AskPassword(const std::string& Caption, const std::string& Text) {
    return PasswordPrompts().Ask(Caption, Text);
}

TPasswordPromptService& PasswordPrompts() { return g_service ? *g_service : g_dialogs; }

TPasswordPromptService* SetPasswordPromptService(TPasswordPromptService* Service) {
    return std::exchange(g_service, Service);
}

TPasswordPromptRecorder::TPasswordPromptRecorder() : previous_(SetPasswordPromptService(this)) {}

TPasswordPromptRecorder::~TPasswordPromptRecorder() { SetPasswordPromptService(previous_); }

std::optional<std::string> TPasswordPromptRecorder::Ask(const std::string&, const std::string& Text) {
    Texts.push_back(Text);
    if (Answers.empty()) return std::nullopt;
    auto answer = Answers.front();
    Answers.pop_front();
    return answer;
}
