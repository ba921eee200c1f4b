#include <ctime>
#include <string>

#include "archive/UnRAR.h"
#include "archive/UnRARSystem.h"

// The library gets its names as UTF-16 on Windows; the character type of the
// C library plays no part.
bool CharacterTypeIsUtf8() { return true; }
std::string EnsureUtf8CharacterType() { return "UTF-8"; }

// The zone comes from the system's settings, read once by the C library.
void LoadTimeZoneOnce() { _tzset(); }

std::filesystem::path PathOf(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string TextOf(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
