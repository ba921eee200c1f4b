#include "app/About.h"

#include <QHBoxLayout>
#include <QTimer>

#include "app/DialogFrame.h"

Tfrm_About* frm_About = nullptr;

Tfrm_About::Tfrm_About(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frm_About"));
    const auto frame = DialogFrame::Build(this, "Thank you");
    Panel1 = frame.Panel;
    Image1 = frame.Image;
    resize(480, 400);

    AniLogo = new TAnimate(Panel1);
    AniLogo->setObjectName(QStringLiteral("AniLogo"));
    AniLogo->setMinimumSize(320, 180);
    AniLogo->setAccessibleName(QStringLiteral("Closing animation"));
    Label1 = DialogFrame::Label(Panel1, "Label1", "Thanks for installing.");
    Label2 = DialogFrame::Label(Panel1, "Label2", "VeXN installer");
    Label3 = DialogFrame::Label(Panel1, "Label3", "Have fun!");
    QFont big = Label1->font();
    big.setPointSizeF(13);
    big.setBold(true);
    Label1->setFont(big);
    Label2->setProperty("role", QStringLiteral("caption"));
    btn_Exit = DialogFrame::Button(Panel1, "btn_Exit", "Close", ":/glyphs/exit.svg", mrOk);
    btn_Exit->setAccessibleDescription(QStringLiteral("Closes the window and leaves the installer"));
    frame.Body->addWidget(AniLogo, 1, Qt::AlignHCenter);
    for (QLabel* l : {Label1, Label2, Label3}) frame.Body->addWidget(l, 0, Qt::AlignHCenter);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btn_Exit);
    frame.Body->addLayout(buttons);
}

void Tfrm_About::FormActivate() { AniLogo->SetActive(true); }

void Tfrm_About::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    btn_Exit->setFocus();
    // Activation comes once the window is on the screen.
    QTimer::singleShot(0, this, [this] {
        if (isVisible()) FormActivate();
    });
}

void Tfrm_About::hideEvent(QHideEvent* event) {
    AniLogo->SetActive(false);
    QDialog::hideEvent(event);
}
