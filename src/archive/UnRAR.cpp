#include "archive/UnRAR.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "archive/PathNames.h"
#include "archive/UnRARSystem.h"
#include "archive/UnRARTarget.h"
#include "platform/ConfinedTree.h"
#include "platform/FileSystem.h"
#include "platform/MessagePump.h"
#include "platform/SharedLibrary.h"

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// Binding

// Fallbacks answer with the library's own failure codes and touch no record.
void* FallbackOpenArchive(RAROpenArchiveData*) { return nullptr; }
int FallbackCloseArchive(void*) { return ERAR_SUCCESS; }
int FallbackReadHeader(void*, RARHeaderData*) { return ERAR_BAD_DATA; }
int FallbackProcessFile(void*, int, char*, char*) { return ERAR_BAD_ARCHIVE; }
void FallbackSetChangeVolProc(void*, CHANGEVOLPROC) {}
void FallbackSetProcessDataProc(void*, PROCESSDATAPROC) {}
void FallbackSetPassword(void*, char*) {}

constexpr TUnRARFunctions kFallbacks = {
    FallbackOpenArchive,      FallbackCloseArchive,       FallbackReadHeader,  FallbackProcessFile,
    FallbackSetChangeVolProc, FallbackSetProcessDataProc, FallbackSetPassword, nullptr,
};

SharedLibrary UnRARModule;
bool UnRARLoadedFlag = false;
TUnRARFunctions Functions = kFallbacks;

template <typename F>
bool LookUp(F& slot, const char* name) {
    slot = reinterpret_cast<F>(UnRARModule.Symbol(name));
    return slot != nullptr;
}

// ---------------------------------------------------------------------------
// Extractor: process-wide state, since the library's callbacks carry no
// context. Only one run may be in progress at a time.

TUnRAR* ActiveUnRAR = nullptr;
std::function<void(std::uint8_t)> ProgressHook;
int ProgressStepValue = 10;
std::uint8_t LastPercent = 0;
std::uint64_t FileTotal = 0;
std::uint64_t FileRemaining = 0;
// From the extraction of an entry until the run has counted it done:
// FileTotal holds its size.
bool InEntry = false;
bool RunInProgress = false;
std::string RunArchivePath;  // the archive of the run in progress, for ChangeVolProc's report
// Where an old archive's link target, delivered as data, is gathered.
std::string* LinkCapture = nullptr;
constexpr std::size_t kMaxLinkData = 4096;
// An exception from a handler inside a callback waits here until the
// library call has returned; it is never thrown through the library.
std::exception_ptr PendingException;

using Clock = std::chrono::steady_clock;
constexpr auto kPumpInterval = std::chrono::milliseconds(50);
Clock::time_point LastPump;

// The library asks again for a volume it still cannot open; after this many
// requests for the same one the run gives up.
constexpr int kMaxVolumeRequests = 3;
std::string LastVolumeRequested;
int VolumeRequests = 0;
std::string RefusedVolume;  // asked again after it was refused: refused at once
// A volume request of this run has been reported already: the failures that
// follow from it are not reported again.
bool VolumeReported = false;
// The library's volume name buffer holds at least this many bytes.
constexpr std::size_t kVolumeNameBuffer = 1024;

constexpr int kMaxArchivePasswordTries = 3;
constexpr std::size_t kCommentBufferSize = 16384;
constexpr std::size_t kRedirNameChars = 1024;

// Volumes are opened by the library, which would wait for ever on a pipe
// nobody writes, or read a device without end.
bool IsRegularFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(PathOf(path), ec);
}

// The first name beside the archive that the library might open as a further
// volume of its set and that is no regular file (empty when there is none):
// every name that starts like the archive's, up to its ".partN" or its
// extension.
std::string UnsafeVolume(const std::string& archive) {
    if (!IsRegularFile(archive)) return archive;
    const fs::path path = PathOf(archive);
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::string stem = TextOf(path.filename());
    std::string lower = stem;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (const std::size_t part = lower.rfind(".part"); part != std::string::npos)
        stem.resize(part);
    else if (const std::size_t dot = stem.rfind('.'); dot != std::string::npos && dot > 0)
        stem.resize(dot);
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = TextOf(it->path().filename());
        if (!name.starts_with(stem + ".")) continue;
        const fs::file_type type = fs::status(it->path(), ec).type();
        if (!ec && type != fs::file_type::regular && type != fs::file_type::directory &&
            type != fs::file_type::not_found)
            return TextOf(it->path());
        ec.clear();
    }
    return {};
}

void PumpMessages() {
    MessagePump::ProcessMessages();
    LastPump = Clock::now();
}

