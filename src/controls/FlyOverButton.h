#pragma once
// TrsFlyOverButton: a flat button whose glyph lights up while the pointer is
// over it. Its click event runs first; then a ModalResult other than mrNone
// closes the modal window that holds it with that result.

#include <QAbstractButton>
#include <QString>
#include <functional>

#include "controls/ModalResult.h"

class TrsFlyOverButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit TrsFlyOverButton(QWidget* parent = nullptr);

    // An SVG glyph of IconSource whose strokes and fills use "currentColor";
    // the button draws it in its normal colour and, while hot, in its accent
    // colour.
    void SetGlyph(const QString& SvgFile);
    bool HasGlyph() const { return !glyph_.isEmpty(); }
    // True while the pointer is over the button.
    bool Hot() const { return hot_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    std::function<void()> OnClick;
    int ModalResult = mrNone;
    // Drawn with the accent colour at rest too: the window's main action.
    bool Accent = false;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Click();
    void SetHot(bool hot);

    QString glyph_;  // empty: none
    bool hot_ = false;
};
