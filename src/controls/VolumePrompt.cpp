#include "controls/VolumePrompt.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>
#include <utility>

namespace {

class TDialogPrompts : public TVolumePromptService {
public:
    std::optional<std::string> Ask(const std::string& Caption, const std::string& Text,
                                   const std::string& Start) override {
        const std::unique_ptr<QDialog> d(
            static_cast<QDialog*>(CreateVolumeDialog(Caption, Text, Start, QApplication::activeWindow())));
        const bool ok = d->exec() == QDialog::Accepted;
        const std::string answer = d->findChild<QLineEdit*>(QStringLiteral("Location"))->text().toStdString();
        if (!ok || answer.empty()) return std::nullopt;
        return answer;
    }
};

TDialogPrompts g_dialogs;
TVolumeDialogFactory g_factory;
TVolumePromptService* g_service = nullptr;

}  // namespace

void SetVolumeDialogFactory(TVolumeDialogFactory Factory) { g_factory = std::move(Factory); }

QWidget* CreateVolumeDialog(const std::string& Caption, const std::string& Text, const std::string& Start,
                            QWidget* Parent) {
    if (g_factory) return g_factory(Caption, Text, Start, Parent);
    auto* d = new QDialog(Parent);
    d->setObjectName(QStringLiteral("VolumePrompt"));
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
    text->setMinimumWidth(360);
    auto* field = new QLineEdit(QString::fromStdString(Start), d);
    field->setObjectName(QStringLiteral("Location"));
    field->setAccessibleName(QStringLiteral("Folder or volume"));
    field->setAccessibleDescription(QString::fromStdString(Text));
    text->setBuddy(field);
    auto* choose = new QHBoxLayout;
    auto* folder = new QPushButton(QStringLiteral("Folder…"), d);
    folder->setObjectName(QStringLiteral("btn_Folder"));
    auto* file = new QPushButton(QStringLiteral("Volume…"), d);
    file->setObjectName(QStringLiteral("btn_File"));
    ConnectVolumeChoosers(d, field, folder, file);
    choose->addWidget(field, 1);
    choose->addWidget(folder);
    choose->addWidget(file);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
    QObject::connect(buttons, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, d, &QDialog::reject);
    layout->addWidget(text);
    layout->addLayout(choose);
    layout->addWidget(buttons);
    return d;
}

void ConnectVolumeChoosers(QWidget* Dialog, QLineEdit* Field, QAbstractButton* Folder, QAbstractButton* File) {
    QObject::connect(Folder, &QAbstractButton::clicked, Dialog, [Dialog, Field] {
        const QString chosen =
            QFileDialog::getExistingDirectory(Dialog, QStringLiteral("The folder of the volume"), Field->text());
        // A folder ends with its separator, so that it is not read as the volume's name.
        if (!chosen.isEmpty()) Field->setText(chosen.endsWith('/') ? chosen : chosen + '/');
    });
    QObject::connect(File, &QAbstractButton::clicked, Dialog, [Dialog, Field] {
        const QString chosen =
            QFileDialog::getOpenFileName(Dialog, QStringLiteral("The volume"), Field->text(),
                                         QStringLiteral("RAR volumes (*.rar *.r[0-9][0-9]);;All files (*)"));
        if (!chosen.isEmpty()) Field->setText(chosen);
    });
}

std::optional<std::string> AskVolume(const std::string& Caption, const std::string& Text, const std::string& Start) {
    return VolumePrompts().Ask(Caption, Text, Start);
}

TVolumePromptService& VolumePrompts() { return g_service ? *g_service : g_dialogs; }

TVolumePromptService* SetVolumePromptService(TVolumePromptService* Service) {
    return std::exchange(g_service, Service);
}

TVolumePromptRecorder::TVolumePromptRecorder() : previous_(SetVolumePromptService(this)) {}

TVolumePromptRecorder::~TVolumePromptRecorder() { SetVolumePromptService(previous_); }

std::optional<std::string> TVolumePromptRecorder::Ask(const std::string&, const std::string& Text, const std::string&) {
    Texts.push_back(Text);
    if (Answers.empty()) return std::nullopt;
    auto answer = Answers.front();
    Answers.pop_front();
    return answer;
}
