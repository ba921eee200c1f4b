/*
 * Supplies the texts that speak of Windows file names, link rights and the DLL, as a map the
 * common lookup searches ahead of its own. The POSIX file defines the same function, so linking
 * both would clash.
 */
#include "platform/StringTableSystem.h"

// Built once, at the first call, and handed out by reference. The four numbers here are missing
// from the common table, so one removed here would be shown as a bare "Error 25172." on Windows.
const std::map<int, std::string>& StringTable::SystemTexts() {
    static const std::map<int, std::string> texts = {
        {25158,
         "The UnRAR library is not available, so nothing can be unpacked. "
         "Put unrar.dll, which comes with the release, beside setup.exe."},
        {25168,
         "An entry of the archive was not unpacked because its name cannot exist on Windows: it is too long, "
         "holds one of the characters < > : \" \\ | ? * or a control character, ends with a dot or a blank, or is "
         "the name of a device such as CON, AUX or NUL."},
        {25173,
         "The names this archive stores could not be read (its headers are encrypted or damaged), so the "
         "installer cannot tell whether the UnRAR library changed this one: it hands a ':', and a '\\' in a "
         "name made on Unix, over as '_'. The entry is installed under the name shown, and so is any other "
         "name with '_'."},
        {25172,
         "A symbolic link in the archive was not made because Windows lets only administrators make links "
         "unless Developer Mode is on. Turn on Developer Mode (Settings, For developers) or run the installer "
         "as administrator, and install again."},
    };
    return texts;
}
