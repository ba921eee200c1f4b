/*
 * Builds the common frame of the program's dialogs: a captioned picture strip above a body layout,
 * and the labels, buttons and rows that go into it. Build comes first, since the other helpers
 * need the panel or body it returns. It also attaches an event filter that fits the dialog to its
 * screen each time it is shown, so callers pass only a design size. Prompt puts these pieces
 * together into a one-field question and returns it unshown. Widgets and layouts belong to the Qt
 * parent they are given, so nothing here deletes them.
 */
#include "controls/DialogFrame.h"

#include <QEvent>
#include <QScreen>
#include <string_view>

#include "controls/Look.h"

namespace {

// Keeps a dialog within the room of the screen it opens on: at its design
// size where that fits, else the room, its picture strip drawn in.
class TFitScreen : public QObject {
public:
    // Being a child of Dialog, the filter is freed with it, as are the strip and body it points
    // to.
    TFitScreen(QDialog* Dialog, QSize Design, TImage* Strip, QVBoxLayout* Body)
        : QObject(Dialog), design_(Design), strip_(Strip), body_(Body) {
        Dialog->installEventFilter(this);
    }

protected:
    // Returns false on every path, so the dialog still handles its own show event. The cast holds
    // because the filter is installed on nothing but the dialog.
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() != QEvent::Show) return false;
        auto* dialog = static_cast<QDialog*>(Watched);
        const QScreen* screen = dialog->screen();
        if (!screen) return false;
        const QSize room = screen->availableGeometry().size();
        // The minimum hint counts too: content with wrapped text or large fonts can need more
        // height than the design gives. The tight values save 20 pixels on the strip, 20 on the
        // vertical margins and 6 on each gap.
        const bool tight = design_.height() > room.height() || dialog->minimumSizeHint().height() > room.height();
        strip_->setFixedHeight(tight ? 44 : 64);
        body_->setContentsMargins(tight ? 16 : 24, tight ? 8 : 18, tight ? 16 : 24, tight ? 8 : 18);
        body_->setSpacing(tight ? 4 : 10);
        // Recomputes the layout now; otherwise the minimum size from the wider margins could still
        // hold the resize below back.
        dialog->layout()->activate();
        // A larger present size is kept, within the room. A 640x600 design in a room of 1024x560
        // becomes 640x560.
        const QSize size = dialog->size().expandedTo(design_).boundedTo(room);
        if (size != dialog->size()) dialog->resize(size);
        return false;
    }

private:
    QSize design_;
    TImage* strip_;
    QVBoxLayout* body_;
};

}  // namespace

