#pragma once
// The frame every dialog of the installer shares, and the parts windows are
// built from: a panel with a picture strip at the top, a caption on it, the
// look of the main window; buttons, labels and the row of buttons at the
// foot, so that a window's constructor reads as its layout.

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSize>
#include <QVBoxLayout>
#include <initializer_list>
#include <string>

#include "controls/FlyOverButton.h"
#include "controls/Image.h"

namespace DialogFrame {
struct Parts {
    QFrame* Panel;
    TImage* Image;
    QVBoxLayout* Body;  // below the picture strip
};
// Names the dialog, gives it the frame and its first size.
Parts Build(QDialog* Dialog, const char* Name, const char* Caption, QSize Size);
// The same for a window that keeps its panel and picture as members; the
// body below the picture strip.
QVBoxLayout* Build(QDialog* Dialog, const char* Name, const char* Caption, QSize Size, QFrame*& Panel, TImage*& Image);
// Gives a dialog built above another caption, on its strip and as its title.
void SetCaption(QDialog* Dialog, const QString& Caption);
// A button saying Caption, also to screen readers, with what it does in
// Description; a Result other than mrNone closes its modal window. An & in
// Caption marks the letter of its mnemonic.
TrsFlyOverButton* Button(QWidget* Parent, const char* Name, const char* Caption, const char* Glyph, int Result,
                         const char* Description = nullptr);
// A part of a window, named, and named for screen readers.
template <typename T>
T* Part(QWidget* Parent, const char* Name, const char* AccessibleName) {
    auto* part = new T(Parent);
    part->setObjectName(QString::fromLatin1(Name));
    part->setAccessibleName(QString::fromUtf8(AccessibleName));
    return part;
}
// A label of plain text (never read as markup); Role picks its look in the
// window's style sheet ("caption", "value", "note": wrapped, "path": a value no typing changes).
QLabel* Label(QWidget* Parent, const char* Name, const char* Text, const char* Role = nullptr);
// The row of buttons at the foot of Body: Leading at the left, Trailing at
// the right.
QHBoxLayout* ButtonRow(QVBoxLayout* Body, std::initializer_list<QWidget*> Leading,
                       std::initializer_list<QWidget*> Trailing);
// A prompt in the frame: its text, one field, and OK and Cancel at the right
// of a row that may start with more buttons (Buttons, on Panel).
struct PromptParts {
    QDialog* Dialog;
    QFrame* Panel;
    QLineEdit* Field;
    QHBoxLayout* Buttons;
};
PromptParts Prompt(const char* Name, const std::string& Caption, const std::string& Text, const char* FieldName,
                   const char* FieldRole, const char* CancelDescription, QSize Size, QWidget* Parent);
// The order in which Tab moves through Widgets.
void TabOrder(std::initializer_list<QWidget*> Widgets);
}  // namespace DialogFrame
