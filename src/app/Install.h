#pragma once
// Tfrm_Install: the extraction dialog.

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <string>

#include "controls/FlyOverButton.h"
#include "controls/Image.h"

class Tfrm_Install : public QDialog {
    Q_OBJECT
public:
    explicit Tfrm_Install(QWidget* parent = nullptr);

    QFrame* Panel1;
    TImage* Image1;
    QLabel* Label2;
    QLabel* lbl_FileName;
    QProgressBar* Gauge;
    TrsFlyOverButton* btn_Extract;
    TrsFlyOverButton* btn_Cancel;

    void SetArchiveName(const std::string& FileName);
    void SetTargetDir(const std::string& Dir);
    const std::string& ArchiveName() const { return archiveName_; }
    const std::string& TargetDir() const { return targetDir_; }

private:
    // Held here until the extractor component takes them.
    std::string archiveName_;
    std::string targetDir_;
};

extern Tfrm_Install* frm_Install;
