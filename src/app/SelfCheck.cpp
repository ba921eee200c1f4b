#include "app/SelfCheck.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <cstdio>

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
    QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
    return true;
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
        if (clock_.elapsed() > 60000) return Finish(QStringLiteral("gave up after a minute"));
        if (state_ == TState::WaitMain) {
            QWidget* main = ShownWindow("frm_Main");
            if (!main) return;
            if (shownAt_ < 0) {
                shownAt_ = clock_.elapsed();
                Say(QStringLiteral("main window shown, %1x%2, \"%3\"")
                        .arg(main->width())
                        .arg(main->height())
                        .arg(main->windowTitle()));
            }
            // The picture once the scrolling line has come in.
            if (shot_.endsWith(QLatin1String(".png"))) {
                if (clock_.elapsed() - shownAt_ < kPictureAfterMs) return;
                Say(QStringLiteral("picture %1 %2").arg(shot_, main->grab().save(shot_) ? "saved" : "not saved"));
            }
            if (!Press(main, "btn_Install")) return Finish(QStringLiteral("no install button"));
            state_ = TState::WaitInstall;
        } else if (state_ == TState::WaitInstall) {
            QWidget* install = ShownWindow("frm_Install");
            if (!install) return;
            Say(QStringLiteral("extraction window shown"));
            if (!Press(install, "btn_Extract")) return Finish(QStringLiteral("no extract button"));
            state_ = TState::Extracting;
            extractStart_ = clock_.elapsed();
        } else if (QWidget* install = ShownWindow("frm_Install")) {
            if (clock_.elapsed() - extractStart_ < 30000) return;
            Say(QStringLiteral("extraction window still open after 30 s"));
            if (auto* dialog = qobject_cast<QDialog*>(install)) dialog->reject();
            Finish(QStringLiteral("extraction did not finish"));
        } else {
            Finish(QStringLiteral("extraction window closed"));
        }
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
    static constexpr qint64 kPictureAfterMs = 2500;
    TState state_ = TState::WaitMain;
};

}  // namespace

void ScheduleSelfCheck() {
    if (!qEnvironmentVariableIsSet("SETUP_SELF_CHECK")) return;
    Say(QStringLiteral("started"));
    new TSelfCheck(qEnvironmentVariable("SETUP_SELF_CHECK"));
}
