#include "controls/ElidedLabel.h"

#include <QFontMetrics>
#include <QResizeEvent>

TElidedLabel::TElidedLabel(const char* Name, Qt::TextElideMode Mode, QWidget* Parent) : QLabel(Parent), mode_(Mode) {
    setObjectName(QString::fromLatin1(Name));
    setTextFormat(Qt::PlainText);
    setProperty("role", QStringLiteral("value"));
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void TElidedLabel::SetFullText(const QString& Text) {
    full_ = Text;
    Elide();
}

void TElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Elide();
}

void TElidedLabel::Elide() {
    const int room = contentsRect().width();
    const QString shown = room > 0 ? fontMetrics().elidedText(full_, mode_, room) : full_;
    setText(shown);
    setToolTip(shown == full_ ? QString() : full_);
}
