#pragma once
// The progress of a run on the program's taskbar button, as installers on
// Windows show it (ITaskbarList3); nothing on Linux, whose desktops have no
// one interface for it.

class QWidget;

namespace taskbar {

// Done of Total on Window's taskbar button (Total 0: under way, no figure).
void ShowProgress(QWidget* Window, unsigned long long Done, unsigned long long Total);
// A run that failed or was stopped: the button shows it in the error colour.
void ShowError(QWidget* Window);
// The button as it was before the run.
void Clear(QWidget* Window);

}  // namespace taskbar
