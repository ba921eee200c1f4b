#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "archive/UnRAR.h"
#include "archive/UnRARSystem.h"
#include "platform/Win32Support.h"

// The library gets its names as UTF-16 on Windows; the character type of the
// C library plays no part.
bool CharacterTypeIsUtf8() { return true; }
std::string EnsureUtf8CharacterType() { return "UTF-8"; }

// The DLL beside the program, as the library is shipped on Windows.
void UnRARStartUp() { UnRARStartUpFrom({"unrar.dll"}, {"unrar.dll"}); }

std::string UnRARLibraryToDo() { return "put unrar.dll, which comes with the release, beside setup.exe."; }

// The zone comes from the system's settings, read once by the C library.
void LoadTimeZoneOnce() { _tzset(); }

std::filesystem::path PathOf(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string TextOf(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Windows has no quota error of its own in the C library: a quota that is
// used up reaches us as a full disk (win32::ErrnoOf).
unsigned int CreationMask() { return 022; }

bool IsOutOfRoom(int error) { return error == ENOSPC; }

// ---------------------------------------------------------------------------
// Names through the wide entry points. Every narrow field the library offers
// beside a wide one is in the ANSI code page and left alone.

namespace unrar_names {

namespace {

// The wide entry points and the callback, from the published interface.
#pragma pack(push, 1)
using UNRARCALLBACK = int(CALLBACK*)(UINT msg, LPARAM UserData, LPARAM P1, LPARAM P2);
struct RAROpenArchiveDataEx {
    char* ArcName;
    wchar_t* ArcNameW;
    unsigned int OpenMode;
    unsigned int OpenResult;
    char* CmtBuf;
    unsigned int CmtBufSize;
    unsigned int CmtSize;
    unsigned int CmtState;
    unsigned int Flags;
    UNRARCALLBACK Callback;
    LPARAM UserData;
    unsigned int OpFlags;
    wchar_t* CmtBufW;
    unsigned int Reserved[25];
};
#pragma pack(pop)
enum : UINT { UCM_CHANGEVOLUME, UCM_PROCESSDATA, UCM_NEEDPASSWORD, UCM_CHANGEVOLUMEW, UCM_NEEDPASSWORDW };
// The library's volume name buffer holds this many characters (its NM).
constexpr std::size_t kVolumeNameChars = 2048;

struct WideFunctions {
    void*(PASCAL* RAROpenArchiveEx)(RAROpenArchiveDataEx* ArchiveData) = nullptr;
    void(PASCAL* RARSetCallback)(void* hArcData, UNRARCALLBACK Callback, LPARAM UserData) = nullptr;
};
WideFunctions WideEntries;

// The password the library asks for next; it is asked for through the
// callback, since RARSetPassword reads its text in the ANSI code page.
std::wstring PendingPassword;

template <typename F>
bool Find(F& slot, void* (*symbol)(const char*), const char* name) {
    slot = reinterpret_cast<F>(symbol(name));
    return slot != nullptr;
}

// Copies text with its end into a buffer of the library's.
bool CopyInto(const std::wstring& text, wchar_t* buffer, std::size_t capacity) {
    if (!buffer || text.size() >= capacity) return false;
    std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    return true;
}

// UserData is the handle's volume handler. Answers of -1 stop the library;
// the narrow messages follow wide ones that were answered already.
int CALLBACK Callback(UINT msg, LPARAM UserData, LPARAM P1, LPARAM P2) {
    switch (msg) {
        case UCM_CHANGEVOLUMEW: {
            const auto handler = reinterpret_cast<VolumeHandler>(UserData);
            auto* buffer = reinterpret_cast<wchar_t*>(P1);
            if (!handler || !buffer) return -1;
            const std::wstring asked(buffer, wcsnlen(buffer, kVolumeNameChars));
            std::string name = win32::Utf8(asked);
            if (handler(name, static_cast<int>(P2)) == 0) return -1;
            if (const auto given = win32::Wide(name); given && *given != asked)
                if (!CopyInto(*given, buffer, kVolumeNameChars)) return -1;
            return 1;
        }
        case UCM_NEEDPASSWORDW: {
            auto* buffer = reinterpret_cast<wchar_t*>(P1);
            if (PendingPassword.empty() || !CopyInto(PendingPassword, buffer, static_cast<std::size_t>(P2))) return -1;
            return 1;
        }
        default:
            return 0;
    }
}

}  // namespace

bool LookUp(void* (*symbol)(const char*)) {
    // The wide names of the headers come only through the extended reader.
    void* (*readHeaderEx)(void*) = nullptr;
    return Find(readHeaderEx, symbol, "RARReadHeaderEx") &&
           Find(WideEntries.RAROpenArchiveEx, symbol, "RAROpenArchiveEx") &&
           Find(WideEntries.RARSetCallback, symbol, "RARSetCallback");
}

void Forget() {
    WideEntries = WideFunctions{};
    PendingPassword.clear();
}

void* Open(const std::string& path, unsigned int mode, char* comment, unsigned int commentSize, unsigned int& result) {
    std::optional<std::wstring> name = win32::Wide(path);
    if (!WideEntries.RAROpenArchiveEx || !name || name->empty()) {
        result = ERAR_EOPEN;
        return nullptr;
    }
    // A new handle knows no password, as the library's own does.
    PendingPassword.clear();
    RAROpenArchiveDataEx archive{};
    archive.ArcNameW = name->data();
    archive.OpenMode = mode;
    archive.CmtBuf = comment;
    archive.CmtBufSize = commentSize;
    void* handle = WideEntries.RAROpenArchiveEx(&archive);
    result = archive.OpenResult;
    return handle;
}

std::string EntryName(const RARHeaderDataEx& header, bool& whole) {
    constexpr std::size_t capacity = sizeof header.FileNameW / sizeof header.FileNameW[0];
    const std::size_t length = wcsnlen(header.FileNameW, capacity);
    whole = length < capacity - 1;
    return win32::Utf8(std::wstring_view(header.FileNameW, length));
}

std::string WideText(const wchar_t* text, std::size_t capacity) {
    return win32::Utf8(std::wstring_view(text, wcsnlen(text, capacity)));
}

// The library precomposes the letters of a Unix name (FoldString with
// MAP_PRECOMPOSED) before it replaces the characters Windows cannot take.
HandedName Handed(const std::string& stored, bool rar5, stored_names::Host host) {
    std::string name = stored;
    if (host == stored_names::Host::Unix &&
        std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        if (const auto wide = win32::Wide(name)) {
            std::wstring folded(wide->size() + 1, L'\0');
            const int made = FoldStringW(MAP_PRECOMPOSED, wide->c_str(), static_cast<int>(wide->size()),
                                         folded.data(), static_cast<int>(folded.size()));
            if (made > 0) name = win32::Utf8(std::wstring_view(folded.data(), static_cast<std::size_t>(made)));
        }
    HandedName result{name, name};
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '/') result.spelled[i] = result.handed[i] = '\\';
        if (c == ':' || (c == '\\' && rar5)) result.handed[i] = '_';
    }
    return result;
}

bool MayStandForOther(const std::string& handed, bool, bool) { return handed.find('_') != std::string::npos; }

void SetVolumeHandler(void* handle, VolumeHandler handler) {
    if (WideEntries.RARSetCallback) WideEntries.RARSetCallback(handle, Callback, reinterpret_cast<LPARAM>(handler));
}

void SetPassword(void* handle, const std::string& password) {
    // An empty password unsets the library's, which then asks through the
    // callback, where the text goes as UTF-16.
    PendingPassword = win32::Wide(password).value_or(L"");
    char none[] = "";
    UnRARFunctions().RARSetPassword(handle, none);
}

}  // namespace unrar_names
