#include "platform/ShownText.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/Bytes.h"

namespace {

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
        const std::size_t n = DecodeUtf8(Text, i, cp);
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
