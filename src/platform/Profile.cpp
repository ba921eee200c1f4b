#include "platform/Profile.h"

#include <cctype>
#include <limits>
#include <string_view>

#include "platform/Bytes.h"
#include "platform/FileSystem.h"

namespace {

constexpr std::size_t kMaxValueLength = 1023;  // characters, as a 1024-character buffer holds

std::string_view Trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// Compares byte by byte, so in the default C locale only ASCII letters match across case; accented
// letters in UTF-8 must be the same.
bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A file that says it is UTF-8: what is not becomes U+FFFD, a byte at a time.
std::string RepairedUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::uint32_t cp = 0;
    while (!s.empty()) {
        const std::size_t n = DecodeUtf8(s, 0, cp);
        if (n == 0) {
            AppendUtf8(out, 0xFFFD);
            // Dropping one byte is what keeps the loop moving, and the next valid character is
            // still found.
            s.remove_prefix(1);
        } else {
            out += s.substr(0, n);
            s.remove_prefix(n);
        }
    }
    return out;
}

// A half surrogate, or a last odd byte, becomes U+FFFD.
std::string Utf16ToUtf8(std::string_view s, bool bigEndian) {
    const auto unit = [&](std::size_t i) -> std::uint32_t {
        const auto b0 = static_cast<unsigned char>(s[i]), b1 = static_cast<unsigned char>(s[i + 1]);
        return bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0);
    };
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    for (; i + 1 < s.size(); i += 2) {
        std::uint32_t cp = unit(i);
        // A pair takes four bytes, so i + 3 must exist before the second unit is read.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < s.size()) {
            const std::uint32_t next = unit(i + 2);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (next - 0xDC00);
                i += 2;
            }
        }
        AppendUtf8(out, cp);  // a lone surrogate comes out as U+FFFD
    }
    if (i < s.size()) AppendUtf8(out, 0xFFFD);
    return out;
}

// At most Count characters of UTF-8 text, never half of one.
std::string_view FirstCharacters(std::string_view s, std::size_t Count) {
    std::size_t at = 0;
    for (std::size_t n = 0; at < s.size() && n < Count; ++n) {
        // Steps over the first byte, then over continuation bytes of the form 10xxxxxx: C3 A9
        // moves at by 2 but counts as one character.
        ++at;
        while (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) ++at;
    }
    return s.substr(0, at);
}

}  // namespace

std::string DecodeProfileText(std::string_view Bytes) {
    if (Bytes.starts_with("\xFF\xFE")) return Utf16ToUtf8(Bytes.substr(2), false);
    if (Bytes.starts_with("\xFE\xFF")) return Utf16ToUtf8(Bytes.substr(2), true);
    if (Bytes.starts_with("\xEF\xBB\xBF")) return RepairedUtf8(Bytes.substr(3));
    // Text without a mark is tried as UTF-8 before ANSI, because the ANSI reading would turn each
    // multi-byte character into several wrong ones. Plain ASCII passes here too.
    if (IsUtf8(Bytes)) return std::string(Bytes);
    return AnsiToUtf8(Bytes);
}

std::string ReadProfileString(const std::string& fileName, const std::string& section, const std::string& key,
                              const std::string& defaultValue) {
    const FileSystem::WholeFile file = FileSystem::ReadWholeFile(fileName, kMaxProfileBytes);
    if (file.status != FileSystem::ReadStatus::Ok) return defaultValue;
    const std::string decoded = DecodeProfileText(file.bytes);
    std::string_view text = decoded;

    enum { Before, Inside, After } state = Before;
    while (!text.empty() && state != After) {
        // CR LF, LF or CR alone: the empty line between CR and LF is passed over.
        const std::size_t end = text.find_first_of("\r\n");
        std::string_view line = Trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);

        if (line.starts_with('[')) {
            const std::size_t close = line.find(']');
            // In [Main] the bracket closes at 5, so the name is the 4 characters from 1. Without a
            // closing bracket the rest of the line is the name.
            const std::string_view name = Trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
            if (state == Inside)
                state = After;  // only the first section of that name counts
            else if (SameText(name, section))
                state = Inside;
            continue;
        }
        if (state != Inside || line.starts_with(';')) continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || !SameText(Trim(line.substr(0, eq)), key)) continue;

        // An empty value is still an answer: "key=" gives an empty string, not the default. Only
        // the first '=' splits the line, so later ones belong to the value.
        std::string_view value = Trim(line.substr(eq + 1));
        // One matching pair of quotes comes off, which lets a value keep blanks at its ends. The
        // size test stops a lone quote from counting as both ends.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return std::string(FirstCharacters(value, kMaxValueLength));
    }
    return defaultValue;
}

std::int32_t StrToIntDef(const std::string& text, std::int32_t defaultValue) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    // Text that is empty or all spaces gives the default. Spaces are skipped only in front: "12 "
    // is refused further down.
    if (i == text.size()) return defaultValue;

    if (text[i] == '$') {
        const std::string_view digits = std::string_view(text).substr(i + 1);
        // Eight hex digits fill 32 bits exactly, so value cannot overflow. The top bit becomes the
        // sign: $FFFFFFFF gives -1.
        if (digits.empty() || digits.size() > 8) return defaultValue;
        std::uint32_t value = 0;
        for (char c : digits) {
            if (!std::isxdigit(static_cast<unsigned char>(c))) return defaultValue;
            const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
            value = value * 16 + static_cast<std::uint32_t>(d);
        }
        return static_cast<std::int32_t>(value);
    }

    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    if (i == text.size()) return defaultValue;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return defaultValue;
        value = value * 10 + (text[i] - '0');
        // Lets 2147483648 through for now, since with a minus it is the smallest valid number;
        // without one it is refused below. Testing after each digit keeps long input from
        // overflowing the 64-bit value.
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return defaultValue;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max()) return defaultValue;
    return static_cast<std::int32_t>(value);
}

std::int32_t Profile::ReadInteger(const std::string& section, const std::string& key, std::int32_t defaultValue) const {
    std::string text = ReadString(section, key, "");
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.replace(0, 2, "$");
    return StrToIntDef(text, defaultValue);
}
