/*
 * Turns a request for a box into a modal QMessageBox and its button into an mr code. The free
 * functions ask MessageBoxes() for the service, which is the one held in a global pointer or, when
 * that is null, the built-in Qt one. The pointer does not own its target, so an installed service
 * must outlive its time in use. A recorder saves the previous service and puts it back, so nested
 * recorders must end in reverse order of creation.
 */
#include "controls/MessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <memory>

#include "controls/Look.h"

namespace {

// The box in the look of the installer's windows: their panel, text and
// buttons, the focus in the focus colour.
QString BoxStyle() {
    const auto hex = [](const QColor& c) { return c.name(); };
    // The arg() call fills %1 to %9 by position, and %6 serves two rules, so the placeholders and
    // the list of colours must change together.
    return QStringLiteral(
               "QMessageBox { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:1 %2);"
               "  border: 1px solid %3; }"
               "QMessageBox QLabel { color: %4; font-size: 10.5pt; }"
               "QMessageBox QPushButton { color: %5; background: rgba(255,255,255,0.06); min-width: 84px;"
               "  min-height: 30px; border: 1px solid rgba(255,255,255,0.16); border-radius: 7px; padding: 2px 14px; }"
               "QMessageBox QPushButton:hover { border-color: %6; color: %7; }"
               "QMessageBox QPushButton:default { background: %8; border-color: %6; }"
               "QMessageBox QPushButton:focus { border: 2px dotted %9; }")
        .arg(hex(Look::kPanelTop), hex(Look::kPanelBottom), hex(Look::kLight), hex(Look::kNoteText),
             hex(Look::kButtonText), hex(Look::kAccent), hex(Look::kBrightText), hex(Look::kAccentFillLow),
             hex(Look::kFocus));
}

// Moves the box off the window it speaks for, so that what the window shows
// (a run's figures) stays in sight: below it where the screen has room, else
// above, else beside it; where none has room the box stays centred.
void PlaceClearOf(QWidget* Box, const QWidget* Window) {
    if (!Window || !Window->isVisible()) return;
    const QRect window = Window->frameGeometry();
    const QScreen* screen = Window->screen();
    if (!screen) return;
    const QRect room = screen->availableGeometry();
    // The size is known only once the box has been laid out, which is why the caller delays this
    // call.
    const QSize size = Box->frameGeometry().size();
    const int gap = 8;
    const int centreX = window.center().x() - size.width() / 2;
    const int centreY = window.center().y() - size.height() / 2;
    // Tried in order of preference. With a window at (100,100) of 800x600 and a box of 300x200,
    // centreX is 499 - 150 = 349 and the box below starts at y 699 + 8 = 707. On a screen 768 high
    // that ends at 906 and fails, above starts at -108 and fails, so it goes to the right at x 907
    // if the screen is wide enough.
    const QPoint tries[] = {{centreX, window.bottom() + gap},
                            {centreX, window.top() - gap - size.height()},
                            {window.right() + gap, centreY},
                            {window.left() - gap - size.width(), centreY}};
    for (const QPoint& at : tries) {
        const QRect placed(at, size);
        if (room.contains(placed)) {
            Box->move(at);
            return;
        }
    }
}

class TQtMessageBoxes : public TMessageBoxService {
public:
    int Show(TMessageBoxKind Kind, const std::string& Caption, const std::string& Text) override {
        const std::unique_ptr<QMessageBox> box(NewMessageBox(Kind, Caption, Text, QApplication::activeWindow()));
        const int answer = box->exec();
        if (Kind != TMessageBoxKind::WarningYesNo) return mrOk;
        // Anything but Yes counts as No, so dismissing the box never confirms.
        return answer == QMessageBox::Yes ? mrYes : mrNo;
    }
};

TQtMessageBoxes g_qtBoxes;
TMessageBoxService* g_service = nullptr;

}  // namespace

QMessageBox* NewMessageBox(TMessageBoxKind Kind, const std::string& Caption, const std::string& Text,
                           QWidget* Parent) {
    const bool question = Kind == TMessageBoxKind::WarningYesNo;
    const QMessageBox::Icon icon = question                         ? QMessageBox::Warning
                                   : Kind == TMessageBoxKind::Error ? QMessageBox::Critical
                                                                    : QMessageBox::Information;
    auto* box = new QMessageBox(icon, QString::fromStdString(Caption), QString::fromStdString(Text),
                                question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, Parent);
    // Texts carry names from the archive: never read as markup, which
    // could pull in pictures or fake lines.
    box->setTextFormat(Qt::PlainText);
    box->setStyleSheet(BoxStyle());
    // Enter pressed without thought declines.
    if (question) box->setDefaultButton(QMessageBox::No);
    // Every button with its mnemonic (Yes and No have theirs).
    if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->setText(QStringLiteral("&OK"));
    // The timer fires later, when the parent may be gone; the guarded pointer is then null and the
    // box stays where Qt put it.
    const QPointer<QWidget> window = Parent;
    // Runs on the first turn of the event loop, which exec() starts after showing the box. With
    // box as the context, the call is dropped if the box is deleted first.
    QTimer::singleShot(0, box, [box, window] { PlaceClearOf(box, window); });
    return box;
}

TMessageBoxService& MessageBoxes() { return g_service ? *g_service : g_qtBoxes; }

TMessageBoxService* SetMessageBoxService(TMessageBoxService* Service) {
    TMessageBoxService* previous = g_service;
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
    if (OnShow) OnShow(Shown.back());
    // Only Yes/No boxes use up an answer: with Answers {mrYes}, an error and two questions return
    // mrOk, mrYes and mrNo.
    if (Kind != TMessageBoxKind::WarningYesNo) return mrOk;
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
