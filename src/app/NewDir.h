#pragma once
// Tfrm_NewDir: asks for the name of a new folder.

#include <QDialog>
#include <QFrame>
#include <QLineEdit>
#include <string>

#include "controls/FlyOverButton.h"
#include "controls/Image.h"

class Tfrm_NewDir : public QDialog {
    Q_OBJECT
public:
    explicit Tfrm_NewDir(QWidget* parent = nullptr);

    QFrame* Panel1;
    TImage* Image1;
    TrsFlyOverButton* btn_Cancel;
    TrsFlyOverButton* btn_Ok;
    QLineEdit* ed_NewDir;

    // The name typed; the suggestion left as it was gives its own bytes
    // back, even when they are not UTF-8 and the field shows them replaced.
    std::string GetFolderName() const;
    void SuggestFolderName(const std::string& Path);
    // Why a name typed here cannot be made into folders on this system, as
    // a clause naming the name at fault ("the name a:b cannot exist on this
    // system: it holds a ':', …"); empty when it can. Each name between
    // separators is judged as the installation judges an entry's.
    static std::string NameRefusal(const std::string& Typed);

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::string suggested_;
    QString suggestedShown_;
};

extern Tfrm_NewDir* frm_NewDir;