int ProcessDataProc(unsigned char* Addr, int Size) {
    if (PendingException) return 0;
    if (LinkCapture) {
        if (Size > 0 && LinkCapture->size() <= kMaxLinkData)
            LinkCapture->append(reinterpret_cast<const char*>(Addr),
                                std::min<std::size_t>(static_cast<std::size_t>(Size), kMaxLinkData + 1));
        return 1;
    }
    try {
        const auto delivered = static_cast<std::uint64_t>(Size < 0 ? 0 : Size);
        FileRemaining -= std::min(delivered, FileRemaining);
        const std::uint64_t processed = FileTotal - FileRemaining;
        if (ProgressEventDue(FileTotal, processed, LastPercent, ProgressStepValue)) {
            if (ProgressHook) ProgressHook(LastPercent);
            LastPump = Clock::now();
        } else if (Clock::now() - LastPump > kPumpInterval) {
            // Large blocks or a large file: keep the window alive between steps.
            PumpMessages();
        }
    } catch (...) {
        PendingException = std::current_exception();
        return 0;
    }
    return 1;
}

int ChangeVolProc(char* ArcName, int Mode) {
    if (Mode != RAR_VOL_ASK) return 1;
    if (PendingException || !ActiveUnRAR || !ArcName) return 0;
    try {
        TUnRAR& self = *ActiveUnRAR;
        const std::string requested = ArcName;
        if (requested == RefusedVolume) return 0;
        if (requested == LastVolumeRequested) {
            if (++VolumeRequests > kMaxVolumeRequests) {
                RefusedVolume = requested;
                VolumeReported = true;
                self.ReportError(RunArchivePath, "0", errNextVolume);
                return 0;
            }
        } else {
            LastVolumeRequested = requested;
            VolumeRequests = 1;
        }
        std::string fn = FileNamePart(requested, self.Style);
        std::string dir = FolderPart(requested, self.Style);
        if (dir.empty()) dir = FileSystem::CurrentDir();
        if (!self.AskNextVolume(dir, fn, "0")) {
            // Without a handler it has said so; a cancel needs no word.
            RefusedVolume = requested;
            VolumeReported = true;
            return 0;
        }
        // The volume was found in the current folder: tell the library where.
        const std::string found = FileSystem::FullPath(fn);
        if (!IsRegularFile(found)) {
            RefusedVolume = requested;
            VolumeReported = true;
            self.ReportError(found, "0", errOpen);
            return 0;
        }
        if (found != requested && found.size() < kVolumeNameBuffer)
            std::memcpy(ArcName, found.c_str(), found.size() + 1);
        return 1;
    } catch (...) {
        PendingException = std::current_exception();
        return 0;
    }
}

void RethrowPending() {
    if (PendingException) std::rethrow_exception(std::exchange(PendingException, nullptr));
}

// ---------------------------------------------------------------------------
// Helpers of a run

std::string Trimmed(const char* name, std::size_t capacity) {
    std::string s(name, strnlen(name, capacity));
    std::size_t begin = 0;
    std::size_t end = s.size();
    // Control characters around a name go; blanks are part of it, as the
    // archive names the file.
    while (begin < end && static_cast<unsigned char>(s[begin]) < 32) ++begin;
    while (end > begin && static_cast<unsigned char>(s[end - 1]) < 32) --end;
    return s.substr(begin, end - begin);
}

