#pragma once
// Reads INI files by the Windows profile rules: section and key names match
// without regard to case, the first match wins, blanks around a value and one
// pair of enclosing quotes are removed, a value has at most 1023 characters,
// and a missing file, section or key gives the default. A file that is not a
// regular file, or holds more than kMaxProfileBytes, is read as no file.
// Release files are written on Windows as often as not, so the text is taken
// as Windows takes it (DecodeProfileText) and lines end in CR LF, LF or CR.

#include <cstdint>
#include <string>
#include <string_view>

// Far more than any description of a release needs (they hold a few hundred
// bytes); the whole file is read for every value.
inline constexpr std::uint64_t kMaxProfileBytes = 1000000;

// A file's bytes as UTF-8: UTF-16 (LE or BE) or UTF-8 after its byte-order
// mark, else UTF-8 when the bytes are valid UTF-8, else the system's ANSI
// code page (AnsiToUtf8). What cannot be a character becomes U+FFFD.
std::string DecodeProfileText(std::string_view Bytes);

// Text in the code page Windows' profile reader takes for a file without a
// mark: Windows-1252 on Linux (its five unassigned bytes as the control
// characters Windows gives them), the system's ANSI code page on Windows.
std::string AnsiToUtf8(std::string_view Bytes);

// One value, read afresh from the file.
std::string ReadProfileString(const std::string& fileName, const std::string& section, const std::string& key,
                              const std::string& defaultValue);

// Text to 32-bit integer as the class library converts it: optional blanks,
// then an optional sign and decimal digits, or '$' and one to eight hex digits
// (which wrap into the negative range). Anything else gives defaultValue.
std::int32_t StrToIntDef(const std::string& text, std::int32_t defaultValue);

// The profile reader object: names a file, reads values from it.
class Profile {
public:
    explicit Profile(std::string fileName) : fileName_(std::move(fileName)) {}

    const std::string& FileName() const { return fileName_; }
    std::string ReadString(const std::string& section, const std::string& key, const std::string& defaultValue) const {
        return ReadProfileString(fileName_, section, key, defaultValue);
    }
    // A leading 0x or 0X is read as '$' (hex) when more follows it.
    std::int32_t ReadInteger(const std::string& section, const std::string& key, std::int32_t defaultValue) const;

private:
    std::string fileName_;
};
