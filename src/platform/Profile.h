#pragma once
// Reads INI files by the Windows profile rules: section and key names match
// without regard to case, the first match wins, blanks around a value and one
// pair of enclosing quotes are removed, a value has at most 1023 characters,
// and a missing file, section or key gives the default. A file that is not a
// regular file, or holds more than kMaxProfileBytes, is read as no file.

#include <cstdint>
#include <string>

// Far more than any description of a release needs (they hold a few hundred
// bytes); the whole file is read for every value.
inline constexpr std::uint64_t kMaxProfileBytes = 1000000;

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
