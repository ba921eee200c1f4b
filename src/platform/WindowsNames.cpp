/*
 * Checks a name against Windows' rules by its text alone, without asking the system. Judge reports
 * the first rule broken, so the order of its tests decides which reason the user reads.
 */
#include "platform/WindowsNames.h"

#include <cstdint>
#include <string_view>

#include "platform/Bytes.h"

namespace WindowsNames {

namespace {

// UTF-16 length of valid UTF-8, or -1 for anything else.
long Utf16Length(const std::string& text) {
    long units = 0;
    std::uint32_t cp = 0;
    for (std::size_t at = 0, n; at < text.size(); at += n) {
        // A length of 0 marks bytes that are no UTF-8; going on with it would never advance.
        if ((n = DecodeUtf8(text, at, cp)) == 0) return -1;
        // Code points from 0x10000 up take a surrogate pair: "a" and U+1F600 make 1 + 2 = 3 units.
        units += cp >= 0x10000 ? 2 : 1;
    }
    return units;
}

}  // namespace

bool IsDeviceName(const std::string& name) {
    // Without a dot, find gives npos and the whole name is taken. "nul .log" is cut to "nul ",
    // then "nul".
    std::string base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    // Only ASCII letters change, so the bytes of UTF-8 characters stay whole for the comparisons
    // below.
    for (char& c : base) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" || base == "CONOUT$")
        return true;
    if (!(base.starts_with("COM") || base.starts_with("LPT"))) return false;
    // "COM1" leaves "1" and is a device; "COM10" leaves "10" and "COM" nothing, and neither is.
    const std::string_view number = std::string_view(base).substr(3);
    // A digit, or superscript one to three, which Windows takes as port
    // numbers too.
    return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
           number == "\xC2\xB2" || number == "\xC2\xB3";
}

Refusal Judge(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return {EINVAL, "it names no entry of its own"};
    const long length = Utf16Length(name);
    if (length < 0) return {EINVAL, "it is no valid UTF-8"};
    // Counted in UTF-16 units, not bytes: 200 times "é" is 400 bytes but passes as 200.
    if (length > 255) return {ENAMETOOLONG, "it is longer than the 255 characters Windows allows in a name"};
    // Bytes are enough here, since no byte of a multi-byte UTF-8 character is below 0x80.
    for (const char c : name) {
        if (c == ':') return {EINVAL, "it holds a ':', which Windows takes for a hidden stream of another file"};
        if (static_cast<unsigned char>(c) < 32 || std::string_view("<>\"/\\|?*").find(c) != std::string_view::npos)
            return {EINVAL,
                    "it holds one of the characters < > \" / \\ | ? * or a control character, which "
                    "Windows does not allow in names"};
    }
    if (name.back() == '.' || name.back() == ' ')
        return {EINVAL, "it ends with a dot or a blank, which Windows drops from names"};
    if (IsDeviceName(name))
        return {EINVAL, "it is the name of a device (such as CON, AUX or NUL), which Windows opens instead of a file"};
    return {};
}

}  // namespace WindowsNames