std::string WideToUtf8(const wchar_t* text, std::size_t capacity) {
    std::string out;
    for (std::size_t i = 0; i < capacity && text[i] != 0; ++i) {
        auto c = static_cast<std::uint32_t>(text[i]);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string Absolute(const std::string& path) {
    if (!path.empty() && path.front() == '/') return path;
    return AddBackslash(FileSystem::CurrentDir(), PathStyle::Posix) + path;
}

bool IsAbsoluteLinkTarget(const std::string& target) {
    if (target.empty()) return false;
    if (target.front() == '/' || target.front() == '\\') return true;
    return target.size() >= 2 && target[1] == ':';  // a Windows drive
}

// Old archives keep their comment inside the main header; the library
// reports a damaged header at the end of some that are otherwise sound.
bool HasOldStyleComment(const std::string& path, std::int32_t arcOffset) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(arcOffset > 0 ? arcOffset - 1 : 0);
    std::array<unsigned char, 12> head{};
    in.read(reinterpret_cast<char*>(head.data()), head.size());
    if (in.gcount() != static_cast<std::streamsize>(head.size())) return false;
    static constexpr unsigned char kSignature[] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
    if (std::memcmp(head.data(), kSignature, sizeof kSignature) != 0) return false;
    const unsigned type = head[9];
    const unsigned flags = head[10] | (head[11] << 8);
    return type == 0x73 && (flags & 0x0002) != 0;
}

// One entry as the run needs it, from either header record.
struct Entry {
    std::string name;
    unsigned int flags = 0;
    std::uint64_t size = 0;
    unsigned int hostOS = 0;
    unsigned int attr = 0;
    unsigned int time = 0;
    unsigned int redirType = REDIR_NONE;
    std::string redirTarget;
    bool unknownLink = false;  // a link whose target the basic record cannot tell
    // The records hold names and link targets up to a fixed size: one that
    // fills it may have been cut, and is never installed shortened.
    bool nameWhole = true;
    bool redirWhole = true;
    // Modification time as Unix seconds and nanoseconds, where the record has it.
    std::optional<std::pair<std::int64_t, long>> mtime;
};

// The records a header is read into, kept across reads.
struct HeaderRecords {
    RARHeaderData basic{};
    RARHeaderDataEx extended{};
    std::array<wchar_t, kRedirNameChars> redirName{};

    void Attach() {
        basic.CmtBuf = nullptr;
        extended.CmtBuf = nullptr;
        extended.RedirName = redirName.data();
        extended.RedirNameSize = static_cast<unsigned int>(redirName.size());
    }
};

// Reads the next header into entry, through the extended reader when the
// library has it; the library's result code.
int ReadEntry(void* handle, HeaderRecords& records, Entry& entry) {
    const TUnRARFunctions& fn = Functions;
    entry = Entry{};
    if (fn.RARReadHeaderEx) {
        RARHeaderDataEx& h = records.extended;
        records.redirName[0] = 0;
        const int r = fn.RARReadHeaderEx(handle, &h);
        if (r != 0) return r;
        entry.name = Trimmed(h.FileName, sizeof h.FileName);
        entry.nameWhole = strnlen(h.FileName, sizeof h.FileName) < sizeof h.FileName - 1;
        entry.flags = h.Flags;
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
            entry.mtime =
                std::pair<std::int64_t, long>{since1970 / 10000000, static_cast<long>(since1970 % 10000000) * 100};
        }
        if (entry.redirType != REDIR_NONE) {
            entry.redirTarget = WideToUtf8(records.redirName.data(), records.redirName.size());
            entry.redirWhole =
                wcsnlen(records.redirName.data(), records.redirName.size()) < records.redirName.size() - 1;
        }
    } else {
        RARHeaderData& h = records.basic;
        const int r = fn.RARReadHeader(handle, &h);
        if (r != 0) return r;
        entry.name = Trimmed(h.FileName, sizeof h.FileName);
        entry.nameWhole = strnlen(h.FileName, sizeof h.FileName) < sizeof h.FileName - 1;
        entry.flags = h.Flags;
        entry.size = h.UnpSize;
        entry.hostOS = h.HostOS;
        entry.attr = h.FileAttr;
        entry.time = h.FileTime;
    }
    entry.unknownLink = entry.hostOS == HOST_UNIX && (entry.attr & 0170000) == 0120000 && entry.redirType == REDIR_NONE;
    return ERAR_SUCCESS;
}

// Attribute bit 0x10 means a folder only in archives made on MS-DOS or
// Windows; elsewhere the attributes are mode bits (0x10: group-writable).
bool IsFolder(const Entry& entry) {
    return (entry.flags & RHDF_DIRECTORY) != 0 ||
           ((entry.hostOS == HOST_MSDOS || entry.hostOS == HOST_WIN32) && (entry.attr & 0x10));
}

// A survey asks for no volume: one that is missing ends it.
int SurveyChangeVolProc(char*, int Mode) { return Mode == RAR_VOL_ASK ? 0 : 1; }

// Not a std::runtime_error: failures this run has reported end it quietly,
// while an E_RAISE from a handler reaches the caller like any other exception.
struct RunFailed {};

}  // namespace

// ---------------------------------------------------------------------------

void UnRARStartUpFrom(std::initializer_list<const char*> localNames, std::initializer_list<const char*> systemNames) {
    UnRARShutDown();
    EnsureUtf8CharacterType();
    LoadTimeZoneOnce();
    if (!UnRARModule.Load(localNames, systemNames)) return;
    TUnRARFunctions found{};
    const bool complete =
        LookUp(found.RAROpenArchive, "RAROpenArchive") && LookUp(found.RARCloseArchive, "RARCloseArchive") &&
        LookUp(found.RARReadHeader, "RARReadHeader") && LookUp(found.RARProcessFile, "RARProcessFile") &&
        LookUp(found.RARSetChangeVolProc, "RARSetChangeVolProc") &&
        LookUp(found.RARSetProcessDataProc, "RARSetProcessDataProc") && LookUp(found.RARSetPassword, "RARSetPassword");
    if (!complete) {
        // A library without one of the seven counts as missing.
        UnRARModule.Release();
        return;
    }
    LookUp(found.RARReadHeaderEx, "RARReadHeaderEx");
    Functions = found;
    UnRARLoadedFlag = true;
}

void UnRARStartUp() { UnRARStartUpFrom({"libunrar.so", "libunrar.so.5"}, {"libunrar.so.5", "libunrar.so"}); }

