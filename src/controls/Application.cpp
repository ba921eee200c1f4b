#include "controls/Application.h"

#include <QApplication>
#include <QWidget>
#include <cassert>
#include <stdexcept>

#include "controls/MessageBox.h"
#include "platform/MessagePump.h"
#include "platform/ShownText.h"

namespace {
TApplication* g_application = nullptr;
}

TApplication& Application() {
    assert(g_application && "the application object is made before any window");
    return *g_application;
}

bool HasApplication() { return g_application != nullptr; }

TApplication::TApplication(int& argc, char** argv) : qt_(std::make_unique<QApplication>(argc, argv)) {
    g_application = this;
    // Closing the main window ends the program through its own handler; the
    // dialogs being hidden must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
}

TApplication::~TApplication() {
    if (pumpInstalled_) MessagePump::SetHook(std::move(previousPump_));
    g_application = nullptr;
}

void TApplication::Initialize() {
    if (pumpInstalled_) return;
    previousPump_ = MessagePump::SetHook([this] { ProcessMessages(); });
    pumpInstalled_ = true;
}

void TApplication::SetTitle(const std::string& Value) {
    title_ = Value;
    QApplication::setApplicationDisplayName(QString::fromStdString(Value));
}

void TApplication::Terminate() {
    terminated_ = true;
    if (running_) QApplication::exit(0);
}

void TApplication::ProcessMessages() { QApplication::processEvents(QEventLoop::AllEvents); }

int TApplication::Run(QWidget* MainForm) {
    // A request made during start-up (a faulty install.ini) ends the run
    // before the main window is ever shown.
    if (terminated_) return 0;
    if (MainForm) MainForm->show();
    running_ = true;
    QApplication::exec();
    running_ = false;
    return 0;
}

void TApplication::HandleException(const std::exception& E) {
    // Error texts name files a release chose; each is one line.
    const std::string text = ShownText(E.what());
    ShowError(text.empty() ? "An unknown error occurred." : text);
}

void TApplication::HandleUnknownException() { HandleException(std::runtime_error("An unknown error occurred.")); }
