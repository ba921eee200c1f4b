#pragma once
// The UnRAR library binding and the RAR extractor TUnRAR.
//
// The library is loaded at run time by name (never linked), once, by the
// start-up object TUnRARUnit that the program entry creates; its records are
// declared here as the library's published interface lays them out.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/AwkMain.h"
#include "platform/ConfinedTree.h"

namespace unrar_target {
struct Destinations;
}

// ---------------------------------------------------------------------------
// Records and codes of the library's published interface. The interface packs
// its records to 1 byte; pointers are 64-bit on x86-64.
#pragma pack(push, 1)
struct RAROpenArchiveData {
    char* ArcName;
    unsigned int OpenMode;
    unsigned int OpenResult;
    char* CmtBuf;
    unsigned int CmtBufSize;
    unsigned int CmtSize;
    unsigned int CmtState;
};

struct RARHeaderData {
    char ArcName[260];
    char FileName[260];
    unsigned int Flags;
    unsigned int PackSize;
    unsigned int UnpSize;
    unsigned int HostOS;
    unsigned int FileCRC;
    unsigned int FileTime;
    unsigned int UnpVer;
    unsigned int Method;
    unsigned int FileAttr;
    char* CmtBuf;
    unsigned int CmtBufSize;
    unsigned int CmtSize;
    unsigned int CmtState;
};

struct RARHeaderDataEx {
    char ArcName[1024];
    wchar_t ArcNameW[1024];
    char FileName[1024];
    wchar_t FileNameW[1024];
    unsigned int Flags;
    unsigned int PackSize;
    unsigned int PackSizeHigh;
    unsigned int UnpSize;
    unsigned int UnpSizeHigh;
    unsigned int HostOS;
    unsigned int FileCRC;
    unsigned int FileTime;
    unsigned int UnpVer;
    unsigned int Method;
    unsigned int FileAttr;
    char* CmtBuf;
    unsigned int CmtBufSize;
    unsigned int CmtSize;
    unsigned int CmtState;
    unsigned int DictSize;
    unsigned int HashType;
    char Hash[32];
    unsigned int RedirType;
    wchar_t* RedirName;
    unsigned int RedirNameSize;
    unsigned int DirTarget;
    unsigned int MtimeLow;
    unsigned int MtimeHigh;
    unsigned int CtimeLow;
    unsigned int CtimeHigh;
    unsigned int AtimeLow;
    unsigned int AtimeHigh;
    unsigned int Reserved[988];
};
#pragma pack(pop)

static_assert(sizeof(void*) != 8 || sizeof(RAROpenArchiveData) == 36);
static_assert(sizeof(void*) != 8 || offsetof(RARHeaderData, CmtBuf) == 556);
static_assert(sizeof(void*) != 8 || sizeof(RARHeaderData) == 576);

enum : int {
    ERAR_SUCCESS = 0,
    ERAR_END_ARCHIVE = 10,
    ERAR_NO_MEMORY = 11,
    ERAR_BAD_DATA = 12,
    ERAR_BAD_ARCHIVE = 13,
    ERAR_UNKNOWN_FORMAT = 14,
    ERAR_EOPEN = 15,
    ERAR_ECREATE = 16,
    ERAR_ECLOSE = 17,
    ERAR_EREAD = 18,
    ERAR_EWRITE = 19,
    ERAR_SMALL_BUF = 20,
    ERAR_UNKNOWN = 21,
    ERAR_MISSING_PASSWORD = 22,
    ERAR_EREFERENCE = 23,
    ERAR_BAD_PASSWORD = 24,
};

enum : int { RAR_OM_LIST = 0, RAR_OM_EXTRACT = 1 };
enum : int { RAR_SKIP = 0, RAR_TEST = 1, RAR_EXTRACT = 2 };
enum : int { RAR_VOL_ASK = 0, RAR_VOL_NOTIFY = 1 };

// Entry flags of the header records.
enum : unsigned int { RHDF_ENCRYPTED = 0x04, RHDF_DIRECTORY = 0x20 };
// Host systems whose attributes are MS-DOS attributes.
enum : unsigned int { HOST_MSDOS = 0, HOST_WIN32 = 2, HOST_UNIX = 3 };
// Link kinds of RARHeaderDataEx::RedirType.
enum : unsigned int {
    REDIR_NONE = 0,
    REDIR_UNIXSYMLINK = 1,
    REDIR_WINSYMLINK = 2,
    REDIR_JUNCTION = 3,
    REDIR_HARDLINK = 4,
    REDIR_FILECOPY = 5,
};