void UnRARShutDown() {
    Functions = kFallbacks;
    UnRARLoadedFlag = false;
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
            return ResultCode > ERAR_EWRITE ? errLibraryFailure : 0;
    }
}

bool ProgressEventDue(std::uint64_t Total, std::uint64_t Processed, std::uint8_t& LastPercent, int Step) {
    if (Processed == 0 || Total == 0) return false;
    if (Processed >= Total) {
        LastPercent = 100;
        return true;
    }
    constexpr std::uint64_t kSafe = std::numeric_limits<std::uint64_t>::max() / 100;
    const std::uint64_t p = Processed <= kSafe ? Processed * 100 / Total : Processed / (Total / 100);
    const std::uint8_t old = LastPercent;
    LastPercent = static_cast<std::uint8_t>(std::min<std::uint64_t>(p, 99));
    return Step > 0 && LastPercent % Step == 0 && LastPercent != old;
}

// ---------------------------------------------------------------------------

TUnRAR::TUnRAR(TComponent* AOwner) : TUnBase(AOwner) {}

TUnRAR::~TUnRAR() {
    // Undecided: what was kept aside stays for a later run to put back.
    lastRun_.reset();
    if (ActiveUnRAR == this) ActiveUnRAR = nullptr;
}

bool TUnRAR::Running() { return RunInProgress; }

void TUnRAR::Activate() {
    if (RunInProgress) {
        // Started from a handler of the run in progress: the callbacks and
        // counters are process-wide, so this one is refused untouched.
        ReportError(archiveFile_, "0", errBusy);
        return;
    }
    RunInProgress = true;
    struct Reset {
        ~Reset() {
            RunInProgress = false;
            PendingException = nullptr;
        }
    } reset;
    if (!CharacterTypeIsUtf8()) EnsureUtf8CharacterType();
    ProgressHook = [this](std::uint8_t percent) { DoProgress(percent); };
    ProgressStepValue = ::ProgressStep(ProgressNotify);
    const std::string arcPath = archiveFile_;
    Run(arcPath);
}

namespace {

using FileSystem::ConfinedTree;
using unrar_target::Parts;

// What an entry is, as far as where its bytes come from is concerned.
enum class EntryKind { File, Symlink, HardLink, Copy };

EntryKind KindOf(const Entry& entry) {
    switch (entry.redirType) {
        case REDIR_UNIXSYMLINK:
        case REDIR_WINSYMLINK:
        case REDIR_JUNCTION:
            return EntryKind::Symlink;
        case REDIR_HARDLINK:
            return EntryKind::HardLink;
        case REDIR_FILECOPY:
            return EntryKind::Copy;
        default:
            return entry.unknownLink ? EntryKind::Symlink : EntryKind::File;
    }
}

bool WindowsHost(const Entry& entry) { return entry.hostOS == HOST_MSDOS || entry.hostOS == HOST_WIN32; }

// A stored link target as this system makes it; empty when it cannot be
// made here (an absolute one above all).
std::string LinkTargetOf(const Entry& entry) {
    std::string target = entry.redirTarget;
    if (entry.redirType == REDIR_WINSYMLINK || entry.redirType == REDIR_JUNCTION) {
        // Absolute Windows targets start with \??\ (or its '/' form).
        if (target.starts_with("\\?"
                               "?\\") ||
            target.starts_with("/?"
                               "?/"))
            return {};
        std::replace(target.begin(), target.end(), '\\', '/');
    }
    return IsAbsoluteLinkTarget(target) ? std::string() : target;
}

// The error number of a write the tree refused.
int PlacementError(ConfinedTree::Status status, int error) {
    switch (status) {
        case ConfinedTree::Status::Ok:
            return 0;
        case ConfinedTree::Status::LinkOnTheWay:
            return errUnsafeName;
        default:
            return error == ENAMETOOLONG ? int{errNameTooLong} : int{errCreate};
    }
}

// A symbolic link met during the run, made after every other entry.
struct PendingLink {
    ConfinedTree* tree;
    Parts at;
    std::string target;
    std::string shown;  // its target path, for the events
};

// A folder entry, made once the files are in place.
struct PendingFolder {
    ConfinedTree* tree;
    Parts at;
    std::string shown;
    std::optional<std::pair<std::int64_t, long>> time;
};

// Failures that lie in the destination rather than in the entry: they would
// repeat for every entry.
int DestinationError(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
            return errDestinationUnwritable;
        case ENOSPC:
        case EDQUOT:
            return errDiskFull;
        default:
            return 0;
    }
}

}  // namespace

// The trees a run writes to, one per destination root it met; kept after a
// run that failed, until its owner undoes or keeps what it did.
struct TUnRAR::RunTrees {
    std::map<std::string, std::unique_ptr<ConfinedTree>> trees;
    ConfinedTree* last = nullptr;

