#pragma once
// The look of the installer: its palette, each colour named for its use, and
// how its windows and the parts drawn their own way take it on. Controls
// paint with the palette; windows get it through Apply.

#include <QColor>

class QLabel;
class QPainter;
class QRect;
class QWidget;

namespace Look {

// The palette.
inline const QColor kWindow{0x10, 0x17, 0x26};
inline const QColor kPanelTop{0x13, 0x1C, 0x2E};     // the panel's gradient
inline const QColor kPanelBottom{0x0C, 0x12, 0x20};  //
inline const QColor kBase{0x0A, 0x0F, 0x1A};         // fields, lists, scroll bars
inline const QColor kText{0xDC, 0xE4, 0xF0};
inline const QColor kBrightText{0xFF, 0xFF, 0xFF};  // titles, values, the lit button
inline const QColor kCaptionText{0x7F, 0x93, 0xB2};
inline const QColor kNoteText{0xC9, 0xD3, 0xE3};
inline const QColor kButton{0x1B, 0x26, 0x3B};
inline const QColor kButtonText{0xE6, 0xEC, 0xF5};
inline const QColor kDisabledText{0x6A, 0x74, 0x86};
inline const QColor kGlyph{0xB8, 0xC4, 0xD8};
inline const QColor kLight{0x2A, 0x38, 0x52};  // raised edges, scroll bar handles
inline const QColor kLightHover{0x3B, 0x5A, 0x80};
inline const QColor kDark{0x06, 0x0A, 0x12};
// What the pointer is on, the scrolling line.
inline const QColor kAccent{0x5F, 0xE0, 0xFF};
// The window's main button and selections.
inline const QColor kAccentFill{0x2F, 0x8F, 0xB8};
inline const QColor kAccentFillLow{0x24, 0x6E, 0x96};
inline const QColor kFocus{0xFF, 0xD1, 0x66};
inline const QColor kStrip{0x08, 0x0C, 0x16};    // under the scrolling line
inline const QColor kTextBox{0x07, 0x0B, 0x14};  // the text viewer
inline const QColor kTextBoxText{0xD5, 0xDE, 0xEA};

// Colour with an alpha (0 to 255).
QColor Alpha(QColor Colour, int Value);

// Colours, fonts and style of a window of the installer.
void Apply(QWidget* Window);
// The same colours for what the program shows outside its windows (message
// boxes).
void ApplyToApplication();

// A title written on a picture strip, in PointSize bold.
void Title(QLabel* Label, int PointSize);
// A figure in large bold type.
void Figure(QLabel* Label);
// The focus colour's ring around a control that paints itself.
void FocusRing(QPainter& Painter, const QRect& Rect);
// A label in Colour.
void TextColour(QLabel* Label, const QColor& Colour);
// The strip along the main window's foot that carries the scrolling line.
void MarqueeStrip(QWidget* Strip, QWidget* Marquee);
// A button of the main window's column: wider, in larger type.
void MainButton(QWidget* Button);
// The text viewer's box and its scroll bars.
void TextBox(QWidget* Box);

}  // namespace Look
