#pragma once
// TEsScrollingMarquee: one line of text that scrolls from right to left,
// endlessly, while Active. Driven by a timer and by the time that really
// passed, so the speed stays even when a frame comes late; the text is drawn
// once into a pixmap and each frame only copies it, so nothing flickers.

#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <string>

class TEsScrollingMarquee : public QWidget {
    Q_OBJECT
public:
    explicit TEsScrollingMarquee(QWidget* parent = nullptr);

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& Value);
    bool Active() const { return active_; }
    void SetActive(bool Value);

    // Pixels per second.
    double Speed = 70.0;
    // Room between the end of the text and its next start, in pixels.
    int Gap = 120;

    // Where the text's start is drawn now, relative to the left edge.
    double Offset() const { return offset_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Tick();
    void RenderText();

    std::string caption_;
    bool active_ = false;
    double offset_ = 0;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 lastTick_ = 0;
    QPixmap text_;
};
