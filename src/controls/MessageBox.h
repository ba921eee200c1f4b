#pragma once
// The program's message boxes: the error box (error icon, one OK button), the
// information box (one OK button) and the warning box with Yes and No. Every box goes through one service, which
// a test replaces with a recorder that answers from a script.

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "controls/ModalResult.h"

class QMessageBox;
class QWidget;

enum class TMessageBoxKind { Error, Information, WarningYesNo };

class TMessageBoxService {
public:
    virtual ~TMessageBoxService() = default;
    // Shows the box modally; returns mrOk for the error and information
    // boxes, mrYes or mrNo for the warning box.
    virtual int Show(TMessageBoxKind Kind, const std::string& Caption, const std::string& Text) = 0;
};

// Shows text in the error box and waits for OK.
void ShowError(const std::string& Text);
// Shows text in the information box and waits for OK: news that is not a
// fault, such as what an abort left behind.
void ShowInformation(const std::string& Text);
// Asks in the warning box; mrYes or mrNo.
int AskYesNo(const std::string& Text);

// The box Show puts up, in the installer's look and placed off Parent (so
// that what it shows stays in sight), not yet shown.
QMessageBox* NewMessageBox(TMessageBoxKind Kind, const std::string& Caption, const std::string& Text,
                           QWidget* Parent);

// The service in use (Qt's message boxes unless a test installed another).
TMessageBoxService& MessageBoxes();
// Installs a service (nullptr restores Qt's boxes); returns the previous one.
TMessageBoxService* SetMessageBoxService(TMessageBoxService* Service);

// Records every box instead of showing it and answers from Answers (mrNo
// when the script runs out). Installs itself for its lifetime.
class TMessageBoxRecorder : public TMessageBoxService {
public:
    struct Box {
        TMessageBoxKind Kind;
        std::string Caption;
        std::string Text;
    };

    TMessageBoxRecorder();
    ~TMessageBoxRecorder() override;
    TMessageBoxRecorder(const TMessageBoxRecorder&) = delete;
    TMessageBoxRecorder& operator=(const TMessageBoxRecorder&) = delete;

    int Show(TMessageBoxKind Kind, const std::string& Caption, const std::string& Text) override;
    // The texts of the boxes shown, in order.
    std::vector<std::string> Texts() const;
    void Clear() { Shown.clear(); }

    std::vector<Box> Shown;
    std::deque<int> Answers;  // for warning boxes
    // Runs when a box is shown, before it is answered (a test may look at the
    // windows then).
    std::function<void(const Box&)> OnShow;

private:
    TMessageBoxService* previous_;
};
