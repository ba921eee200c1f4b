#pragma once
// What the extractor needs of the system beside the platform layer: the
// process settings the library reads (character type, time zone), paths of
// our UTF-8 strings for std::filesystem, and the library's entry points that
// carry names. One implementation per system.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "archive/StoredNames.h"
#include "archive/UnRAR.h"

// True when the library's narrow names are UTF-8 in this process.
bool CharacterTypeIsUtf8();

// The path a string of ours names (bytes on Linux, UTF-8 on Windows), and back.
std::filesystem::path PathOf(const std::string& text);
std::string TextOf(const std::filesystem::path& path);

// The permission bits a new file or folder of this process does not get
// (the umask on POSIX).
unsigned int CreationMask();

// Whether a failure of the system (an errno value) means the destination's
// volume, or the user's share of it, is full.
bool IsOutOfRoom(int error);

// The library's calls that carry names, passwords or volume requests, bound
// the way this system passes text: on Linux the narrow entry points in the
// process's character type, which start-up makes UTF-8; on Windows the wide
// ones, so that every name goes as UTF-16 from the header to the file and no
// ANSI code page takes part.
namespace unrar_names {

// Looks up what this system needs beyond the seven entry points; false when
// the library lacks it (and then counts as missing).
bool LookUp(void* (*symbol)(const char* name));
// The library was released.
void Forget();

// Opens the archive at path; the handle, or null with the library's code in result.
void* Open(const std::string& path, unsigned int mode, char* comment, unsigned int commentSize,
           unsigned int& result);
// The entry's name from the extended record; whole: it did not fill the record.
std::string EntryName(const RARHeaderDataEx& header, bool& whole);
// A wide text of the library (a link's target), up to its end or capacity.
std::string WideText(const wchar_t* text, std::size_t capacity);

// The library asks for a volume it cannot open (mode RAR_VOL_ASK), or says
// which one it opens next (RAR_VOL_NOTIFY). The handler may change the name;
// 0 refuses the volume.
using VolumeHandler = int (*)(std::string& name, int mode);
void SetVolumeHandler(void* handle, VolumeHandler handler);
// The password for what the library decrypts from now on.
void SetPassword(void* handle, const std::string& password);

// What the library makes of a stored name (as stored_names reads it, '/'
// between names): spelled is the name with this system's separators (on
// Windows a Unix name's decomposed letters precomposed, as the library
// does); handed is what it hands over, spelled with '_' for each character
// it will not hand over as it is. On Windows that is every ':', and a '\'
// in a RAR 5 name; on Linux a '\' in a RAR 5 name made on Windows. They
// differ where the library changed the name.
struct HandedName {
    std::string spelled;
    std::string handed;
};
HandedName Handed(const std::string& stored, bool rar5, stored_names::Host host);

// Whether a name the library handed over may stand for another one stored:
// it holds a '_' where the library puts one for a character (on Windows
// anywhere; on Linux in a RAR 5 name made on Windows).
bool MayStandForOther(const std::string& handed, bool rar5, bool windowsHost);

}  // namespace unrar_names