DialogFrame::Parts DialogFrame::Build(QDialog* Dialog, const char* Name, const char* Caption, QSize Size) {
    Dialog->setObjectName(QString::fromLatin1(Name));
    Look::Apply(Dialog);
    Dialog->setWindowTitle(QString::fromUtf8(Caption));
    Dialog->setModal(true);
    auto* outer = new QVBoxLayout(Dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new QFrame(Dialog);
    panel->setObjectName(QStringLiteral("Panel1"));
    outer->addWidget(panel);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* image = new TImage(panel);
    image->setObjectName(QStringLiteral("Image1"));
    image->SetPicture(QStringLiteral(":/strip.svg"));
    image->setFixedHeight(64);
    auto* title = new QLabel(QString::fromUtf8(Caption), image);
    title->setObjectName(QStringLiteral("Caption"));
    Look::Title(title, 14);
    auto* strip = new QVBoxLayout(image);
    strip->setContentsMargins(24, 0, 24, 0);
    strip->addWidget(title);
    column->addWidget(image);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(24, 18, 24, 18);
    body->setSpacing(10);
    column->addLayout(body, 1);
    Dialog->resize(Size);
    // Comes last: the filter uses the dialog's layout, the strip and the body, which must exist
    // before the first show.
    new TFitScreen(Dialog, Size, image, body);
    return {panel, image, body};
}

QVBoxLayout* DialogFrame::Build(QDialog* Dialog, const char* Name, const char* Caption, QSize Size, QFrame*& Panel,
                                TImage*& Image) {
    const Parts parts = Build(Dialog, Name, Caption, Size);
    Panel = parts.Panel;
    Image = parts.Image;
    return parts.Body;
}

void DialogFrame::SetCaption(QDialog* Dialog, const QString& Caption) {
    Dialog->setWindowTitle(Caption);
    // Finds the label by the object name Build gave it; a dialog without one gets just the window
    // title.
    if (auto* title = Dialog->findChild<QLabel*>(QStringLiteral("Caption"))) title->setText(Caption);
}

TrsFlyOverButton* DialogFrame::Button(QWidget* Parent, const char* Name, const char* Caption, const char* Glyph,
                                      int Result, const char* Description) {
    auto* b = new TrsFlyOverButton(Parent);
    b->setObjectName(QString::fromLatin1(Name));
    // An & in Caption marks its mnemonic (Alt and the letter), which screen
    // readers announce as the button's shortcut, not in its name.
    b->setText(QString::fromUtf8(Caption));
    b->setAccessibleName(QString::fromUtf8(Caption).remove(QLatin1Char('&')));
    if (Description) b->setAccessibleDescription(QString::fromUtf8(Description));
    if (Glyph) b->SetGlyph(QString::fromLatin1(Glyph));
    b->ModalResult = Result;
    return b;
}

QLabel* DialogFrame::Label(QWidget* Parent, const char* Name, const char* Text, const char* Role) {
    auto* label = new QLabel(QString::fromUtf8(Text), Parent);
    label->setObjectName(QString::fromLatin1(Name));
    // Without this QLabel guesses the format, and text that looks like markup would be rendered
    // instead of shown as written.
    label->setTextFormat(Qt::PlainText);
    if (Role) label->setProperty("role", QString::fromLatin1(Role));
    if (Role && std::string_view(Role) == "note") label->setWordWrap(true);
    return label;
}

// Chains neighbours: {a, b, c} links a to b, then b to c. Fewer than two widgets change nothing.
void DialogFrame::TabOrder(std::initializer_list<QWidget*> Widgets) {
    QWidget* const* w = Widgets.begin();
    for (std::size_t i = 1; i < Widgets.size(); ++i) QWidget::setTabOrder(w[i - 1], w[i]);
}

QHBoxLayout* DialogFrame::ButtonRow(QVBoxLayout* Body, std::initializer_list<QWidget*> Leading,
                                    std::initializer_list<QWidget*> Trailing) {
    auto* row = new QHBoxLayout;
    for (QWidget* w : Leading) row->addWidget(w);
    // The stretch takes the spare width and so keeps the two groups at opposite ends, even when
    // one is empty.
    row->addStretch();
    for (QWidget* w : Trailing) row->addWidget(w);
    Body->addLayout(row);
    return row;
}

// With a null Parent nothing owns the dialog, and the caller must delete it.
DialogFrame::PromptParts DialogFrame::Prompt(const char* Name, const std::string& Caption, const std::string& Text,
                                             const char* FieldName, const char* FieldRole,
                                             const char* CancelDescription, QSize Size, QWidget* Parent) {
    auto* d = new QDialog(Parent);
    const Parts frame = Build(d, Name, Caption.c_str(), Size);
    d->setAccessibleName(QString::fromStdString(Caption));
    auto* text = Label(frame.Panel, "PromptText", Text.c_str());
    text->setWordWrap(true);
    auto* field = Part<QLineEdit>(frame.Panel, FieldName, FieldRole);
    field->setAccessibleDescription(QString::fromStdString(Text));
    field->setMinimumHeight(30);
    text->setBuddy(field);
    auto* ok = Button(frame.Panel, "btn_Ok", "&OK", ":/glyphs/ok.svg", mrOk);
    ok->Accent = true;
    auto* cancel = Button(frame.Panel, "btn_Cancel", "&Cancel", ":/glyphs/cancel.svg", mrCancel, CancelDescription);
    // Enter in the field takes the same path as pressing the button. With ok as context, the
    // connection ends when the button is destroyed.
    QObject::connect(field, &QLineEdit::returnPressed, ok, [ok] { ok->click(); });
    frame.Body->addWidget(text);
    frame.Body->addWidget(field);
    frame.Body->addStretch();
    QHBoxLayout* buttons = ButtonRow(frame.Body, {}, {ok, cancel});
    field->setFocus();
    return {d, frame.Panel, field, buttons};
}
