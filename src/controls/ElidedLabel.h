#pragma once
// A value of one line cut to its width (where, its elide mode says), so that
// a long name or large figures never widen the window; the whole text is its
// tooltip.

#include <QLabel>
#include <QString>

class TElidedLabel : public QLabel {
public:
    TElidedLabel(const char* Name, Qt::TextElideMode Mode, QWidget* Parent);
    void SetFullText(const QString& Text);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Elide();

    Qt::TextElideMode mode_;
    QString full_;
};
