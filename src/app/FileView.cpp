#include "app/FileView.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "app/DialogFrame.h"

Tfrm_FileView* frm_FileView = nullptr;

Tfrm_FileView::Tfrm_FileView(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frm_FileView"));
    const auto frame = DialogFrame::Build(this, "Release text");
    Panel1 = frame.Panel;
    Image1 = frame.Image;
    resize(720, 560);

    Memo = new QPlainTextEdit(Panel1);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setReadOnly(true);
    Memo->setAccessibleName(QStringLiteral("Text"));
    Memo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    btn_Exit = DialogFrame::Button(Panel1, "btn_Exit", "Close", ":/glyphs/exit.svg", mrOk);
    frame.Body->addWidget(Memo, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btn_Exit);
    frame.Body->addLayout(buttons);
}

void Tfrm_FileView::LoadTextFile(const std::string& FileName) {
    std::ifstream in(FileName, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot open file " + FileName);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    Memo->setPlainText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
}
