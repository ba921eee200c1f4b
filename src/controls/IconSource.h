#pragma once
// The installer's pictures and glyphs. Their sources are SVG files, and
// callers name them by their SVG resource (":/glyphs/ok.svg"). Where Qt's SVG
// module is there (Linux) they are drawn from the SVG itself; where it is not
// (the Windows build) from PNG renderings made at build time, large enough
// that they are only ever scaled down.

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>

class QPainter;

namespace IconSource {

// Whether File names a picture this build can draw.
bool Exists(const QString& File);
// Draws the picture File stretched over Box.
void Draw(QPainter& Painter, const QString& File, const QRectF& Box);
// Draws a glyph, whose strokes and fills are "currentColor", in Colour.
void DrawGlyph(QPainter& Painter, const QString& File, const QColor& Colour, const QRectF& Box);
// The picture as an icon (windows, message boxes).
QIcon Icon(const QString& File);
// A glyph as an icon in Colour (Disabled when disabled), drawn at the size
// and pixel ratio it is shown at (GlyphIcon.cpp), so never blurred.
QIcon GlyphIcon(const QString& File, const QColor& Colour, const QColor& Disabled);

}  // namespace IconSource
