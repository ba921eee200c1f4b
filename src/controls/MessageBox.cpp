#include "controls/MessageBox.h"

#include <QApplication>
#include <QMessageBox>

namespace {

class TQtMessageBoxes : public TMessageBoxService {
public:
    int Show(TMessageBoxKind Kind, const std::string& Caption, const std::string& Text) override {
        QWidget* parent = QApplication::activeWindow();
        const QString caption = QString::fromStdString(Caption);
        const QString text = QString::fromStdString(Text);
        if (Kind == TMessageBoxKind::Error) {
            QMessageBox::critical(parent, caption, text, QMessageBox::Ok);
            return mrOk;
        }
        const auto answer =
            QMessageBox::warning(parent, caption, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        return answer == QMessageBox::Yes ? mrYes : mrNo;
    }
};

TQtMessageBoxes g_qtBoxes;
TMessageBoxService* g_service = nullptr;

}  // namespace

TMessageBoxService& MessageBoxes() { return g_service ? *g_service : g_qtBoxes; }

TMessageBoxService* SetMessageBoxService(TMessageBoxService* Service) {
    TMessageBoxService* previous = g_service;
    g_service = Service;
    return previous;
}

void ShowError(const std::string& Text) { MessageBoxes().Show(TMessageBoxKind::Error, "Error", Text); }

int AskYesNo(const std::string& Text) { return MessageBoxes().Show(TMessageBoxKind::WarningYesNo, "Warning", Text); }

TMessageBoxRecorder::TMessageBoxRecorder() : previous_(SetMessageBoxService(this)) {}

TMessageBoxRecorder::~TMessageBoxRecorder() { SetMessageBoxService(previous_); }

int TMessageBoxRecorder::Show(TMessageBoxKind Kind, const std::string& Caption, const std::string& Text) {
    Shown.push_back({Kind, Caption, Text});
    if (OnShow) OnShow(Shown.back());
    if (Kind == TMessageBoxKind::Error) return mrOk;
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