    ConfinedTree& For(const std::string& root) {
        if (last && last->Root() == root) return *last;
        auto& slot = trees[root];
        if (!slot) slot = std::make_unique<ConfinedTree>(root);
        return *(last = slot.get());
    }
    bool Changed() const {
        return std::any_of(trees.begin(), trees.end(), [](const auto& t) { return t.second->Changed(); });
    }
};

namespace {}  // namespace

void TUnRAR::Run(const std::string& ArcPath) {
    ActiveUnRAR = this;
    RecordCounter = 0;
    bytesOfEntriesDone_ = 0;
    filesDone_ = 0;
    InEntry = false;
    RunArchivePath = ArcPath;
    LastVolumeRequested.clear();
    RefusedVolume.clear();
    VolumeRequests = 0;
    VolumeReported = false;
    LastPump = Clock::now();
    // A run whose owner never decided leaves what it kept aside for a later
    // run to put back.
    lastRun_.reset();

    const TUnRARFunctions& fn = Functions;
    void* handle = nullptr;
    bool activated = false;
    bool runFailed = false;
    std::exception_ptr failure;

    const auto fail = [this](const std::string& path, int number) {
        ReportError(path, "0", number);
        throw RunFailed{};
    };

    std::array<char, kCommentBufferSize> comment{};
    HeaderRecords records;
    std::string openPath = ArcPath;

    const auto open = [&] {
        if (const std::string bad = UnsafeVolume(openPath); !bad.empty()) fail(bad, errOpen);
        RAROpenArchiveData archive{};
        archive.ArcName = openPath.data();
        archive.OpenMode = RAR_OM_EXTRACT;
        archive.CmtBuf = comment.data();
        archive.CmtBufSize = static_cast<unsigned int>(comment.size());
        handle = fn.RAROpenArchive(&archive);
        if (archive.OpenResult != ERAR_SUCCESS || !handle) {
            handle = nullptr;
            fail(ArcPath,
                 UnRARErrorNumber(archive.OpenResult != 0 ? static_cast<int>(archive.OpenResult) : int{ERAR_EOPEN}));
        }
        fn.RARSetProcessDataProc(handle, ProcessDataProc);
        fn.RARSetChangeVolProc(handle, ChangeVolProc);
        records.Attach();
        if (!Password.empty()) fn.RARSetPassword(handle, Password.data());
    };

    Entry entry;
    const auto readHeader = [&] {
        const int r = ReadEntry(handle, records, entry);
        RethrowPending();
        return r;
    };
    // Every entry the survey counted ends here, extracted or not, before its
    // OnEnd, so that the overall figures reach the totals exactly.
    const auto entryDone = [&] {
        bytesOfEntriesDone_ += entry.size;
        ++filesDone_;
        InEntry = false;
    };
    const auto skip = [&] {
        fn.RARProcessFile(handle, RAR_SKIP, nullptr, nullptr);
        RethrowPending();
    };
    // number: 0 done, an error number, or -1 failed and said already.
    const auto ended = [&](int number) {
        if (number > 0) ReportError(CurrentFile, "0", number);
        if (OnEnd) OnEnd(this, CurrentFile, number == 0);
    };

    auto destinations = std::make_unique<RunTrees>();
    std::vector<PendingLink> links;
    std::vector<PendingFolder> folders;
    // A failure of the destination itself ends the run, said once.
    const auto destinationFailed = [&](ConfinedTree& tree, int error) {
        const int number = DestinationError(error);
        if (number == 0) return;
        std::string root = tree.Root();
        while (root.size() > 1 && root.back() == '/') root.pop_back();
        fail(root, number);
    };

    // The library writes a file's data, times and attributes into staging
    // under a name of ours; then it is moved to its place.
    const auto writeFile = [&](ConfinedTree& tree, const Parts& parts) {
        if (const auto s = tree.Prepare(); s != ConfinedTree::Status::Ok) {
            destinationFailed(tree, tree.Error());
            skip();
            return PlacementError(s, tree.Error());
        }
        const std::string name = tree.NewStagingFile();
        std::string folder = tree.StagingFolderPath();
        std::string path = tree.StagingPath(name);
        errno = 0;
        const int e = fn.RARProcessFile(handle, RAR_EXTRACT, folder.data(), path.data());
        const int error = errno;
        RethrowPending();
        if (e != ERAR_SUCCESS) {
            // The library removes what it wrote of a file it could not
            // finish: a file larger than the room left did not fit.
            const bool full = tree.FreeBytes() < entry.size;
            tree.DropStaging(name);
            if (e == ERAR_ECREATE || e == ERAR_EWRITE || e == ERAR_ECLOSE)
                destinationFailed(tree, full ? ENOSPC : error);
            // The volume request has said why already.
            if (e == ERAR_EOPEN && VolumeReported) return -1;
            return UnRARErrorNumber(e);
        }
        const auto placed = tree.Place(name, parts);
        if (placed == ConfinedTree::Status::Failed) destinationFailed(tree, tree.Error());
        return PlacementError(placed, tree.Error());
    };
    // Old archives keep a link's target as the entry's data.
    const auto readLinkData = [&](std::string& target) {
        std::string data;
        LinkCapture = &data;
        const int e = fn.RARProcessFile(handle, RAR_TEST, nullptr, nullptr);
        LinkCapture = nullptr;
        RethrowPending();
        if (e != ERAR_SUCCESS) return UnRARErrorNumber(e);
        if (data.size() > kMaxLinkData) return int{errUnsafeLink};
        target = data;
        return IsAbsoluteLinkTarget(target) || target.empty() ? int{errUnsafeLink} : 0;
    };
    // Hard links and copies come from a regular file this run placed.
    const auto writeFromSource = [&](ConfinedTree& tree, const Parts& parts, const Parts& source, bool hard) {
        skip();
        const auto made = hard ? tree.MakeHardLink(source, parts) : tree.MakeCopy(source, parts);
        if (made == ConfinedTree::Status::Failed && tree.Error() == ENOENT) return int{errLinkSource};
        return PlacementError(made, tree.Error());
    };
    // Links last, each judged against the tree the run has made.
    const auto makeLinks = [&] {
        bool anyFailed = false;
        std::map<ConfinedTree*, unrar_target::LinkJudge> judges;
        for (const PendingLink& link : links) {
            CurrentFile = link.shown;
            auto judge = judges.find(link.tree);
            if (judge == judges.end()) {
                std::error_code ec;
                std::string real = std::filesystem::canonical(link.tree->Root(), ec).string();
                if (ec) real = link.tree->Root();
                while (real.size() > 1 && real.back() == '/') real.pop_back();
                judge = judges.emplace(link.tree, unrar_target::LinkJudge(*link.tree, real)).first;
            }
            int number = errUnsafeLink;
            if (judge->second.Allows(link.at, link.target)) {
                const auto made = link.tree->MakeSymlink(link.at, link.target);
                number = PlacementError(made, link.tree->Error());
            }
            anyFailed = anyFailed || number != 0;
            ended(number);
        }
        links.clear();
        return anyFailed;
    };

    try {
        if (!UnRARLoaded()) fail(ArchiveFile(), errNoLibrary);
        if (archiveFile_.empty()) fail(ArchiveFile(), errNoArchive);
        if (arcType_ != atRAR && arcType_ != atRarExe) fail(ArchiveFile(), errBadArchive);
        if (OnActivate) OnActivate(this);
        activated = true;

        open();
        SetAbort(false);
        const bool wildcards = HasWildcards(fileSpec_);
        int r = readHeader();

        // Encrypted headers: the password is needed before the first header.
        // RAR 4 keeps no check of it, so there a wrong one makes the first
        // header read as damaged.
        const auto refused = [&](int tries) { return r == ERAR_BAD_PASSWORD || (tries > 0 && r == ERAR_BAD_DATA); };
        for (int tries = 0; r == ERAR_MISSING_PASSWORD || refused(tries); ++tries) {
            bool tryAgain = true;
            const bool canAsk = OnGetPassword && tries < kMaxArchivePasswordTries;
            if (canAsk) OnGetPassword(this, FileNamePart(ArcPath, Style), Password, tryAgain);
            if (!canAsk || !tryAgain || Password.empty())
                fail(ArcPath, refused(tries) && tryAgain ? errBadPassword : errNoPassword);
            fn.RARCloseArchive(std::exchange(handle, nullptr));
            open();
            r = readHeader();
        }

        // A damaged first header reads like an empty archive.
        if (r == ERAR_END_ARCHIVE) fail(ArcPath, errNoEntries);

        bool entryFailed = false;
        const auto noteFolder = [&] {
            if (entry.name.empty() || !entry.nameWhole) return;
            backslashInName_ = entry.hostOS == HOST_UNIX;
            MakeTargetPath(CurrentFile);
            backslashInName_ = false;
            if (!TargetPathSafe()) return;
            const std::string root = Absolute(AddBackslash(ExtractDir(), Style));
            ConfinedTree& tree = destinations->For(root);
            auto below = unrar_target::PartsBelow(Absolute(CurrentFile), root, Style);
            if (below && below->front() != tree.StagingName())
                folders.push_back({&tree, std::move(*below), CurrentFile, entry.mtime});
        };
        while (r == ERAR_SUCCESS) {
            if (Abort()) break;
            CurrentFile = entry.name;
            if (IsFolder(entry) || !WildcardMatch(CurrentFile, fileSpec_)) {
                // Folders are made after the files, so that a release gets
                // its empty ones too; they are no files for the events.
                if (IsFolder(entry) && wildcards && WildcardMatch(CurrentFile, fileSpec_)) noteFolder();
                skip();
                r = readHeader();
                continue;
            }

            bool decision = true;
            if (entry.flags & RHDF_ENCRYPTED) {
                if (OnGetPassword) OnGetPassword(this, CurrentFile, Password, decision);
                if (Password.empty()) decision = false;
                if (!decision) fail(CurrentFile, errNoPassword);
                fn.RARSetPassword(handle, Password.data());
            }

            // Where the entry lands, as names below the destination's root;
            // what cannot land there whole is refused.
            const EntryKind kind = KindOf(entry);
            int refusal = 0;
            Parts parts;
            ConfinedTree* tree = nullptr;
            std::string linkTarget;
            std::optional<Parts> source;
            if (entry.name.empty()) {
                refusal = errBadData;
            } else if (!entry.nameWhole) {
                refusal = errNameTooLong;
            } else {
                backslashInName_ = entry.hostOS == HOST_UNIX;
                MakeTargetPath(CurrentFile);
                backslashInName_ = false;
                if (!TargetPathSafe()) refusal = errUnsafeName;
            }
            if (refusal == 0) {
                const std::string root = Absolute(AddBackslash(ExtractDir(), Style));
                tree = &destinations->For(root);
                auto below = unrar_target::PartsBelow(Absolute(CurrentFile), root, Style);
                if (!below || below->front() == tree->StagingName())
                    refusal = errUnsafeName;
                else
                    parts = std::move(*below);
            }
            if (refusal == 0 && kind != EntryKind::File && (!entry.redirWhole || entry.unknownLink))
                refusal = errUnsafeLink;
            if (refusal == 0 && kind == EntryKind::Symlink && !entry.redirTarget.empty()) {
                linkTarget = LinkTargetOf(entry);
                if (linkTarget.empty()) refusal = errUnsafeLink;
            }
            if (refusal == 0 && (kind == EntryKind::HardLink || kind == EntryKind::Copy)) {
                source = unrar_target::SourceParts(entry.redirTarget, WindowsHost(entry));
                if (!source) refusal = errUnsafeLink;
            }
            ConfinedTree::Look look;
            if (refusal == 0) {
                look = tree->Inspect(parts);
                if (look.status == ConfinedTree::Status::LinkOnTheWay) refusal = errUnsafeName;
            }
            if (refusal != 0) {
                entryDone();
                ended(refusal);
                entryFailed = true;
                if (!wildcards) break;
                skip();
                r = readHeader();
                continue;
            }

            FileRemaining = entry.size;
            decision = true;
            if (look.kind != ConfinedTree::Kind::Missing && OnFileExists)
                OnFileExists(this, CurrentFile, FileTimeToDate(static_cast<std::int32_t>(entry.time)), decision);
            if (decision && OnBegin) OnBegin(this, CurrentFile, RecordCounter + 1, decision);
            ++RecordCounter;
            if (decision) {
                FileTotal = entry.size;
                InEntry = true;
                int number = 0;
                bool deferred = false;
                switch (kind) {
                    case EntryKind::File:
                        number = writeFile(*tree, parts);
                        break;
                    case EntryKind::Symlink:
                        if (linkTarget.empty())
                            number = readLinkData(linkTarget);
                        else
                            skip();
                        if (number == 0) {
                            links.push_back({tree, parts, linkTarget, CurrentFile});
                            deferred = true;
                        }
                        break;
                    case EntryKind::HardLink:
                    case EntryKind::Copy:
                        number = writeFromSource(*tree, parts, *source, kind == EntryKind::HardLink);
                        break;
                }
                entryDone();
                if (number != 0) entryFailed = true;
                if (!deferred) ended(number);
                if (!wildcards) break;
            } else {
                entryDone();
                if (!wildcards) break;
                skip();
            }
            r = readHeader();
        }

        if (r == ERAR_BAD_DATA) {
            // Sound archives with an old-style comment end this way too.
            if (entryFailed || !HasOldStyleComment(ArcPath, ArcOffset))
                fail(CurrentFile.empty() ? ArcPath : CurrentFile, errBadData);
        } else if (r == ERAR_EOPEN && VolumeReported) {
            runFailed = true;
        } else if (r != ERAR_SUCCESS && r != ERAR_END_ARCHIVE) {
            fail(r == ERAR_EOPEN ? ArcPath : CurrentFile, UnRARErrorNumber(r));
        }
        runFailed = runFailed || entryFailed || Abort();
    } catch (const RunFailed&) {
        runFailed = true;
    } catch (...) {
        failure = std::current_exception();
        runFailed = true;
    }

    InEntry = false;
    LinkCapture = nullptr;
    if (handle) fn.RARCloseArchive(handle);
    PendingException = nullptr;
    // Folders and links of entries that ended before a reported failure are
    // made too; folder times last, since links change them.
    if (!failure) {
        try {
            // A folder whose place a link or a file holds was the business of
            // the entries below it, which said so.
            for (const PendingFolder& f : folders)
                if (const auto made = f.tree->MakeFolder(f.at); made == ConfinedTree::Status::Failed) {
                    runFailed = true;
                    ReportError(f.shown, "0", PlacementError(made, f.tree->Error()));
                }
            runFailed = makeLinks() || runFailed;
            for (const PendingFolder& f : folders)
                if (f.time) f.tree->SetFolderTime(f.at, f.time->first, f.time->second);
        } catch (...) {
            failure = std::current_exception();
            runFailed = true;
        }
    }
    for (auto& [root, tree] : destinations->trees) {
        tree->Finish();
        if (!runFailed) tree->Keep();
    }
    if (runFailed && destinations->Changed()) lastRun_ = std::move(destinations);
    if (activated && OnDeactivate) OnDeactivate(this);
    if (failure) std::rethrow_exception(failure);
}

