/*
 * Sends the program's boxes through one replaceable service and turns Qt's answers into modal
 * results. ShowError, ShowInformation and AskYesNo call MessageBoxes(), which looks at g_service
 * at each call and falls back on the Qt boxes when it is null. A recorder puts itself in that
 * pointer and keeps the service it replaced. Nested recorders must therefore be destroyed in the
 * reverse order of their creation, or the pointer is left on the wrong one.
 */
#include "controls/MessageBox.h"

#include <QApplication>
#include <QMessageBox>

namespace {

class TQtMessageBoxes : public TMessageBoxService {
public:
    int Show(TMessageBoxKind Kind, const std::string& Caption, const std::string& Text) override {
        const bool question = Kind == TMessageBoxKind::WarningYesNo;
        const QMessageBox::Icon icon = question                         ? QMessageBox::Warning
                                       : Kind == TMessageBoxKind::Error ? QMessageBox::Critical
                                                                        : QMessageBox::Information;
        QMessageBox box(icon, QString::fromStdString(Caption), QString::fromStdString(Text),
                        question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, QApplication::activeWindow());
        // Texts carry names from the archive: never read as markup, which
        // could pull in pictures or fake lines.
        box.setTextFormat(Qt::PlainText);
        // Enter alone then answers No, so agreeing takes a deliberate choice.
        if (question) box.setDefaultButton(QMessageBox::No);
        const int answer = box.exec();
        if (!question) return mrOk;
        // Only Yes itself gives mrYes; Escape or closing the box comes back as No.
        return answer == QMessageBox::Yes ? mrYes : mrNo;
    }
};

TQtMessageBoxes g_qtBoxes;
TMessageBoxService* g_service = nullptr;

}  // namespace

TMessageBoxService& MessageBoxes() { return g_service ? *g_service : g_qtBoxes; }

TMessageBoxService* SetMessageBoxService(TMessageBoxService* Service) {
    TMessageBoxService* previous = g_service;
    // The service is not owned: it must outlive its time here, and whoever installs it puts the
    // previous one back.
    g_service = Service;
    return previous;
}

void ShowError(const std::string& Text) { MessageBoxes().Show(TMessageBoxKind::Error, "Error", Text); }

void ShowInformation(const std::string& Text) {
    MessageBoxes().Show(TMessageBoxKind::Information, "Information", Text);
}

int AskYesNo(const std::string& Text) { return MessageBoxes().Show(TMessageBoxKind::WarningYesNo, "Warning", Text); }

TMessageBoxRecorder::TMessageBoxRecorder() : previous_(SetMessageBoxService(this)) {}

TMessageBoxRecorder::~TMessageBoxRecorder() { SetMessageBoxService(previous_); }

int TMessageBoxRecorder::Show(TMessageBoxKind Kind, const std::string& Caption, const std::string& Text) {
    Shown.push_back({Kind, Caption, Text});
    // Runs after the box is recorded, so the callback finds it at the end of Shown.
    if (OnShow) OnShow(Shown.back());
    if (Kind != TMessageBoxKind::WarningYesNo) return mrOk;
    // Only questions use up the script: with Answers holding one mrYes, an error box leaves it
    // there, the first question gets mrYes and the second mrNo.
    if (Answers.empty()) return mrNo;
    const int answer = Answers.front();
    Answers.pop_front();
    return answer;
}

std::vector<std::string> TMessageBoxRecorder::Texts() const {
    std::vector<std::string> texts;
    for (const auto& box : Shown) texts.push_back(box.Text);
    return texts;
}
