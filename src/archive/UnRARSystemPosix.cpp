#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "archive/UnRAR.h"
#include "archive/UnRARSystem.h"

namespace {
// What glibc reads when TZ is unset, named the way TZ names a zone file.
constexpr const char* kSystemTimeZone = ":/etc/localtime";
}  // namespace

bool CharacterTypeIsUtf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

std::string EnsureUtf8CharacterType() {
    std::setlocale(LC_CTYPE, "");
    if (!CharacterTypeIsUtf8())
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
            if (std::setlocale(LC_CTYPE, name) && CharacterTypeIsUtf8()) break;
    const char* now = std::setlocale(LC_CTYPE, nullptr);
    return now ? now : "";
}

void LoadTimeZoneOnce() {
    if (!std::getenv("TZ") && access(kSystemTimeZone + 1, R_OK) == 0) setenv("TZ", kSystemTimeZone, 0);
    tzset();
}

// Names are bytes here, whatever their encoding.
std::filesystem::path PathOf(const std::string& text) { return std::filesystem::path(text); }
std::string TextOf(const std::filesystem::path& path) { return path.string(); }
