#include "controls/MessageBox.h"

#include <QApplication>
#include <QMessageBox>

namespace {

class TQtMessageBoxes : public TMessageBoxService {
public:
    int Show(TMessageBoxKind Kind, const std::string& Caption, const std::string& Text) override {
        const bool error = Kind == TMessageBoxKind::Error;
        QMessageBox box(error ? QMessageBox::Critical : QMessageBox::Warning, QString::fromStdString(Caption),
                        QString::fromStdString(Text), error ? QMessageBox::Ok : QMessageBox::Yes | QMessageBox::No,
                        QApplication::activeWindow());
        // Texts carry names from the archive: never read as markup, which
        // could pull in pictures or fake lines.
        box.setTextFormat(Qt::PlainText);
        if (!error) box.setDefaultButton(QMessageBox::No);
        const int answer = box.exec();
        if (error) return mrOk;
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
