#pragma once
// The prompt for the next volume of a set: says which volume is missing and
// lets the user choose the folder that holds it, or the volume itself. Every
// prompt goes through one service, which a test replaces with a recorder
// that answers from a script.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QLineEdit;
class QWidget;

class TVolumePromptService {
public:
    virtual ~TVolumePromptService() = default;
    // The folder or file chosen, or nothing when the user cancelled. Start is
    // where the choice begins.
    virtual std::optional<std::string> Ask(const std::string& Caption, const std::string& Text,
                                           const std::string& Start) = 0;
};

// Asks with the service in use.
std::optional<std::string> AskVolume(const std::string& Caption, const std::string& Text, const std::string& Start);

// The service in use (a Qt dialog unless a test installed another).
TVolumePromptService& VolumePrompts();
// Installs a service (nullptr restores the dialog); returns the previous one.
TVolumePromptService* SetVolumePromptService(TVolumePromptService* Service);

// The Qt dialog behind the default service: a QDialog with a QLineEdit named
// "Location" holding the choice and buttons named "btn_Folder" and "btn_File"
// that fill it; accepted means OK.
QWidget* CreateVolumeDialog(const std::string& Caption, const std::string& Text, const std::string& Start,
                            QWidget* Parent = nullptr);
// Lets the program build the dialog in its own look (an empty function
// restores the plain one).
using TVolumeDialogFactory = std::function<QWidget*(const std::string& Caption, const std::string& Text,
                                                    const std::string& Start, QWidget* Parent)>;
void SetVolumeDialogFactory(TVolumeDialogFactory Factory);
// Has Folder and File fill Field through the system's choosers; a folder is
// given with its final separator.
void ConnectVolumeChoosers(QWidget* Dialog, QLineEdit* Field, QAbstractButton* Folder, QAbstractButton* File);

// Records every prompt and answers from Answers (cancel when the script
// runs out). Installs itself for its lifetime.
class TVolumePromptRecorder : public TVolumePromptService {
public:
    TVolumePromptRecorder();
    ~TVolumePromptRecorder() override;
    TVolumePromptRecorder(const TVolumePromptRecorder&) = delete;
    TVolumePromptRecorder& operator=(const TVolumePromptRecorder&) = delete;

    std::optional<std::string> Ask(const std::string& Caption, const std::string& Text,
                                   const std::string& Start) override;

    std::vector<std::string> Texts;  // the prompts' texts, in order
    std::deque<std::optional<std::string>> Answers;

private:
    TVolumePromptService* previous_;
};
