#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "archive/UnRAR.h"
#include "archive/UnRARSystem.h"
#include "platform/Bytes.h"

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

void UnRARStartUp() { UnRARStartUpFrom({"libunrar.so", "libunrar.so.5"}, {"libunrar.so.5", "libunrar.so"}); }

std::string UnRARLibraryToDo() {
    return "install the UnRAR library (Debian package libunrar5) or put libunrar.so beside setup.";
}

void LoadTimeZoneOnce() {
    if (!std::getenv("TZ") && access(kSystemTimeZone + 1, R_OK) == 0) setenv("TZ", kSystemTimeZone, 0);
    tzset();
}

// Names are bytes here, whatever their encoding.
std::filesystem::path PathOf(const std::string& text) { return std::filesystem::path(text); }
std::string TextOf(const std::filesystem::path& path) { return path.string(); }

unsigned int CreationMask() {
    // Read once: the call that reads it sets it too.
    static const unsigned int mask = [] {
        const mode_t old = umask(022);
        umask(old);
        return static_cast<unsigned int>(old);
    }();
    return mask;
}

bool IsOutOfRoom(int error) { return error == ENOSPC || error == EDQUOT; }

// ---------------------------------------------------------------------------
// Names through the narrow entry points: the character type is UTF-8, so the
// library hands over and takes our strings as they are.

namespace unrar_names {

// Here the library changes only a '\' of a RAR 5 name made on Windows,
// where no name may hold one; in RAR 4 both '\' and '/' separate.
HandedName Handed(const std::string& stored, bool rar5, stored_names::Host host) {
    HandedName name{stored, stored};
    if (rar5 && host == stored_names::Host::Windows) std::replace(name.handed.begin(), name.handed.end(), '\\', '_');
    return name;
}

bool MayStandForOther(const std::string& handed, bool rar5, bool windowsHost) {
    return rar5 && windowsHost && handed.find('_') != std::string::npos;
}

namespace {

VolumeHandler ActiveVolumeHandler = nullptr;

// The library's volume name buffer holds at least this many bytes.
constexpr std::size_t kVolumeNameBuffer = 1024;

// The narrow volume procedure carries no context: one handler serves the
// handle that set it last, which is the only one that asks.
int ChangeVolProc(char* ArcName, int Mode) {
    if (!ActiveVolumeHandler || !ArcName) return 0;
    std::string name = ArcName;
    const int answer = ActiveVolumeHandler(name, Mode);
    if (answer != 0 && name != ArcName && name.size() < kVolumeNameBuffer)
        std::memcpy(ArcName, name.c_str(), name.size() + 1);
    return answer;
}

}  // namespace

bool LookUp(void* (*)(const char*)) { return true; }
void Forget() { ActiveVolumeHandler = nullptr; }

void* Open(const std::string& path, unsigned int mode, char* comment, unsigned int commentSize, unsigned int& result) {
    std::string name = path;  // the library takes it as writable characters
    RAROpenArchiveData archive{};
    archive.ArcName = name.data();
    archive.OpenMode = mode;
    archive.CmtBuf = comment;
    archive.CmtBufSize = commentSize;
    void* handle = UnRARFunctions().RAROpenArchive(&archive);
    result = archive.OpenResult;
    return handle;
}

std::string EntryName(const RARHeaderDataEx& header, bool& whole) {
    const std::size_t length = strnlen(header.FileName, sizeof header.FileName);
    whole = length < sizeof header.FileName - 1;
    return std::string(header.FileName, length);
}

std::string WideText(const wchar_t* text, std::size_t capacity) {
    std::string out;
    for (std::size_t i = 0; i < capacity && text[i] != 0; ++i) AppendUtf8(out, static_cast<std::uint32_t>(text[i]));
    return out;
}

void SetVolumeHandler(void* handle, VolumeHandler handler) {
    ActiveVolumeHandler = handler;
    UnRARFunctions().RARSetChangeVolProc(handle, ChangeVolProc);
}

void SetPassword(void* handle, const std::string& password) {
    std::string text = password;
    UnRARFunctions().RARSetPassword(handle, text.data());
}

}  // namespace unrar_names
