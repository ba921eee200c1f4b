#include "app/Install.h"

#include <QHBoxLayout>

#include "app/DialogFrame.h"

Tfrm_Install* frm_Install = nullptr;

Tfrm_Install::Tfrm_Install(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frm_Install"));
    const auto frame = DialogFrame::Build(this, "Installing");
    Panel1 = frame.Panel;
    Image1 = frame.Image;
    resize(480, 260);

    Label2 = DialogFrame::Label(Panel1, "Label2", "EXTRACTING", "caption");
    lbl_FileName = DialogFrame::Label(Panel1, "lbl_FileName", "");
    Gauge = new QProgressBar(Panel1);
    Gauge->setObjectName(QStringLiteral("Gauge"));
    Gauge->setRange(0, 100);
    Gauge->setValue(0);
    Gauge->setAccessibleName(QStringLiteral("Progress"));
    btn_Extract = DialogFrame::Button(Panel1, "btn_Extract", "Extract", ":/glyphs/install.svg", mrNone);
    btn_Cancel = DialogFrame::Button(Panel1, "btn_Cancel", "Cancel", ":/glyphs/cancel.svg", mrNone);

    frame.Body->addWidget(Label2);
    frame.Body->addWidget(lbl_FileName);
    frame.Body->addWidget(Gauge);
    frame.Body->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btn_Extract);
    buttons->addWidget(btn_Cancel);
    frame.Body->addLayout(buttons);
}

void Tfrm_Install::SetArchiveName(const std::string& FileName) { archiveName_ = FileName; }

void Tfrm_Install::SetTargetDir(const std::string& Dir) { targetDir_ = Dir; }
