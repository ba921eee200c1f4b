#pragma once
// TImage: a picture of a window's layout. The installer's own pictures
// (IconSource) are drawn at the screen's own resolution.

#include <QPixmap>
#include <QString>
#include <QWidget>

class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent = nullptr);
    ~TImage() override;

    // One of the installer's SVG pictures or a bitmap file (a Qt resource
    // path works too); stretched to the control's size.
    void SetPicture(const QString& FileName);
    bool HasPicture() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString picture_;  // an SVG picture of IconSource
    QPixmap bitmap_;
};
