#pragma once
// The password prompt: a modal box with a masked field, OK and Cancel. Every
// prompt goes through one service, which a test replaces with a recorder
// that answers from a script.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

class TPasswordPromptService {
public:
    virtual ~TPasswordPromptService() = default;
    // The password typed, or nothing when the user cancelled.
    virtual std::optional<std::string> Ask(const std::string& Caption, const std::string& Text) = 0;
};

// Asks with the service in use.
std::optional<std::string> AskPassword(const std::string& Caption, const std::string& Text);

// The service in use (a Qt dialog unless a test installed another).
TPasswordPromptService& PasswordPrompts();
// Installs a service (nullptr restores the dialog); returns the previous one.
TPasswordPromptService* SetPasswordPromptService(TPasswordPromptService* Service);

// The Qt dialog behind the default service: a QDialog whose masked field is
// a QLineEdit named "Password"; accepted means OK.
QWidget* CreatePasswordDialog(const std::string& Caption, const std::string& Text, QWidget* Parent = nullptr);
// Lets the program build the dialog in its own look (an empty function
// restores the plain one).
using TPasswordDialogFactory =
    std::function<QWidget*(const std::string& Caption, const std::string& Text, QWidget* Parent)>;
void SetPasswordDialogFactory(TPasswordDialogFactory Factory);

// Records every prompt and answers from Answers (cancel when the script
// runs out). Installs itself for its lifetime.
class TPasswordPromptRecorder : public TPasswordPromptService {
public:
    TPasswordPromptRecorder();
    ~TPasswordPromptRecorder() override;
    TPasswordPromptRecorder(const TPasswordPromptRecorder&) = delete;
    TPasswordPromptRecorder& operator=(const TPasswordPromptRecorder&) = delete;

    std::optional<std::string> Ask(const std::string& Caption, const std::string& Text) override;

    std::vector<std::string> Texts;  // the prompts' texts, in order
    std::deque<std::optional<std::string>> Answers;

private:
    TPasswordPromptService* previous_;
};
