#include "app/NewDir.h"

#include <QHBoxLayout>

#include "app/DialogFrame.h"
#include "archive/PathNames.h"

Tfrm_NewDir* frm_NewDir = nullptr;

Tfrm_NewDir::Tfrm_NewDir(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frm_NewDir"));
    const auto frame = DialogFrame::Build(this, "New folder");
    Panel1 = frame.Panel;
    Image1 = frame.Image;
    resize(440, 230);

    ed_NewDir = new QLineEdit(Panel1);
    ed_NewDir->setObjectName(QStringLiteral("ed_NewDir"));
    ed_NewDir->setAccessibleName(QStringLiteral("Folder name"));
    ed_NewDir->setMinimumHeight(30);
    btn_Cancel = DialogFrame::Button(Panel1, "btn_Cancel", "Cancel", ":/glyphs/cancel.svg", mrCancel);
    btn_Cancel->setAccessibleDescription(QStringLiteral("Creates no folder"));
    btn_Ok = DialogFrame::Button(Panel1, "btn_Ok", "OK", ":/glyphs/ok.svg", mrOk);
    btn_Ok->Accent = true;
    btn_Ok->setAccessibleDescription(QStringLiteral("Creates the folder"));
    auto* caption = DialogFrame::Label(Panel1, "NameCaption", "NAME OF THE NEW FOLDER", "caption");
    caption->setBuddy(ed_NewDir);
    frame.Body->addWidget(caption);
    frame.Body->addWidget(ed_NewDir);
    frame.Body->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btn_Ok);
    buttons->addWidget(btn_Cancel);
    frame.Body->addLayout(buttons);
    setTabOrder(ed_NewDir, btn_Ok);
    setTabOrder(btn_Ok, btn_Cancel);

    // Enter in the field confirms, as the OK button would.
    connect(ed_NewDir, &QLineEdit::returnPressed, btn_Ok, [this] { btn_Ok->click(); });
}

std::string Tfrm_NewDir::GetFolderName() const {
    const QString text = ed_NewDir->text();
    return text == suggestedShown_ ? suggested_ : text.toStdString();
}

void Tfrm_NewDir::SuggestFolderName(const std::string& Path) {
    suggested_ = FileNamePart(Path);
    suggestedShown_ = QString::fromStdString(suggested_);
    ed_NewDir->setText(suggestedShown_);
}

void Tfrm_NewDir::showEvent(QShowEvent* event) {
    ed_NewDir->setFocus();
    ed_NewDir->selectAll();
    QDialog::showEvent(event);
}