bool TUnRAR::CanUndo() const { return lastRun_ && lastRun_->Changed(); }

TUndoResult TUnRAR::UndoLastRun() {
    TUndoResult total;
    if (!lastRun_) return total;
    for (auto& [root, tree] : lastRun_->trees) {
        const TUndoResult one = tree->Undo();
        total.removed += one.removed;
        total.restored += one.restored;
        total.failed += one.failed;
    }
    lastRun_.reset();
    return total;
}

void TUnRAR::KeepLastRun() {
    if (!lastRun_) return;
    for (auto& [root, tree] : lastRun_->trees) tree->Keep();
    lastRun_.reset();
}

std::uint64_t TUnRAR::LeftOverFiles(const std::string& Dir) { return ConfinedTree::LeftOvers(Dir); }

TUndoResult TUnRAR::RestoreLeftOvers(const std::string& Dir) { return ConfinedTree::RestoreLeftOvers(Dir); }

std::optional<TRarTotals> TUnRAR::Survey() const {
    if (!UnRARLoaded() || archiveFile_.empty() || (arcType_ != atRAR && arcType_ != atRarExe)) return std::nullopt;
    if (!UnsafeVolume(archiveFile_).empty()) return std::nullopt;
    const TUnRARFunctions& fn = Functions;
    std::string path = archiveFile_;
    RAROpenArchiveData archive{};
    archive.ArcName = path.data();
    archive.OpenMode = RAR_OM_LIST;
    void* handle = fn.RAROpenArchive(&archive);
    if (archive.OpenResult != ERAR_SUCCESS || !handle) return std::nullopt;
    fn.RARSetChangeVolProc(handle, SurveyChangeVolProc);
    std::string password = Password;
    if (!password.empty()) fn.RARSetPassword(handle, password.data());

    auto records = std::make_unique<HeaderRecords>();
    records->Attach();
    const bool wildcards = HasWildcards(fileSpec_);
    TRarTotals totals;
    Entry entry;
    int r;
    while ((r = ReadEntry(handle, *records, entry)) == ERAR_SUCCESS) {
        if (!IsFolder(entry) && WildcardMatch(entry.name, fileSpec_)) {
            // Sizes from a hostile header must not wrap round to a small total.
            totals.Bytes = entry.size > std::numeric_limits<std::uint64_t>::max() - totals.Bytes
                               ? std::numeric_limits<std::uint64_t>::max()
                               : totals.Bytes + entry.size;
            ++totals.Files;
            if (!wildcards) break;
        }
        if ((r = fn.RARProcessFile(handle, RAR_SKIP, nullptr, nullptr)) != ERAR_SUCCESS) break;
    }
    fn.RARCloseArchive(handle);
    // Sound archives with an old-style comment end with a damage report too.
    const bool complete = r == ERAR_SUCCESS || r == ERAR_END_ARCHIVE ||
                          (r == ERAR_BAD_DATA && HasOldStyleComment(archiveFile_, ArcOffset));
    if (!complete) return std::nullopt;
    return totals;
}

TOverallProgress TUnRAR::Overall() const {
    TOverallProgress p;
    const bool inWork = RunInProgress && ActiveUnRAR == this && InEntry;
    p.BytesDone = bytesOfEntriesDone_ + (inWork ? FileTotal - std::min(FileRemaining, FileTotal) : 0);
    p.FilesDone = filesDone_;
    if (runTotals_) {
        p.Known = true;
        p.BytesTotal = runTotals_->Bytes;
        p.FilesTotal = runTotals_->Files;
        p.BytesDone = std::min(p.BytesDone, p.BytesTotal);
        p.FilesDone = std::min(p.FilesDone, p.FilesTotal);
    }
    return p;
}
