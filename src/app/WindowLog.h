#pragma once
// The log of an installation made in the window: the lines an unattended
// run's --log gets, each after its local time, appended to one file in the
// user's state folder, where the person or a support thread finds it.

#include <memory>
#include <string>

class TWindowLog {
public:
    // Opens (or makes) the log; nullptr with Why set when it cannot.
    static std::unique_ptr<TWindowLog> Open(std::string& Why);
    ~TWindowLog();
    TWindowLog(const TWindowLog&) = delete;
    TWindowLog& operator=(const TWindowLog&) = delete;

    // One line, shown as a box shows text (one line, controls as pictures).
    // A line that cannot be written ends the log; nothing more is tried.
    void Line(const std::string& Text);
    // Every line of a text of several lines (a summary), each as a note.
    void Notes(const std::string& Text);
    const std::string& Path() const { return path_; }

    // $XDG_STATE_HOME/vexn-installer (~/.local/state/vexn-installer when it
    // is unset); on Windows %LOCALAPPDATA%\vexn-installer.
    static std::string Folder();

private:
    TWindowLog(int Descriptor, std::string Path) : fd_(Descriptor), path_(std::move(Path)) {}
    int fd_;
    std::string path_;
};
