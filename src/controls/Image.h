#pragma once
// TImage: a picture of a window's layout. SVG pictures are drawn at the
// screen's own resolution, so they stay sharp on high-density screens.

#include <QPixmap>
#include <QString>
#include <QWidget>
#include <memory>

class QSvgRenderer;

class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent = nullptr);
    ~TImage() override;

    // An SVG or bitmap file (a Qt resource path works too); stretched to the
    // control's size.
    void SetPicture(const QString& FileName);
    bool HasPicture() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<QSvgRenderer> svg_;
    QPixmap bitmap_;
};
