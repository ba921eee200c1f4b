/*
 * Builds the closing dialog and ties its clip to the window's visibility: showing it queues the
 * start for the next pass of the event loop, and hiding it stops playback, so each new showing
 * starts the clip again.
 */
#include "app/About.h"

#include <QTimer>

#include "controls/DialogFrame.h"
#include "controls/Look.h"

Tfrm_About* frm_About = nullptr;

Tfrm_About::Tfrm_About(QWidget* parent) : QDialog(parent) {
    // Panel1 gets its value here, so this call must come before the parts below, which take it as
    // their parent.
    QVBoxLayout* body = DialogFrame::Build(this, "frm_About", "Thank you", {480, 400}, Panel1, Image1);

    AniLogo = DialogFrame::Part<TAnimate>(Panel1, "AniLogo", "Closing animation");
    // Room for a clip of the usual 320x120 even on a small screen; more where there is more.
    AniLogo->setMinimumSize(320, 120);
    Label1 = DialogFrame::Label(Panel1, "Label1", "Thanks for installing.");
    Label2 = DialogFrame::Label(Panel1, "Label2", "VeXN installer");
    Label3 = DialogFrame::Label(Panel1, "Label3", "Have fun!");
    Look::Figure(Label1);
    Label2->setProperty("role", QStringLiteral("caption"));
    btn_Exit = DialogFrame::Button(Panel1, "btn_Exit", "&Close", ":/glyphs/exit.svg", mrOk,
                                   "Closes the window and leaves the installer");
    // Stretch 1 against the labels' 0 gives spare height to the clip.
    body->addWidget(AniLogo, 1, Qt::AlignHCenter);
    for (QLabel* l : {Label1, Label2, Label3}) body->addWidget(l, 0, Qt::AlignHCenter);
    DialogFrame::ButtonRow(body, {}, {btn_Exit});
}

void Tfrm_About::FormActivate() { AniLogo->SetActive(true); }

void Tfrm_About::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    btn_Exit->setFocus();
    // Activation comes once the window is on the screen.
    QTimer::singleShot(0, this, [this] {
        // The window may be hidden again before the timer fires; without this test the clip would
        // start after hideEvent had already stopped it.
        if (isVisible()) FormActivate();
    });
}

void Tfrm_About::hideEvent(QHideEvent* event) {
    AniLogo->SetActive(false);
    QDialog::hideEvent(event);
}
