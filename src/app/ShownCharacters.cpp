#include "app/ShownCharacters.h"

#include <QDir>
#include <QFontInfo>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <set>

namespace shown_characters {

namespace {

bool IsDrawn(char32_t C) {
    switch (QChar::category(C)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Other_PrivateUse:
        case QChar::Other_NotAssigned:
        case QChar::Separator_Space:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return false;
        default:
            return true;
    }
}

// Whether a piece of text comes out with a missing glyph anywhere.
bool HasMissingGlyph(const QFont& Font, const QString& Piece) {
    QTextLayout layout(Piece, Font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.isEmpty()) return true;
    for (const QGlyphRun& run : runs) {
        // A script no font supports is drawn as boxes by an engine that is no
        // font file: it has no tables (and asking its family crashes Qt 6.4).
        if (!run.rawFont().isValid() || run.rawFont().fontTable("head").isEmpty()) return true;
        const QList<quint32> glyphs = run.glyphIndexes();
        if (std::find(glyphs.begin(), glyphs.end(), 0u) != glyphs.end()) return true;
    }
    return false;
}

}  // namespace

std::vector<char32_t> Drawn(const QString& Text) {
    std::set<char32_t> seen;
    for (const char32_t c : Text.toUcs4())
        if (IsDrawn(c)) seen.insert(c);
    return {seen.begin(), seen.end()};
}

std::vector<char32_t> NotInFonts(const std::vector<char32_t>& Characters, const std::vector<QRawFont>& Fonts) {
    std::vector<char32_t> missing;
    for (const char32_t c : Characters)
        if (std::none_of(Fonts.begin(), Fonts.end(), [c](const QRawFont& f) { return f.supportsCharacter(c); }))
            missing.push_back(c);
    return missing;
}

std::vector<char32_t> NotDrawnWith(const QFont& Font, const QString& Text) {
    // A letter with its marks is laid out as one: a mark alone is drawn on a
    // placeholder the font need not have.
    // With no font at all Qt draws boxes from an engine of no family, whose
    // glyphs are no font's.
    if (QFontInfo(Font).family().isEmpty()) return Drawn(Text);
    std::set<char32_t> missing;
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, Text);
    qsizetype start = 0;
    while (clusters.toNextBoundary() >= 0) {
        const qsizetype end = clusters.position();
        const QString piece = Text.mid(start, end - start);
        start = end;
        const std::vector<char32_t> drawn = Drawn(piece);
        if (!drawn.empty() && HasMissingGlyph(Font, piece)) missing.insert(drawn.begin(), drawn.end());
    }
    return {missing.begin(), missing.end()};
}

std::vector<QRawFont> FontsOfFolder(const QString& Folder, QStringList& Unreadable) {
    std::vector<QRawFont> fonts;
    const QDir dir(Folder);
    for (const QString& name : dir.entryList({"*.ttf", "*.otf", "*.TTF", "*.OTF"}, QDir::Files, QDir::Name)) {
        QRawFont font(dir.filePath(name), 12);
        if (font.isValid())
            fonts.push_back(font);
        else
            Unreadable << name;
    }
    return fonts;
}

QString Listed(const std::vector<char32_t>& Characters, std::size_t Limit) {
    QStringList parts;
    for (std::size_t i = 0; i < Characters.size() && i < Limit; ++i) {
        const char32_t c = Characters[i];
        parts << QStringLiteral("%1 (U+%2)")
                     .arg(QString::fromUcs4(&c, 1), QString::number(static_cast<uint>(c), 16).toUpper().rightJustified(4, QLatin1Char('0')));
    }
    QString text = parts.join(QStringLiteral(", "));
    if (Characters.size() > Limit) text += QStringLiteral(" and %1 more").arg(Characters.size() - Limit);
    return text;
}

}  // namespace shown_characters
