#include "app/SelfCheck.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <set>
#include <utility>
#include <vector>

#include "app/ShownCharacters.h"

#include "controls/Application.h"
#include "controls/MessageBox.h"

namespace {

void Say(const QString& Text) {
    // UTF-8 on every system, as the box texts are.
    std::fprintf(stderr, "self-check: %s\n", Text.toUtf8().constData());
    std::fflush(stderr);
}

// Windows are found by name so that this knows nothing of their classes.
QWidget* ShownWindow(const char* Name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(Name) && w->isVisible()) return w;
    return nullptr;
}

// Pressed from the event loop: a press may open a modal window, which must
// not run inside the polling timer.
bool Press(QWidget* Window, const char* Button) {
    auto* button = Window->findChild<QAbstractButton*>(QLatin1String(Button));
    if (!button || !button->isEnabled()) return false;
    // Said when the click arrives, so that a press that never arrived reads
    // apart from a run that stands still.
    auto* said = new QObject(button);
    QObject::connect(button, &QAbstractButton::clicked, said, [said, Button] {
        Say(QStringLiteral("%1 clicked").arg(QLatin1String(Button)));
        said->deleteLater();
    });
    QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
    return true;
}

bool Enabled(QWidget* Window, const char* Button) {
    auto* button = Window->findChild<QAbstractButton*>(QLatin1String(Button));
    return button && button->isEnabled();
}

// What is on the screen, for a check that gives up: every shown window with
// its title and the texts of its labels, so that the log says what it waited on.
void SayWhatIsShown() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible()) continue;
        Say(QStringLiteral("shown: %1 \"%2\" (%3)")
                .arg(w->objectName(), w->windowTitle(), QString::fromLatin1(w->metaObject()->className())));
        for (QLabel* label : w->findChildren<QLabel*>())
            if (label->isVisible() && !label->text().isEmpty())
                Say(QStringLiteral("  %1: \"%2\"").arg(label->objectName(), label->text()));
        for (QAbstractButton* button : w->findChildren<QAbstractButton*>())
            if (button->isVisible())
                Say(QStringLiteral("  %1 %2").arg(button->objectName(), button->isEnabled() ? "enabled" : "disabled"));
    }
}

// The texts of a window with the font each is drawn in: its labels, its
// buttons, and what other controls show (the scrolling line gives its text
// as its description).
std::vector<std::pair<QFont, QString>> ShownTexts(QWidget* Window) {
    std::vector<std::pair<QFont, QString>> texts = {{Window->font(), Window->windowTitle()}};
    for (QWidget* w : Window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(Window)) continue;
        if (auto* label = qobject_cast<QLabel*>(w))
            texts.emplace_back(label->font(), label->text());
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            texts.emplace_back(button->font(), button->text());
        else if (!w->accessibleDescription().isEmpty())
            texts.emplace_back(w->font(), w->accessibleDescription());
    }
    return texts;
}

// Whether every letter of Texts comes out as a glyph, Qt's fallback fonts
// included; a letter no font has is an empty box. Said with the family the
// window's font resolved to and the letters that are not drawn.
void SayTextDrawn(const char* What, const QFont& Font, const std::vector<std::pair<QFont, QString>>& Texts) {
    std::set<char32_t> missing;
    for (const auto& [font, text] : Texts)
        for (const char32_t c : shown_characters::NotDrawnWith(font, text)) missing.insert(c);
    const QString family = QFontInfo(Font).family();
    if (missing.empty()) {
        Say(QStringLiteral("text drawn in the %1 (font %2)").arg(QLatin1String(What), family));
        return;
    }
    Say(QStringLiteral("text NOT drawn in the %1 (font %2): %3")
            .arg(QLatin1String(What), family, shown_characters::Listed({missing.begin(), missing.end()})));
}

// The fonts the windows draw with: the main window's with its texts, and the
// text viewer's (its text comes later, so two words of its own).
void SayWhetherTextIsDrawn(QWidget* Main) {
    SayTextDrawn("main window", Main->font(), ShownTexts(Main));
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("frm_FileView"))
            if (auto* memo = w->findChild<QWidget*>(QStringLiteral("Memo")))
                SayTextDrawn("text viewer", memo->font(), {{memo->font(), QStringLiteral("Install Extract")}});
}

class TSelfCheck : public QObject {
public:
    explicit TSelfCheck(const QString& Shot) : QObject(qApp), shot_(Shot) {
        boxes_.OnShow = [](const TMessageBoxRecorder::Box& Box) {
            Say(QStringLiteral("message box \"%1\"").arg(QString::fromStdString(Box.Text)));
        };
        clock_.start();
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] { Step(); });
        timer->start(200);
    }

