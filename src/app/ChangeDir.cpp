#include "app/ChangeDir.h"

#include <QHBoxLayout>

#include "app/DialogFrame.h"
#include "app/NewDir.h"
#include "platform/FileSystem.h"

Tfrm_ChangeDir* frm_ChangeDir = nullptr;

Tfrm_ChangeDir::Tfrm_ChangeDir(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frm_ChangeDir"));
    const auto frame = DialogFrame::Build(this, "Destination folder");
    Panel1 = frame.Panel;
    Image1 = frame.Image;
    resize(520, 460);

    DriveComboBox1 = new QComboBox(Panel1);
    DriveComboBox1->setObjectName(QStringLiteral("DriveComboBox1"));
    DriveComboBox1->setAccessibleName(QStringLiteral("Drive"));
    DirectoryListBox = new QListWidget(Panel1);
    DirectoryListBox->setObjectName(QStringLiteral("DirectoryListBox"));
    DirectoryListBox->setAccessibleName(QStringLiteral("Folders"));
    Label1 = DialogFrame::Label(Panel1, "Label1", "FREE SPACE", "caption");
    Label2 = DialogFrame::Label(Panel1, "Label2", "SPACE REQUIRED", "caption");
    m_FreeSpace = DialogFrame::Label(Panel1, "m_FreeSpace", "");
    m_SpaceRequired = DialogFrame::Label(Panel1, "m_SpaceRequired", "");
    btn_NewDir = DialogFrame::Button(Panel1, "btn_NewDir", "New folder", ":/glyphs/newfolder.svg", mrNone);
    btn_Ok = DialogFrame::Button(Panel1, "btn_Ok", "OK", ":/glyphs/ok.svg", mrOk);
    rsFlyOverButton3 = DialogFrame::Button(Panel1, "rsFlyOverButton3", "Cancel", ":/glyphs/cancel.svg", mrCancel);

    frame.Body->addWidget(DriveComboBox1);
    frame.Body->addWidget(DirectoryListBox, 1);
    auto* space = new QHBoxLayout;
    space->addWidget(Label1);
    space->addWidget(m_FreeSpace);
    space->addStretch();
    space->addWidget(Label2);
    space->addWidget(m_SpaceRequired);
    frame.Body->addLayout(space);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btn_NewDir);
    buttons->addStretch();
    buttons->addWidget(btn_Ok);
    buttons->addWidget(rsFlyOverButton3);
    frame.Body->addLayout(buttons);

    btn_NewDir->OnClick = [this] { btn_NewDirClick(); };
    connect(DriveComboBox1, &QComboBox::currentIndexChanged, this, [this] { DriveComboBox1Change(); });

    openDir_ = FileSystem::CurrentDir();
    FormCreate();
}

void Tfrm_ChangeDir::FormCreate() { ShowDiskSpace(); }

void Tfrm_ChangeDir::DriveComboBox1Change() { ShowDiskSpace(); }

void Tfrm_ChangeDir::btn_NewDirClick() { frm_NewDir->exec(); }

void Tfrm_ChangeDir::SetStartDir(const std::string& Dir) {
    if (FileSystem::SetCurrentDir(Dir)) openDir_ = Dir;
    frm_NewDir->SuggestFolderName(Dir);
}

void Tfrm_ChangeDir::SetNeededSpace(std::int32_t Space) { m_nSpaceRequired = Space; }

std::string Tfrm_ChangeDir::GetChosenDir() const { return openDir_; }

void Tfrm_ChangeDir::ShowDiskSpace() {
    const auto bytes = FileSystem::FreeBytes(FileSystem::CurrentDir());
    const std::int64_t megabytes = bytes ? static_cast<std::int64_t>(*bytes / 1000000) : 0;
    m_FreeSpace->setText(QString::number(megabytes) + QStringLiteral(" MB"));
    const bool enough = megabytes != 0 && megabytes > m_nSpaceRequired;
    m_FreeSpace->setStyleSheet(enough ? QStringLiteral("color: rgb(192,192,192);")
                                      : QStringLiteral("color: rgb(255,0,0);"));
    m_SpaceRequired->setText(QString::number(m_nSpaceRequired) + QStringLiteral(" MB"));
    m_FreeSpace->repaint();
    m_SpaceRequired->repaint();
}
