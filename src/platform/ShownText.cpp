#include "platform/ShownText.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/Bytes.h"

namespace {

// The length of the UTF-8 sequence at Text[i] and its code point; 0 when the
// bytes there are no valid sequence (overlong forms and surrogates included).
std::size_t Decode(std::string_view Text, std::size_t i, std::uint32_t& Cp) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(Text[k]); };
    const unsigned char lead = byte(i);
    std::size_t n = 0;
    std::uint32_t min = 0;
    if (lead < 0x80) return Cp = lead, 1;
    if ((lead & 0xE0) == 0xC0) n = 2, Cp = lead & 0x1F, min = 0x80;
    else if ((lead & 0xF0) == 0xE0) n = 3, Cp = lead & 0x0F, min = 0x800;
    else if ((lead & 0xF8) == 0xF0) n = 4, Cp = lead & 0x07, min = 0x10000;
    else return 0;
    if (i + n > Text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        Cp = Cp << 6 | (byte(i + k) & 0x3F);
    }
    if (Cp < min || Cp > 0x10FFFF || (Cp >= 0xD800 && Cp <= 0xDFFF)) return 0;
    return n;
}

// Characters that end a line or reorder the text around them.
bool Invisible(std::uint32_t Cp) {
    return (Cp >= 0x80 && Cp <= 0x9F)          // C1, NEL among them
           || Cp == 0x061C                     // Arabic letter mark
           || Cp == 0x200E || Cp == 0x200F     // LRM, RLM
           || (Cp >= 0x2028 && Cp <= 0x202E)   // line and paragraph separators, embeddings, overrides
           || (Cp >= 0x2066 && Cp <= 0x2069);  // isolates
}

}  // namespace

std::string ShownText(std::string_view Text, std::size_t Longest) {
    std::vector<std::string> chars;  // one shown character each
    for (std::size_t i = 0; i < Text.size();) {
        std::uint32_t cp = 0;
        const std::size_t n = Decode(Text, i, cp);
        std::string shown;
        char escape[16];
        if (n == 0) {
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(Text[i]));
            shown = escape;
        } else if (cp < 0x20 || cp == 0x7F) {
            AppendUtf8(shown, cp == 0x7F ? 0x2421 : 0x2400 + cp);
        } else if (Invisible(cp)) {
            std::snprintf(escape, sizeof escape, "<U+%04X>", static_cast<unsigned>(cp));
            shown = escape;
        } else {
            shown.assign(Text.substr(i, n));
        }
        chars.push_back(std::move(shown));
        i += n == 0 ? 1 : n;
    }
    if (Longest > 0 && chars.size() > Longest) {
        // A third of the room for the end, which tells one file of a series
        // from the next.
        const std::size_t tail = (Longest - 1) / 3, head = Longest - 1 - tail;
        chars.erase(chars.begin() + static_cast<std::ptrdiff_t>(head), chars.end() - static_cast<std::ptrdiff_t>(tail));
        chars.insert(chars.begin() + static_cast<std::ptrdiff_t>(head), "…");
    }
    std::string out;
    for (const auto& c : chars) out += c;
    return out;
}
