#include "app/About.h"

#include <QHBoxLayout>

#include "app/DialogFrame.h"

Tfrm_About* frm_About = nullptr;

Tfrm_About::Tfrm_About(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frm_About"));
    const auto frame = DialogFrame::Build(this, "Thank you");
    Panel1 = frame.Panel;
    Image1 = frame.Image;
    resize(440, 340);

    AniLogo = new TImage(Panel1);
    AniLogo->setObjectName(QStringLiteral("AniLogo"));
    AniLogo->setFixedSize(320, 120);
    Label1 = DialogFrame::Label(Panel1, "Label1", "Thanks for installing.");
    Label2 = DialogFrame::Label(Panel1, "Label2", "VeXN installer");
    Label3 = DialogFrame::Label(Panel1, "Label3", "Have fun!");
    btn_Exit = DialogFrame::Button(Panel1, "btn_Exit", "Close", ":/glyphs/exit.svg", mrOk);
    frame.Body->addWidget(AniLogo, 0, Qt::AlignHCenter);
    for (QLabel* l : {Label1, Label2, Label3}) frame.Body->addWidget(l, 0, Qt::AlignHCenter);
    frame.Body->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btn_Exit);
    frame.Body->addLayout(buttons);
}

void Tfrm_About::FormActivate() {}
