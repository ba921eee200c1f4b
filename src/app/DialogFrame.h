#pragma once
// The frame every dialog of the installer shares: a panel with a picture
// strip at the top, a caption on it, and the look of the main window.

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include "controls/FlyOverButton.h"
#include "controls/Image.h"

namespace DialogFrame {
struct Parts {
    QFrame* Panel;
    TImage* Image;
    QVBoxLayout* Body;  // below the picture strip
};
Parts Build(QDialog* Dialog, const char* Caption);
TrsFlyOverButton* Button(QWidget* Parent, const char* Name, const char* Caption, const char* Glyph, int Result);
QLabel* Label(QWidget* Parent, const char* Name, const char* Text, const char* Role = nullptr);
}  // namespace DialogFrame
