/*
 * Supplies the texts for POSIX systems, which the lookup in StringTable searches before the common
 * ones.
 */
#include "platform/StringTableSystem.h"

// The common table has none of these numbers, so an entry removed here would show as "Error
// 25168.".
const std::map<int, std::string>& StringTable::SystemTexts() {
    static const std::map<int, std::string> texts = {
        {25158,
         "The UnRAR library is not available, so nothing can be unpacked. "
         "Install it (Debian package libunrar5) or put libunrar.so beside the installer."},
        {25168, "An entry of the archive was not unpacked because its name or path is too long to be installed whole."},
        {25172,
         "A symbolic link in the archive was not made because the destination's file system does not allow "
         "links. Choose a folder on another disk."},
    };
    return texts;
}
