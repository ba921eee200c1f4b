#pragma once
// The application object: title, the queued termination request, processing
// of pending messages and the default error handling. One per process, made
// by the program entry (or a test program) before any window.

#include <exception>
#include <functional>
#include <memory>
#include <string>

class QApplication;
class QWidget;

class TApplication {
public:
    // Makes the Qt application; argc and argv must outlive the object.
    TApplication(int& argc, char** argv);
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Lets the archive components' pending-message points run Qt's events.
    void Initialize();

    std::string Title() const { return title_; }
    void SetTitle(const std::string& Value);

    // Queued: a request made before the message loop runs ends the loop as
    // soon as it starts; one made while it runs ends it when the current
    // handler has returned. Message boxes and modal windows still work after
    // the request.
    void Terminate();
    bool Terminated() const { return terminated_; }
    // Forgets an earlier request, for a new run in the same process.
    void ClearTermination() { terminated_ = false; }

    // Runs the events that are waiting, then returns.
    void ProcessMessages();

    // Shows the main window and dispatches messages until termination is
    // requested (or the main window is closed). Returns the exit status.
    int Run(QWidget* MainForm);
    bool Running() const { return running_; }

    // The default error handling: the error's text in the error box.
    void HandleException(const std::exception& E);

    // Runs a handler; an exception leaving it reaches HandleException and the
    // program goes on.
    template <typename F>
    void Guard(F&& Handler) noexcept {
        try {
            Handler();
        } catch (const std::exception& e) {
            HandleException(e);
        } catch (...) {
            HandleUnknownException();
        }
    }

private:
    void HandleUnknownException();

    std::unique_ptr<QApplication> qt_;
    std::string title_;
    bool terminated_ = false;
    bool running_ = false;
    bool pumpInstalled_ = false;
    std::function<void()> previousPump_;
};

// The application object made by the program entry.
TApplication& Application();
bool HasApplication();
