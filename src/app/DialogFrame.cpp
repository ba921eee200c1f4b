/*
 * Builds the nested widgets and layouts of a dialog and hands back the parts a caller goes on to
 * fill. Build must come first, because its panel is the parent for what Button and Label make.
 * Those two leave placing a widget in a layout to the caller, while Qt deletes each widget with
 * its parent.
 */
#include "app/DialogFrame.h"

#include "app/Look.h"

DialogFrame::Parts DialogFrame::Build(QDialog* Dialog, const char* Caption) {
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
    // A child of the picture, so it is drawn over it; the transparent background lets the picture
    // show through.
    auto* title = new QLabel(QString::fromUtf8(Caption), image);
    title->setStyleSheet(QStringLiteral("color: #ffffff; font-size: 14pt; font-weight: 700; background: transparent;"));
    auto* strip = new QVBoxLayout(image);
    strip->setContentsMargins(24, 0, 24, 0);
    strip->addWidget(title);
    column->addWidget(image);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(24, 18, 24, 18);
    body->setSpacing(10);
    // The strip has a fixed height, so the stretch of 1 gives the body the height that is left.
    column->addLayout(body, 1);
    return {panel, image, body};
}

TrsFlyOverButton* DialogFrame::Button(QWidget* Parent, const char* Name, const char* Caption, const char* Glyph,
                                      int Result) {
    auto* b = new TrsFlyOverButton(Parent);
    b->setObjectName(QString::fromLatin1(Name));
    b->setText(QString::fromUtf8(Caption));
    b->setAccessibleName(QString::fromUtf8(Caption));
    // Null means a button without a picture.
    if (Glyph) b->SetGlyph(QString::fromLatin1(Glyph));
    b->ModalResult = Result;
    return b;
}

QLabel* DialogFrame::Label(QWidget* Parent, const char* Name, const char* Text, const char* Role) {
    auto* label = new QLabel(QString::fromUtf8(Text), Parent);
    label->setObjectName(QString::fromLatin1(Name));
    // Text with angle brackets in it shows as written instead of being taken for markup.
    label->setTextFormat(Qt::PlainText);
    if (Role) label->setProperty("role", QString::fromLatin1(Role));
    return label;
}
