/*
 * Lays out a dialog with one name field, OK and Cancel, and judges names typed for new folders. A
 * suggestion put in the field beforehand is kept in two forms, its bytes and its shown text, which
 * reading the name back compares with the field. The refusal check is static and works on the text
 * passed to it, so the caller has to run it on the name read back.
 */
#include "app/NewDir.h"

#include "controls/DialogFrame.h"
#include "archive/PathNames.h"
#include "platform/ConfinedTree.h"
#include "platform/PathStyle.h"
#include "platform/ShownText.h"

Tfrm_NewDir* frm_NewDir = nullptr;

Tfrm_NewDir::Tfrm_NewDir(QWidget* parent) : QDialog(parent) {
    QVBoxLayout* body = DialogFrame::Build(this, "frm_NewDir", "New folder", {440, 230}, Panel1, Image1);

    ed_NewDir = DialogFrame::Part<QLineEdit>(Panel1, "ed_NewDir", "Folder name");
    ed_NewDir->setMinimumHeight(30);
    btn_Cancel =
        DialogFrame::Button(Panel1, "btn_Cancel", "&Cancel", ":/glyphs/cancel.svg", mrCancel, "Creates no folder");
    btn_Ok = DialogFrame::Button(Panel1, "btn_Ok", "&OK", ":/glyphs/ok.svg", mrOk, "Creates the folder");
    btn_Ok->Accent = true;
    auto* caption = DialogFrame::Label(Panel1, "NameCaption", "NAME OF THE NEW FOLDER", "caption");
    caption->setBuddy(ed_NewDir);
    body->addWidget(caption);
    body->addWidget(ed_NewDir);
    body->addStretch();
    DialogFrame::ButtonRow(body, {}, {btn_Ok, btn_Cancel});
    DialogFrame::TabOrder({ed_NewDir, btn_Ok, btn_Cancel});

    // Enter in the field confirms, as the OK button would.
    connect(ed_NewDir, &QLineEdit::returnPressed, btn_Ok, [this] { btn_Ok->click(); });
}

std::string Tfrm_NewDir::GetFolderName() const {
    const QString text = ed_NewDir->text();
    // The comparison is by text, so a suggestion edited and then retyped exactly also gives the
    // original bytes.
    return text == suggestedShown_ ? suggested_ : text.toStdString();
}

void Tfrm_NewDir::SuggestFolderName(const std::string& Path) {
    suggested_ = FileNamePart(Path);
    suggestedShown_ = QString::fromStdString(suggested_);
    ed_NewDir->setText(suggestedShown_);
}

void Tfrm_NewDir::showEvent(QShowEvent* event) {
    ed_NewDir->setFocus();
    // Selected whole at each showing, so that typing replaces the suggestion.
    ed_NewDir->selectAll();
    QDialog::showEvent(event);
}

std::string Tfrm_NewDir::NameRefusal(const std::string& Typed) {
    // Windows takes '/' for a separator too; elsewhere '\\' is a character.
    const auto separates = [](char c) {
        return IsSeparator(c, NativePathStyle) ||
               (NativePathStyle == PathStyle::Windows && c == ForeignSeparator(NativePathStyle));
    };
    for (const std::string& name : SplitNames(Typed, separates)) {
        // What the path makes of these is the system's business.
        if (name.empty() || name == "." || name == "..") continue;
        // The first name refused ends the search: if "a/b:c" is typed and ':' is refused, "a"
        // passes and the clause names only "b:c".
        if (const std::string why = FileSystem::ConfinedTree::NameRefusal(name); !why.empty())
            return "the name " + ShownText(name) + " cannot exist on this system: " + why + ".";
    }
    return {};
}
