/*
 * Supplies the texts whose advice or naming rules hold for POSIX systems, as a map that the common
 * lookup searches before its own. It defines the same function as the Windows file, so a program
 * links one of the two.
 */
#include "platform/StringTableSystem.h"

// The reference stays valid until the program ends, as the map is a static built at the first
// call. Keep the same numbers as the Windows table, or a number would lose its text on one system.
const std::map<int, std::string>& StringTable::SystemTexts() {
    static const std::map<int, std::string> texts = {
        {25158,
         "The UnRAR library is not available, so nothing can be unpacked. "
         "Install it (Debian package libunrar5) or put libunrar.so beside the installer."},
        {25168,
         "An entry of the archive was not unpacked because its name cannot be installed as the archive stores it: "
         "its name or path is too long to be installed whole, the destination's file system refuses it (FAT and "
         "exFAT drives refuse names with : ? * \" < > |), or it was made on Windows and holds a '\\', which "
         "no Windows name can and which the UnRAR library hands over as '_'."},
        {25173,
         "The names this archive stores could not be read (its headers are encrypted or damaged), so the "
         "installer cannot tell whether the UnRAR library changed this one: it hands a '\\' in a name made on "
         "Windows over as '_'. The entry is installed under the name shown, and so is any other such name."},
        {25172,
         "A symbolic link in the archive was not made because the destination's file system does not allow "
         "links. Choose a folder on another disk."},
    };
    return texts;
}