using CHANGEVOLPROC = int (*)(char* ArcName, int Mode);
using PROCESSDATAPROC = int (*)(unsigned char* Addr, int Size);

// The entry points. After start-up each is either the library's function or
// its fallback, never empty; RARReadHeaderEx is empty when the library lacks it.
struct TUnRARFunctions {
    void* (*RAROpenArchive)(RAROpenArchiveData* ArchiveData);
    int (*RARCloseArchive)(void* hArcData);
    int (*RARReadHeader)(void* hArcData, RARHeaderData* HeaderData);
    int (*RARProcessFile)(void* hArcData, int Operation, char* DestPath, char* DestName);
    void (*RARSetChangeVolProc)(void* hArcData, CHANGEVOLPROC ChangeVolProc);
    void (*RARSetProcessDataProc)(void* hArcData, PROCESSDATAPROC ProcessDataProc);
    void (*RARSetPassword)(void* hArcData, char* Password);
    int (*RARReadHeaderEx)(void* hArcData, RARHeaderDataEx* HeaderData);
};

// True when the library and all seven functions were found at start-up.
bool UnRARLoaded();
// Where the library was loaded from (empty when it is missing).
std::string UnRARLoadedFrom();
const TUnRARFunctions& UnRARFunctions();

// Start-up: makes the character type UTF-8, has the time zone read once,
// loads the library (libunrar.so, then libunrar.so.5 from the program's
// folder; then libunrar.so.5 and libunrar.so through the system's search; on
// Windows unrar.dll) and looks up its functions, or installs the fallbacks. Running it again
// releases what it loaded first.
void UnRARStartUp();
// The same with other names, so that a missing or unsuitable library can be
// shown.
void UnRARStartUpFrom(std::initializer_list<const char*> localNames, std::initializer_list<const char*> systemNames);
// Shut-down: releases the library; the fallbacks take its place.
void UnRARShutDown();

// The library converts names through the process's character type, so it
// must be UTF-8: the user's locale when that is UTF-8, else C.UTF-8.
// Returns the name of the character type in force afterwards.
std::string EnsureUtf8CharacterType();

// The library turns every header's time into local time with localtime(),
// and with TZ unset glibc looks at /etc/localtime again on each call: a stat
// per entry. TZ set to that same file keeps the zone and has it read once.
// A TZ already set is kept.
void LoadTimeZoneOnce();

// The unit's start-up and shut-down steps, run by an object whose lifetime
// spans the program (created once from the program entry).
class TUnRARUnit {
public:
    TUnRARUnit() { UnRARStartUp(); }
    ~TUnRARUnit() { UnRARShutDown(); }
    TUnRARUnit(const TUnRARUnit&) = delete;
    TUnRARUnit& operator=(const TUnRARUnit&) = delete;
};

// ---------------------------------------------------------------------------
// Error numbers of the extractor beyond those of the component base.
enum : int {
    errNoPassword = 25160,             // an encrypted entry or archive and no password
    errBadPassword = 25161,            // the password given is wrong
    errUnsafeName = 25162,             // the entry's target would lie outside the destination
    errUnsafeLink = 25163,             // the entry is a link that points outside the destination
    errBusy = 25164,                   // an extraction is already in progress
    errLibraryFailure = 25165,         // any other failure code of the library
    errLinkSource = 25166,             // a link entry refers to a file that was not extracted
    errNoEntries = 25167,              // not one entry could be read
    errNameNotHeld = 25168,            // the entry's name cannot exist whole on this system (length, form)
    errDestinationUnwritable = 25169,  // the destination folder cannot be written
    errDiskFull = 25170,               // the destination's disk is full
    errInUse = 25171,                  // the file in the entry's place is held open by another program
    errLinksNotAllowed = 25172,        // the user or the file system may make no symbolic links
    errNamesUnchecked = 25173,         // the names could not be read as stored: this one may have been changed
    errEncryptedLink = 25176,          // an old archive's link whose target is encrypted, which cannot be read
    errFileTooLarge = 25174,           // the file is larger than the destination's file system holds (FAT: 4 GiB)
    errPlaceTaken = 25175,             // a file lies where the entry needs a folder, or a folder where it needs a file
};

// What to do when the library is missing, as a clause: where its file goes.
std::string UnRARLibraryToDo();

// The library's result code as an error number (0 when it has none).
int UnRARErrorNumber(int ResultCode);

// The percentage test: whether a progress event is due for Processed of
// Total bytes with the given step; updates LastPercent.
bool ProgressEventDue(std::uint64_t Total, std::uint64_t Processed, std::uint8_t& LastPercent, int Step);

