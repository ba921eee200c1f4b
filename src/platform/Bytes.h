#pragma once
// How numbers and text are laid out as bytes: the little-endian fields of
// file formats written on Intel machines, and UTF-8, the encoding of every
// string the program keeps.

#include <cstdint>
#include <string>
#include <string_view>

inline std::uint16_t ReadLe16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

inline std::uint32_t ReadLe32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Appends code point cp in UTF-8. What is no character (a surrogate, or past
// U+10FFFF) becomes U+FFFD, so that the result is always valid UTF-8.
inline void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The length of the UTF-8 sequence at text[at] and its code point in cp; 0
// when the bytes there are no valid sequence (overlong forms, surrogates and
// anything past U+10FFFF included).
inline std::size_t DecodeUtf8(std::string_view text, std::size_t at, std::uint32_t& cp) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    std::size_t n = 0;
    std::uint32_t min = 0;
    if (lead < 0x80) return cp = lead, 1;
    if ((lead & 0xE0) == 0xC0) n = 2, cp = lead & 0x1F, min = 0x80;
    else if ((lead & 0xF0) == 0xE0) n = 3, cp = lead & 0x0F, min = 0x800;
    else if ((lead & 0xF8) == 0xF0) n = 4, cp = lead & 0x07, min = 0x10000;
    else return 0;
    if (at + n > text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(k) & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (byte(k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

inline bool IsUtf8(std::string_view text) {
    std::uint32_t cp = 0;
    for (std::size_t at = 0, n; at < text.size(); at += n)
        if ((n = DecodeUtf8(text, at, cp)) == 0) return false;
    return true;
}
