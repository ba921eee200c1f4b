#include "app/ChangeDir.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "controls/DialogFrame.h"
#include "app/NewDir.h"
#include "core/ReleasePaths.h"
#include "archive/PathNames.h"
#include "controls/Look.h"
#include "controls/MessageBox.h"
#include "platform/FileSystem.h"
#include "platform/PathStyle.h"
#include "platform/ShownText.h"

// Set nowhere in these functions: whoever creates the dialog assigns it.
Tfrm_ChangeDir* frm_ChangeDir = nullptr;

namespace {

// A pasted path often brings a blank or a line break at its ends.
std::string Trimmed(const std::string& Text) {
    const auto first = Text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return Text.substr(first, Text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

Tfrm_ChangeDir::Tfrm_ChangeDir(QWidget* parent) : QDialog(parent) {
    QVBoxLayout* body = DialogFrame::Build(this, "frm_ChangeDir", "Destination folder", {560, 500}, Panel1, Image1);

    DriveComboBox1 = DialogFrame::Part<TDriveComboBox>(Panel1, "DriveComboBox1", "Drive");
    DriveComboBox1->setAccessibleDescription(QStringLiteral("The volume to install to"));
    DirectoryListBox = DialogFrame::Part<TDirectoryListBox>(Panel1, "DirectoryListBox", "Folders");
    DirectoryListBox->setAccessibleDescription(QStringLiteral("Open a folder to install into it"));
    DirectoryListBox->setIconSize(QSize(18, 18));
    DriveComboBox1->setIconSize(QSize(18, 18));
    DriveComboBox1->setMinimumHeight(30);
    DriveComboBox1->DirList = DirectoryListBox;
    DirectoryListBox->DriveCombo = DriveComboBox1;
    DriveComboBox1->SetDrive(DirectoryListBox->Directory());

    Label1 = DialogFrame::Label(Panel1, "Label1", "FREE SPACE", "caption");
    Label2 = DialogFrame::Label(Panel1, "Label2", "SPACE REQUIRED", "caption");
    m_FreeSpace = DialogFrame::Label(Panel1, "m_FreeSpace", "");
    m_SpaceRequired = DialogFrame::Label(Panel1, "m_SpaceRequired", "");
    for (QLabel* value : {m_FreeSpace, m_SpaceRequired}) Look::Figure(value);
    Look::TextColour(m_SpaceRequired, Look::kBrightText);
    Label1->setBuddy(m_FreeSpace);
    Label2->setBuddy(m_SpaceRequired);
    m_FreeSpace->setAccessibleDescription(QStringLiteral("Free space"));
    m_SpaceRequired->setAccessibleDescription(QStringLiteral("Space required"));

    btn_NewDir = DialogFrame::Button(Panel1, "btn_NewDir", "&New folder", ":/glyphs/newfolder.svg", mrNone,
                                     "Creates a folder in the open folder");
    btn_Ok = DialogFrame::Button(Panel1, "btn_Ok", "&OK", ":/glyphs/ok.svg", mrNone,
                                 "Installs into the folder the path names");
    btn_Ok->Accent = true;
    rsFlyOverButton3 = DialogFrame::Button(Panel1, "rsFlyOverButton3", "&Cancel", ":/glyphs/cancel.svg", mrCancel,
                                           "Keeps the destination folder as it was");

    auto* pathCaption = DialogFrame::Label(Panel1, "PathCaption", "DESTINATION", "caption");
    ed_Path = DialogFrame::Part<QLineEdit>(Panel1, "ed_Path", "Destination");
    ed_Path->setAccessibleDescription(QStringLiteral("The folder to install into; type or paste a path"));
    ed_Path->setMinimumHeight(30);
    pathCaption->setBuddy(ed_Path);
    auto* driveCaption = DialogFrame::Label(Panel1, "DriveCaption", "DRIVE", "caption");
    auto* folderCaption = DialogFrame::Label(Panel1, "FolderCaption", "FOLDER", "caption");
    driveCaption->setBuddy(DriveComboBox1);
    folderCaption->setBuddy(DirectoryListBox);
    body->addWidget(pathCaption);
    body->addWidget(ed_Path);
    body->addSpacing(4);
    body->addWidget(driveCaption);
    body->addWidget(DriveComboBox1);
    body->addSpacing(4);
    body->addWidget(folderCaption);
    body->addWidget(DirectoryListBox, 1);

    auto* space = new QHBoxLayout;
    const auto column = [&](QLabel* caption, QLabel* value) {
        auto* c = new QVBoxLayout;
        c->setSpacing(2);
        c->addWidget(caption);
        c->addWidget(value);
        return c;
    };
    space->addLayout(column(Label1, m_FreeSpace));
    space->addSpacing(32);
    space->addLayout(column(Label2, m_SpaceRequired));
    space->addStretch();
    body->addLayout(space);

    DialogFrame::ButtonRow(body, {btn_NewDir}, {btn_Ok, rsFlyOverButton3});

    DialogFrame::TabOrder({ed_Path, DriveComboBox1, DirectoryListBox, btn_NewDir, btn_Ok, rsFlyOverButton3});

    btn_NewDir->OnClick = [this] { btn_NewDirClick(); };
    DriveComboBox1->OnChange = [this] { DriveComboBox1Change(); };
    // A folder on a volume the drive box does not list (a tmpfs, a bind
    // mount) changes no drive but may change the free space, and shows it
    // once highlighted, before it is opened.
    DirectoryListBox->OnChange = [this] {
        ShowDiskSpace();
        // A folder the person opened is the destination now.
        if (opening_) return;
        source_ = TSource::List;
        ed_Path->setText(QString::fromStdString(DirectoryListBox->Directory()));
    };
    connect(ed_Path, &QLineEdit::textEdited, this, [this] { source_ = TSource::Field; });
    connect(ed_Path, &QLineEdit::returnPressed, this, [this] { ed_PathReturn(); });
    btn_Ok->OnClick = [this] { btn_OkClick(); };
    DirectoryListBox->OnHighlight = [this] { ShowDiskSpace(); };

    FormCreate();
}

void Tfrm_ChangeDir::FormCreate() { ShowDiskSpace(); }

void Tfrm_ChangeDir::DriveComboBox1Change() { ShowDiskSpace(); }

void Tfrm_ChangeDir::showEvent(QShowEvent* event) {
    // Right at every opening, not only after a change of drive.
    ShowDiskSpace();
    DirectoryListBox->setFocus();
    QDialog::showEvent(event);
}

void Tfrm_ChangeDir::SetStartDir(const std::string& Dir) {
    // A destination not made yet opens at the nearest folder of it that
    // exists, never at whatever folder the list showed last; the destination
    // itself stays what it was until the person changes it.
    startDir_ = Dir;
    source_ = TSource::Start;
    ed_Path->setText(QString::fromStdString(Dir));
    opening_ = true;
    const struct Opened {
        bool& opening;
        ~Opened() { opening = false; }
    } opened{opening_};
    std::string start = Dir;
    while (!start.empty() && !FileSystem::DirectoryExists(start)) {
        std::string parent = FolderPart(start);
        if (parent == start) break;
        start = std::move(parent);
    }
    if (!start.empty() && FileSystem::SetCurrentDir(start)) {
        try {
            DirectoryListBox->SetDirectory(start);
        } catch (const std::exception&) {
            // Readable as current folder but not as a list: stay where we are.
        }
    }
    frm_NewDir->SuggestFolderName(Dir);
}

// The new figure reaches the labels at the next ShowDiskSpace, at the latest when the dialog is
// shown.
void Tfrm_ChangeDir::SetNeededSpace(std::int32_t Space) { m_nSpaceRequired = Space; }

std::string Tfrm_ChangeDir::GetChosenDir() const { return DirectoryListBox->Directory(); }

std::string Tfrm_ChangeDir::Destination() const {
    switch (source_) {
        case TSource::Start:
            return startDir_;
        case TSource::List:
            return DirectoryListBox->Directory();
        case TSource::Field:
            break;
    }
    return ExpandInstallDir(Trimmed(ed_Path->text().toStdString()));
}

std::string Tfrm_ChangeDir::PathRefusal(const std::string& Typed) {
    const std::string path = ExpandInstallDir(Trimmed(Typed));
    if (path.empty()) return "Type the folder to install into.";
    // What exists must be folders; what does not, names the system can hold,
    // as for a new folder (the installation makes them).
    std::string existing = path;
    std::vector<std::string> missing;
    while (!FileSystem::DirectoryExists(existing)) {
        if (FileSystem::FileExists(existing)) return ShownText(existing) + " is a file, not a folder.";
        std::string parent = FolderPart(existing);
        if (parent.empty() || parent == existing) break;
        missing.push_back(FileNamePart(existing));
        existing = std::move(parent);
    }
    for (const std::string& name : missing)
        if (const std::string refusal = Tfrm_NewDir::NameRefusal(name); !refusal.empty())
            return "The folder " + ShownText(path) + " cannot be made: " + refusal;
    return {};
}

void Tfrm_ChangeDir::btn_OkClick() {
    if (source_ == TSource::Field)
        if (const std::string refusal = PathRefusal(ed_Path->text().toStdString()); !refusal.empty()) {
            ShowError(refusal);
            ed_Path->setFocus();
            return;
        }
    EndModal(this, mrOk);
}

void Tfrm_ChangeDir::ed_PathReturn() {
    if (const std::string refusal = PathRefusal(ed_Path->text().toStdString()); !refusal.empty()) {
        ShowError(refusal);
        return;
    }
    // The list shows where the path leads; the path typed stays the destination.
    const std::string typed = ed_Path->text().toStdString();
    SetStartDir(ExpandInstallDir(Trimmed(typed)));
    ed_Path->setText(QString::fromStdString(typed));
    source_ = TSource::Field;
}

void Tfrm_ChangeDir::ShowDiskSpace() {
    // The highlighted folder (the open one until another is highlighted),
    // not the current one: the install button moves the current folder to
    // the release's.
    const auto bytes = FileSystem::FreeBytes(DirectoryListBox->HighlightedPath());
    const std::int64_t megabytes = bytes ? static_cast<std::int64_t>(*bytes / 1000000) : 0;
    m_FreeSpace->setText(QString::number(megabytes) + QStringLiteral(" MB"));
    const bool enough = megabytes != 0 && megabytes > m_nSpaceRequired;
    freeSpaceColour_ = enough ? kSilver : kRed;
    Look::TextColour(m_FreeSpace, freeSpaceColour_);
    m_SpaceRequired->setText(QString::number(m_nSpaceRequired) + QStringLiteral(" MB"));
    m_FreeSpace->repaint();
    m_SpaceRequired->repaint();
}

void Tfrm_ChangeDir::btn_NewDirClick() {
    // Only OK goes on; any other way out of the name dialog leaves the disk and the list alone.
    if (frm_NewDir->exec() != mrOk) return;
    const std::string dir = DirectoryListBox->Directory();
    const std::string name = frm_NewDir->GetFolderName();
    // The new folder goes into the folder the list has open, whatever the current folder of the
    // process is.
    const std::string path = JoinPath(dir, name, NativePathStyle);
    // A name the system would change or take for something else is refused
    // before anything is made (Windows made "a:b" a stream of "a").
    if (const std::string refusal = Tfrm_NewDir::NameRefusal(name); !refusal.empty()) {
        ShowError("Could not create dir (" + ShownText(path) + "): " + refusal);
        return;
    }
    if (FileSystem::CreateDir(path)) {
        // The list moves into the new folder first, which makes it the destination, and is then
        // updated. If creation fails the list stays where it was.
        DirectoryListBox->SetDirectory(path);
        DirectoryListBox->Update();
    } else {
        ShowError("Could not create dir (" + ShownText(path) + ")");
    }
}
