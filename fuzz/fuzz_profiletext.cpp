// Arbitrary bytes as install.ini: whatever the encoding it claims or seems
// to have, the text comes out as valid UTF-8, without reading outside the
// input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/Profile.h"

namespace {

// Checked here with its own rules rather than the reader's: shortest forms,
// no surrogates, nothing past U+10FFFF.
bool ValidUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
        std::uint32_t cp = b(i);
        std::size_t n = cp < 0x80 ? 1 : cp >= 0xF0 ? 4 : cp >= 0xE0 ? 3 : cp >= 0xC0 ? 2 : 0;
        if (n == 0 || i + n > text.size()) return false;
        if (n > 1) cp &= 0xFF >> (n + 1);
        for (std::size_t k = 1; k < n; ++k) {
            if ((b(i + k) & 0xC0) != 0x80) return false;
            cp = cp << 6 | (b(i + k) & 0x3F);
        }
        const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = DecodeProfileText(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!ValidUtf8(text)) std::abort();
    return 0;
}
