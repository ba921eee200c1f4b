/*
 * Builds and runs the dialogs that the prompts share. MakePlain creates the window with its label
 * and leaves the field outside the layout, for the caller to place along with its buttons. Ask
 * then takes ownership of the finished dialog, so a pointer to it or to its children is dead once
 * Ask returns.
 */
#include "controls/PromptDialog.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <memory>

prompt::Plain prompt::MakePlain(const char* Name, const std::string& Caption, const std::string& Text, int TextWidth,
                                const char* FieldName, const char* FieldRole, QWidget* Parent) {
    auto* d = new QDialog(Parent);
    d->setObjectName(QString::fromLatin1(Name));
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
    text->setMinimumWidth(TextWidth);
    auto* field = new QLineEdit(d);
    field->setObjectName(QString::fromLatin1(FieldName));
    field->setAccessibleName(QString::fromUtf8(FieldRole));
    field->setAccessibleDescription(QString::fromStdString(Text));
    text->setBuddy(field);
    layout->addWidget(text);
    return {d, layout, text, field};
}

std::optional<std::string> prompt::Ask(QWidget* Dialog, const char* FieldName) {
    // Deletes the dialog on each way out. The cast is static, so Dialog must really be a QDialog.
    const std::unique_ptr<QDialog> d(static_cast<QDialog*>(Dialog));
    const bool ok = d->exec() == QDialog::Accepted;
    // Copied out while the dialog still exists, since the field dies with it. An empty text is
    // still an answer here; only a cancel gives nothing.
    std::string answer = d->findChild<QLineEdit*>(QString::fromLatin1(FieldName))->text().toStdString();
    if (!ok) return std::nullopt;
    return answer;
}

std::optional<std::string> prompt::NextAnswer(std::deque<std::optional<std::string>>& Answers) {
    if (Answers.empty()) return std::nullopt;
    // An entry may itself be nullopt, a scripted cancel: "a" then nullopt gives "a", a cancel, and
    // cancels from then on.
    auto answer = std::move(Answers.front());
    Answers.pop_front();
    return answer;
}
