#pragma once

#include <QFont>
#include <QRawFont>
#include <QString>
#include <QStringList>
#include <vector>

// Whether the characters a release shows have glyphs. A font that lacks one
// draws an empty box for it, which no one can read, so this asks the fonts
// themselves rather than looking at what was drawn.
namespace shown_characters {

// The characters of Text that are drawn as glyphs, each once, in order of
// their code points: controls, format characters and blanks are left out.
std::vector<char32_t> Drawn(const QString& Text);

// Those of Characters that none of Fonts has a glyph for.
std::vector<char32_t> NotInFonts(const std::vector<char32_t>& Characters, const std::vector<QRawFont>& Fonts);

// The characters of Text that Font, with the fallbacks Qt picks for it, draws
// as the missing glyph; each once, in order of their code points.
std::vector<char32_t> NotDrawnWith(const QFont& Font, const QString& Text);

// The font files of a folder (TrueType, OpenType), loaded; Unreadable gets
// the names of those that would not load.
std::vector<QRawFont> FontsOfFolder(const QString& Folder, QStringList& Unreadable);

// "雪 (U+96EA), ン (U+30F3)", at most Limit of them and how many more.
QString Listed(const std::vector<char32_t>& Characters, std::size_t Limit = 20);

}  // namespace shown_characters
