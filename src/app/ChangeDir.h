#pragma once
// Tfrm_ChangeDir: the destination folder dialog. A drive box and a folder
// list choose the folder; beside them the free space of the highlighted
// folder's volume and the space the installation needs.

#include <QColor>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <cstdint>
#include <string>

#include "controls/DirectoryListBox.h"
#include "controls/DriveComboBox.h"
#include "controls/FlyOverButton.h"
#include "controls/Image.h"

// The free-space label's colours: enough room, and not enough.
inline const QColor kSilver(192, 192, 192);
inline const QColor kRed(255, 0, 0);

class Tfrm_ChangeDir : public QDialog {
    Q_OBJECT
public:
    explicit Tfrm_ChangeDir(QWidget* parent = nullptr);

    QFrame* Panel1;
    TImage* Image1;
    TDriveComboBox* DriveComboBox1;
    TDirectoryListBox* DirectoryListBox;
    QLabel* Label1;
    TrsFlyOverButton* btn_NewDir;
    TrsFlyOverButton* btn_Ok;
    TrsFlyOverButton* rsFlyOverButton3;
    QLabel* Label2;
    QLabel* m_FreeSpace;
    QLabel* m_SpaceRequired;
    // The destination as a path, to type or paste; ~ starts in the home
    // folder, as in install.ini.
    QLineEdit* ed_Path;

    void btn_NewDirClick();
    void FormCreate();
    void DriveComboBox1Change();

    // Opens the folder list on Dir when it exists and suggests its last part
    // as the new folder's name.
    void SetStartDir(const std::string& Dir);
    // Stores the space required (megabytes); does not refresh the labels.
    void SetNeededSpace(std::int32_t Space);
    // The folder the list has open, as a full path.
    std::string GetChosenDir() const;
    // The destination the dialog gives: the start folder as it was until the
    // person opens another folder in the list or types a path, then that one.
    std::string Destination() const;
    // Why the path typed cannot be the destination; empty when it can.
    static std::string PathRefusal(const std::string& Typed);
    // Free space of the volume of the folder highlighted in the list (the
    // open one until another is highlighted) against the space required.
    void ShowDiskSpace();

    // The colour the free-space label was last given.
    QColor FreeSpaceColour() const { return freeSpaceColour_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // OK: a typed path is checked first; a refused one keeps the dialog open.
    void btn_OkClick();
    // Enter in the field: the list opens the path, or its nearest folder that exists.
    void ed_PathReturn();
    enum class TSource { Start, List, Field };
    TSource source_ = TSource::Start;
    std::string startDir_;
    bool opening_ = false;  // the list moves because of the dialog, not the person
    std::int32_t m_nSpaceRequired = 0;
    QColor freeSpaceColour_;
};

extern Tfrm_ChangeDir* frm_ChangeDir;
