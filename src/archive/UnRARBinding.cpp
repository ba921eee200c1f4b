/*
 * Connects the program to the RAR library through a table of function pointers that starts as
 * fallbacks and is swapped as a whole once the library proves complete. Start-up first undoes an
 * earlier load, then fills the table; shut-down puts the fallbacks back. ReadEntry calls through
 * that table and turns either kind of header record into one Header, while UnRARErrorNumber maps
 * the library's result codes to error numbers.
 */
#include "archive/UnRARBinding.h"

#include <cstring>
#include <fstream>

#include "archive/UnRARStored.h"
#include "platform/Bytes.h"
#include "platform/SharedLibrary.h"

using unrar_target::Header;

namespace {

// Fallbacks answer with the library's own failure codes and touch no record.
void* FallbackOpenArchive(RAROpenArchiveData*) { return nullptr; }
int FallbackCloseArchive(void*) { return ERAR_SUCCESS; }
int FallbackReadHeader(void*, RARHeaderData*) { return ERAR_BAD_DATA; }
int FallbackProcessFile(void*, int, char*, char*) { return ERAR_BAD_ARCHIVE; }
void FallbackSetChangeVolProc(void*, CHANGEVOLPROC) {}
void FallbackSetProcessDataProc(void*, PROCESSDATAPROC) {}
void FallbackSetPassword(void*, char*) {}

// The last slot, RARReadHeaderEx, stays null on purpose: ReadEntry tests it and falls back to
// RARReadHeader.
constexpr TUnRARFunctions kFallbacks = {
    FallbackOpenArchive,      FallbackCloseArchive,       FallbackReadHeader,  FallbackProcessFile,
    FallbackSetChangeVolProc, FallbackSetProcessDataProc, FallbackSetPassword, nullptr,
};

SharedLibrary UnRARModule;
bool UnRARLoadedFlag = false;
TUnRARFunctions Functions = kFallbacks;

// Overwrites the slot even when the name is not found, leaving it null, so a failed lookup must
// not be made on the live table.
template <typename F>
bool LookUp(F& slot, const char* name) {
    slot = reinterpret_cast<F>(UnRARModule.Symbol(name));
    return slot != nullptr;
}

}  // namespace

void UnRARStartUpFrom(std::initializer_list<const char*> localNames, std::initializer_list<const char*> systemNames) {
    UnRARShutDown();
    EnsureUtf8CharacterType();
    LoadTimeZoneOnce();
    if (!UnRARModule.Load(localNames, systemNames)) return;
    // Filled apart from Functions, so that an early return leaves the fallbacks in force and no
    // half-filled table is ever called.
    TUnRARFunctions found{};
    const bool complete =
        LookUp(found.RAROpenArchive, "RAROpenArchive") && LookUp(found.RARCloseArchive, "RARCloseArchive") &&
        LookUp(found.RARReadHeader, "RARReadHeader") && LookUp(found.RARProcessFile, "RARProcessFile") &&
        LookUp(found.RARSetChangeVolProc, "RARSetChangeVolProc") &&
        LookUp(found.RARSetProcessDataProc, "RARSetProcessDataProc") && LookUp(found.RARSetPassword, "RARSetPassword");
    // So does one without what this system passes names through.
    if (!complete || !unrar_names::LookUp([](const char* name) { return UnRARModule.Symbol(name); })) {
        // A library without one of the seven counts as missing.
        unrar_names::Forget();
        UnRARModule.Release();
        return;
    }
    // The result is ignored because this function is optional; a null slot selects the basic
    // record.
    LookUp(found.RARReadHeaderEx, "RARReadHeaderEx");
    Functions = found;
    UnRARLoadedFlag = true;
}

void UnRARShutDown() {
    // The table goes back to the fallbacks before the module is released, so it never points into
    // an unloaded library.
    Functions = kFallbacks;
    UnRARLoadedFlag = false;
    unrar_names::Forget();
    // Also reached from the destructor of TUnRARUnit, where an escaping exception would end the
    // program.
    try {
        UnRARModule.Release();
    } catch (...) {
    }
}

bool UnRARLoaded() { return UnRARLoadedFlag; }
std::string UnRARLoadedFrom() { return UnRARModule.LoadedFrom(); }
const TUnRARFunctions& UnRARFunctions() { return Functions; }

int UnRARErrorNumber(int ResultCode) {
    switch (ResultCode) {
        case ERAR_SUCCESS:
        case ERAR_END_ARCHIVE:
            return 0;
        case ERAR_NO_MEMORY:
            return errNoMemory;
        case ERAR_BAD_DATA:
            return errBadData;
        case ERAR_BAD_ARCHIVE:
        case ERAR_UNKNOWN_FORMAT:
            return errBadArchive;
        case ERAR_EOPEN:
            return errOpen;
        case ERAR_ECREATE:
        case ERAR_EWRITE:
            return errCreate;
        case ERAR_ECLOSE:
            return errClose;
        case ERAR_EREAD:
            return errRead;
        case ERAR_MISSING_PASSWORD:
            return errNoPassword;
        case ERAR_BAD_PASSWORD:
            return errBadPassword;
        case ERAR_EREFERENCE:
            return errLinkSource;
        default:
            // Codes without a case of their own: ERAR_SMALL_BUF (20) and ERAR_UNKNOWN (21) become
            // errLibraryFailure, while an unlisted 5 gives 0.
            return ResultCode > ERAR_EWRITE ? errLibraryFailure : 0;
    }
}

