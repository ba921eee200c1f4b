#pragma once
// Tfrm_FileView: shows a whole text file.

#include <QDialog>
#include <QFrame>
#include <QPlainTextEdit>
#include <string>

#include "controls/FlyOverButton.h"
#include "controls/Image.h"

class Tfrm_FileView : public QDialog {
    Q_OBJECT
public:
    explicit Tfrm_FileView(QWidget* parent = nullptr);

    QFrame* Panel1;
    TImage* Image1;
    QPlainTextEdit* Memo;
    TrsFlyOverButton* btn_Exit;

    // Replaces the text with the whole file; throws when it cannot be read.
    void LoadTextFile(const std::string& FileName);
};

extern Tfrm_FileView* frm_FileView;
