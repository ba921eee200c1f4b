#pragma once
// Tfrm_About: the closing window.

#include <QDialog>
#include <QFrame>
#include <QLabel>

#include "controls/FlyOverButton.h"
#include "controls/Image.h"

class Tfrm_About : public QDialog {
    Q_OBJECT
public:
    explicit Tfrm_About(QWidget* parent = nullptr);

    QFrame* Panel1;
    TImage* Image1;
    TrsFlyOverButton* btn_Exit;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    TImage* AniLogo;  // where the clip plays

    void FormActivate();
};

extern Tfrm_About* frm_About;