// What a run would extract, as the archive's headers tell it.
struct TRarTotals {
    std::uint64_t Bytes = 0;
    std::uint64_t Files = 0;
};

// How far the run in progress, or the last run, has come against the totals
// given before it. The done figures never pass the totals.
struct TOverallProgress {
    bool Known = false;  // totals were given
    std::uint64_t BytesDone = 0;
    std::uint64_t BytesTotal = 0;
    std::uint64_t FilesDone = 0;
    std::uint64_t FilesTotal = 0;
};

// What undoing a run, or putting back what an interrupted run kept aside, did.
using TUndoResult = FileSystem::ConfinedTree::UndoResult;
using TLeftOvers = FileSystem::ConfinedTree::LeftOverCount;

class TUnRAR : public TUnBase {
public:
    explicit TUnRAR(TComponent* AOwner);
    ~TUnRAR() override;

    void Activate() override;

    std::string Password;

    // True while a run of any TUnRAR is in progress.
    static bool Running();

    // Lists the archive's headers without extracting and totals the entries
    // a run with the same FileSpec would extract (folders and other names
    // left out; only the first match when FileSpec has no wildcards). Fires
    // no event and asks for nothing, so it is empty when the archive cannot
    // be listed to its end: no library, a missing volume, encrypted headers
    // without the password, damage.
    std::optional<TRarTotals> Survey() const;
    // The files and links in the destination that a run would replace, by
    // the archive's headers as Survey reads them: how many, and the stored
    // names of the first few. Empty when the archive cannot be listed.
    struct TReplaced {
        std::uint64_t Count = 0;
        std::vector<std::string> First;
    };
    std::optional<TReplaced> WouldReplace(std::size_t firstNames = 5);
    // The totals the next runs are measured against (empty: unknown).
    void SetRunTotals(const std::optional<TRarTotals>& Totals) { runTotals_ = Totals; }
    // Cheap enough to read at any moment of a run: the bytes of the entry in
    // work come from the counters the process-data callback keeps anyway.
    TOverallProgress Overall() const;

    // Stops the run in progress now: the entry in work is cut short and what
    // of it was written removed, where Abort lets it finish first.
    void StopAtOnce();
    // While OnEnd runs: the entry ending was cut short by StopAtOnce.
    bool EntryStopped() const { return entryStopped_; }
    // Symbolic links of the last run that this user or file system could
    // not make, made as hard links, copies or junctions instead.
    std::uint64_t LinksStoodIn() const { return linksStoodIn_; }
    // The NTFS streams of the last run's files that were left out: the
    // destination (or this system) keeps no such streams, or the library
    // handed their data over to no one. The files themselves are whole.
    std::uint64_t StreamsLeftOut() const { return streamsLeftOut_; }

    // A run that ended with errors or was aborted keeps what it replaced
    // aside until its owner decides; one that ended without errors keeps its
    // files at once. CanUndo: the last run failed and changed the destination.
    bool CanUndo() const;
    // Removes what the last run installed (files and links, then the folders
    // it made, when empty) and puts back what it replaced. Step is told after
    // each file or link, with how many of how many are done.
    TUndoResult UndoLastRun(const std::function<void(std::uint64_t Done, std::uint64_t Total)>& Step = {});
    // Keeps what the last run installed and drops what it replaced.
    void KeepLastRun();
    // What runs that never ended (the program was killed) left in Dir: the
    // files they added and those they kept aside; and putting Dir back.
    static TLeftOvers LeftOvers(const std::string& Dir);
    static TUndoResult RestoreLeftOvers(const std::string& Dir);

private:
    // One run's steps and what they share (UnRAR.cpp).
    class RunSteps;
    void Run(const std::string& ArcPath);
    // The destination's root, absolute, with its final separator.
    std::string RootPath() const;
    // The archive's type is one a run takes: RAR, plain or self-extracting.
    bool IsRarType() const { return arcType_ == atRAR || arcType_ == atRarExe; }
    // Where a stored name lands, as the component base makes it (a '\' of
    // a Unix host kept as a character); empty when it refuses the name.
    // Leaves the target in CurrentFile.
    std::optional<std::string> TargetOf(const std::string& Name, bool UnixHost);

    // The trees the last run wrote to, while its owner has not decided.
    std::unique_ptr<unrar_target::Destinations> lastRun_;
    std::optional<TRarTotals> runTotals_;
    std::uint64_t bytesOfEntriesDone_ = 0;
    std::uint64_t filesDone_ = 0;
    std::uint64_t streamsLeftOut_ = 0;
    bool entryStopped_ = false;
    std::uint64_t linksStoodIn_ = 0;
};
