#pragma once
// What the password and volume prompts share: the plain dialog each falls
// back on when the program has not given its own, asking through a dialog,
// and the scripted answers of a test's recorder.

#include <deque>
#include <optional>
#include <string>

class QDialog;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class QWidget;

namespace prompt {

// A plain modal dialog saying Text in a label at least TextWidth wide, and a
// field for the answer. The label is in Layout already; the field and the
// buttons are the caller's to place.
struct Plain {
    QDialog* Dialog;
    QVBoxLayout* Layout;
    QLabel* Text;
    QLineEdit* Field;
};
Plain MakePlain(const char* Name, const std::string& Caption, const std::string& Text, int TextWidth,
                const char* FieldName, const char* FieldRole, QWidget* Parent);

// Shows Dialog modally and deletes it: the text of its field named
// FieldName, or nothing when it was cancelled.
std::optional<std::string> Ask(QWidget* Dialog, const char* FieldName);

// A recorder's next scripted answer; cancel once the script has run out.
std::optional<std::string> NextAnswer(std::deque<std::optional<std::string>>& Answers);

}  // namespace prompt