namespace unrar_binding {

bool HasOldStyleComment(const std::string& path, std::int32_t arcOffset) {
    std::ifstream in(PathOf(path), std::ios::binary);
    if (!in) return false;
    // The offset counts from 1 here: 1 seeks to byte 0, and zero or less also means the start of
    // the file.
    in.seekg(arcOffset > 0 ? arcOffset - 1 : 0);
    std::array<unsigned char, 12> head{};
    in.read(reinterpret_cast<char*>(head.data()), head.size());
    // All twelve bytes are needed: seven for the signature, byte 9 for the type, bytes 10 and 11
    // for the flags, low byte first. A shorter file answers false.
    if (in.gcount() != static_cast<std::streamsize>(head.size())) return false;
    static constexpr unsigned char kSignature[] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
    if (std::memcmp(head.data(), kSignature, sizeof kSignature) != 0) return false;
    const unsigned type = head[9];
    const unsigned flags = ReadLe16(head.data() + 10);
    return type == 0x73 && (flags & 0x0002) != 0;
}

// Returns the library's own code, so the end of the archive comes back as ERAR_END_ARCHIVE, not as
// success. The entry is reset first; after a nonzero code it holds nothing of the previous header.
int ReadEntry(void* handle, HeaderRecords& records, Header& entry) {
    const TUnRARFunctions& fn = UnRARFunctions();
    entry = Header{};
    if (fn.RARReadHeaderEx) {
        RARHeaderDataEx& h = records.extended;
        // The buffer is reused from entry to entry; ending it at its first character keeps an
        // earlier link's target from being read again.
        records.redirName[0] = 0;
        const int r = fn.RARReadHeaderEx(handle, &h);
        if (r != 0) return r;
        entry.name = unrar_stored::Trimmed(unrar_names::EntryName(h, entry.nameWhole));
        entry.flags = h.Flags;
        // Joins two 32-bit halves; widening before the shift keeps the high one. High 1 and low 0
        // make 4294967296 bytes.
        entry.size = (std::uint64_t{h.UnpSizeHigh} << 32) | h.UnpSize;
        entry.hostOS = h.HostOS;
        entry.attr = h.FileAttr;
        entry.time = h.FileTime;
        entry.redirType = h.RedirType;
        // The extended record gives the time as Windows counts it: 100 ns
        // steps since 1601.
        if (const std::uint64_t ticks = (std::uint64_t{h.MtimeHigh} << 32) | h.MtimeLow; ticks != 0) {
            constexpr std::int64_t kTo1970 = 116444736000000000;
            const std::int64_t since1970 = static_cast<std::int64_t>(ticks) - kTo1970;
            // Whole seconds, then the rest in nanoseconds: 15000000 ticks since 1970 give 1 second
            // and 5000000 * 100 = 500000000 ns. A tick count of zero leaves mtime unset.
            entry.mtime =
                std::pair<std::int64_t, long>{since1970 / 10000000, static_cast<long>(since1970 % 10000000) * 100};
        }
        if (entry.redirType != REDIR_NONE) {
            entry.redirTarget = unrar_names::WideText(records.redirName.data(), records.redirName.size());
            // A target that fills the buffer up to its terminator may have been cut, so it does
            // not count as whole.
            entry.redirWhole =
                wcsnlen(records.redirName.data(), records.redirName.size()) < records.redirName.size() - 1;
        }
    } else {
        RARHeaderData& h = records.basic;
        const int r = fn.RARReadHeader(handle, &h);
        if (r != 0) return r;
        entry.name = unrar_stored::Trimmed(std::string(h.FileName, strnlen(h.FileName, sizeof h.FileName)));
        // The same test for the 260-byte field: 258 characters count as whole, 259 as possibly
        // cut.
        entry.nameWhole = strnlen(h.FileName, sizeof h.FileName) < sizeof h.FileName - 1;
        entry.flags = h.Flags;
        entry.size = h.UnpSize;
        entry.hostOS = h.HostOS;
        entry.attr = h.FileAttr;
        entry.time = h.FileTime;
    }
    // The mask keeps the file type bits of a Unix mode: 0120777 gives 0120000, a symbolic link,
    // while 0100644 gives 0100000, a plain file. With no redirection reported, the link's target
    // is not known from the header.
    entry.unknownLink = entry.hostOS == HOST_UNIX && (entry.attr & 0170000) == 0120000 && entry.redirType == REDIR_NONE;
    return ERAR_SUCCESS;
}

}  // namespace unrar_binding
