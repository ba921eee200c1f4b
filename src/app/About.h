#pragma once
// Tfrm_About: the closing window, which plays the release's clip.

#include <QDialog>
#include <QFrame>
#include <QLabel>

#include "controls/Animate.h"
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
    TAnimate* AniLogo;

    // Starts the clip once the window is on the screen.
    void FormActivate();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
};

extern Tfrm_About* frm_About;