private:
    enum class TState { WaitMain, WaitInstall, Extracting, Done };

    void Step() {
        if (state_ == TState::Done) return;
        if (clock_.elapsed() > kWholeLimitMs) {
            SayWhatIsShown();
            return Finish(QStringLiteral("gave up after %1 s").arg(kWholeLimitMs / 1000));
        }
        switch (state_) {
            case TState::WaitMain:
                return WaitMain();
            case TState::WaitInstall:
                return WaitInstall();
            case TState::Extracting:
                return Extracting();
            case TState::Done:
                return;
        }
    }

    void WaitMain() {
        QWidget* main = ShownWindow("frm_Main");
        if (!main) return;
        if (shownAt_ < 0) {
            shownAt_ = clock_.elapsed();
            Say(QStringLiteral("main window shown, %1x%2, \"%3\"")
                    .arg(main->width())
                    .arg(main->height())
                    .arg(main->windowTitle()));
            SayWhetherTextIsDrawn(main);
        }
        // The picture once the scrolling line has come in.
        if (shot_.endsWith(QLatin1String(".png"))) {
            if (clock_.elapsed() - shownAt_ < kPictureAfterMs) return;
            Say(QStringLiteral("picture %1 %2").arg(shot_, main->grab().save(shot_) ? "saved" : "not saved"));
        }
        if (!Press(main, "btn_Install")) return Finish(QStringLiteral("no install button"));
        state_ = TState::WaitInstall;
    }

    // Pressed once the window is the modal one and has settled, as a person
    // would: a click that arrives while the window is still being shown may
    // run inside the show.
    void WaitInstall() {
        QWidget* install = ShownWindow("frm_Install");
        if (!install) return;
        if (installShownAt_ < 0) {
            installShownAt_ = clock_.elapsed();
            Say(QStringLiteral("extraction window shown"));
        }
        if (QApplication::activeModalWidget() != install || clock_.elapsed() - installShownAt_ < kSettleMs) return;
        if (!Press(install, "btn_Extract")) return Finish(QStringLiteral("no extract button"));
        state_ = TState::Extracting;
        extractStart_ = clock_.elapsed();
        nextReport_ = kReportEveryMs;
    }

    void Extracting() {
        QWidget* install = ShownWindow("frm_Install");
        if (!install)
            return Finish(QStringLiteral("extraction window closed after %1 ms").arg(clock_.elapsed() - extractStart_));
        const qint64 running = clock_.elapsed() - extractStart_;
        // Now and then where the run is, so that a slow run reads apart from
        // one that stands still.
        if (running >= nextReport_) {
            nextReport_ += kReportEveryMs;
            auto* files = install->findChild<QLabel*>(QStringLiteral("lbl_Files"));
            Say(QStringLiteral("extracting for %1 s, Extract %2: %3")
                    .arg(running / 1000)
                    .arg(Enabled(install, "btn_Extract") ? "enabled" : "disabled")
                    .arg(files && files->isVisible() ? files->text() : QStringLiteral("no figures yet")));
        }
        if (running < kExtractionLimitMs) return;
        Say(QStringLiteral("extraction window still open after %1 s").arg(kExtractionLimitMs / 1000));
        SayWhatIsShown();
        if (auto* dialog = qobject_cast<QDialog*>(install)) dialog->reject();
        Finish(QStringLiteral("extraction did not finish"));
    }

    void Finish(const QString& Why) {
        Say(Why);
        state_ = TState::Done;
        Application().Terminate();
    }

    QString shot_;
    TMessageBoxRecorder boxes_;
    QElapsedTimer clock_;
    qint64 extractStart_ = 0;
    qint64 shownAt_ = -1;
    qint64 installShownAt_ = -1;
    qint64 nextReport_ = 0;
    static constexpr qint64 kPictureAfterMs = 2500;
    static constexpr qint64 kSettleMs = 1000;
    // Limits for a check that stands still, far above what a run takes on a
    // loaded machine under Wine (seconds), so that only a hang reaches them.
    static constexpr qint64 kExtractionLimitMs = 120000;
    static constexpr qint64 kWholeLimitMs = 200000;
    static constexpr qint64 kReportEveryMs = 5000;
    TState state_ = TState::WaitMain;
};

}  // namespace

void ScheduleSelfCheck() {
    if (!qEnvironmentVariableIsSet("SETUP_SELF_CHECK")) return;
    Say(QStringLiteral("started"));
    new TSelfCheck(qEnvironmentVariable("SETUP_SELF_CHECK"));
}

int EndSelfCheck(int Status) {
    if (qEnvironmentVariableIsSet("SETUP_SELF_CHECK")) Say(QStringLiteral("ending with status %1").arg(Status));
    return Status;
}
