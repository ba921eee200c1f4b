/*
 * Asks where the next volume is, through a replaceable service. AskVolume goes to the installed
 * service or else to the dialog one, which builds a dialog, lets prompt::Ask run and delete it,
 * and takes the answer from the field named "Location". The chooser buttons only write into that
 * field, so a typed path and a chosen one reach the caller the same way. A final separator marks a
 * chosen folder; a chosen file is passed on as it is.
 */
#include "controls/VolumePrompt.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "controls/PromptDialog.h"

namespace {

class TDialogPrompts : public TVolumePromptService {
public:
    std::optional<std::string> Ask(const std::string& Caption, const std::string& Text,
                                   const std::string& Start) override {
        auto answer = prompt::Ask(CreateVolumeDialog(Caption, Text, Start, QApplication::activeWindow()), "Location");
        // OK with an empty field names no place, so it counts as a cancel.
        if (answer && answer->empty()) return std::nullopt;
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
    // A factory's widget must be a QDialog with a QLineEdit named "Location", which prompt::Ask
    // relies on. The wiring below is skipped for it, so the factory has to connect its own
    // buttons, for which ConnectVolumeChoosers can serve.
    if (g_factory) return g_factory(Caption, Text, Start, Parent);
    const prompt::Plain p =
        prompt::MakePlain("VolumePrompt", Caption, Text, 360, "Location", "Folder or volume", Parent);
    // Start is both the proposed answer and the place where the choosers open; OK without a change
    // returns it.
    p.Field->setText(QString::fromStdString(Start));
    auto* choose = new QHBoxLayout;
    auto* folder = new QPushButton(QStringLiteral("Folder…"), p.Dialog);
    folder->setObjectName(QStringLiteral("btn_Folder"));
    auto* file = new QPushButton(QStringLiteral("Volume…"), p.Dialog);
    file->setObjectName(QStringLiteral("btn_File"));
    ConnectVolumeChoosers(p.Dialog, p.Field, folder, file);
    // The stretch of 1 gives the field the spare width, while the buttons keep their own.
    choose->addWidget(p.Field, 1);
    choose->addWidget(folder);
    choose->addWidget(file);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, p.Dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, p.Dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, p.Dialog, &QDialog::reject);
    p.Layout->addLayout(choose);
    p.Layout->addWidget(buttons);
    return p.Dialog;
}

void ConnectVolumeChoosers(QWidget* Dialog, QLineEdit* Field, QAbstractButton* Folder, QAbstractButton* File) {
    // Dialog is the connection's context, so the connection ends with it. Field is held as a bare
    // pointer and must live as long as the dialog does.
    QObject::connect(Folder, &QAbstractButton::clicked, Dialog, [Dialog, Field] {
        // Opens at whatever the field holds now, typed text included. Cancelling gives an empty
        // string, which leaves the field alone; "/mnt/b" is stored as "/mnt/b/", while "/" stays
        // as it is.
        const QString chosen =
            QFileDialog::getExistingDirectory(Dialog, QStringLiteral("The folder of the volume"), Field->text());
        // A folder ends with its separator, so that it is not read as the volume's name.
        if (!chosen.isEmpty()) Field->setText(chosen.endsWith('/') ? chosen : chosen + '/');
    });
    QObject::connect(File, &QAbstractButton::clicked, Dialog, [Dialog, Field] {
        // The first filter takes names such as "a.rar" and "a.r00"; volumes named otherwise need
        // the second.
        const QString chosen =
            QFileDialog::getOpenFileName(Dialog, QStringLiteral("The volume"), Field->text(),
                                         QStringLiteral("RAR volumes (*.rar *.r[0-9][0-9]);;All files (*)"));
        if (!chosen.isEmpty()) Field->setText(chosen);
    });
}

std::optional<std::string> AskVolume(const std::string& Caption, const std::string& Text, const std::string& Start) {
    return VolumePrompts().Ask(Caption, Text, Start);
}

// Looked up at each call, so a service installed later takes effect from the next prompt on.
TVolumePromptService& VolumePrompts() { return g_service ? *g_service : g_dialogs; }

TVolumePromptService* SetVolumePromptService(TVolumePromptService* Service) {
    return std::exchange(g_service, Service);
}

TVolumePromptRecorder::TVolumePromptRecorder() : previous_(SetVolumePromptService(this)) {}

// Puts back the service found at construction, so recorders must end in the reverse order of their
// start.
TVolumePromptRecorder::~TVolumePromptRecorder() { SetVolumePromptService(previous_); }

std::optional<std::string> TVolumePromptRecorder::Ask(const std::string&, const std::string& Text, const std::string&) {
    Texts.push_back(Text);
    // The scripted answer is passed on unchanged: an empty string stays an answer here, where the
    // dialog service would turn it into a cancel.
    return prompt::NextAnswer(Answers);
}
