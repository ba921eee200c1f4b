#pragma once
// The look shared by the installer's windows: dark panels, light text, one
// accent colour.

class QWidget;

namespace Look {
// Colours, fonts and style of a window of the installer.
void Apply(QWidget* Window);
// The same colours for what the program shows outside its windows (message
// boxes).
void ApplyToApplication();
}  // namespace Look
