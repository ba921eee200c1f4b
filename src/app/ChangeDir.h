#pragma once
// Tfrm_ChangeDir: the destination folder dialog.

#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <cstdint>
#include <string>

#include "controls/FlyOverButton.h"
#include "controls/Image.h"

class Tfrm_ChangeDir : public QDialog {
    Q_OBJECT
public:
    explicit Tfrm_ChangeDir(QWidget* parent = nullptr);

    QFrame* Panel1;
    TImage* Image1;
    QComboBox* DriveComboBox1;
    QListWidget* DirectoryListBox;
    QLabel* Label1;
    TrsFlyOverButton* btn_NewDir;
    TrsFlyOverButton* btn_Ok;
    TrsFlyOverButton* rsFlyOverButton3;
    QLabel* Label2;
    QLabel* m_FreeSpace;
    QLabel* m_SpaceRequired;

    void btn_NewDirClick();
    void FormCreate();
    void DriveComboBox1Change();

    void SetStartDir(const std::string& Dir);
    void SetNeededSpace(std::int32_t Space);
    std::string GetChosenDir() const;
    void ShowDiskSpace();

private:
    std::int32_t m_nSpaceRequired = 0;
    std::string openDir_;
};

extern Tfrm_ChangeDir* frm_ChangeDir;
