#include "archive/UnRARCallbacks.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <limits>

#include "archive/PathNames.h"
#include "archive/UnRARSystem.h"
#include "platform/FileSystem.h"
#include "platform/MessagePump.h"

namespace fs = std::filesystem;

namespace unrar_callbacks {

TUnRAR* ActiveUnRAR = nullptr;
std::function<void(std::uint8_t)> ProgressHook;
std::uint8_t LastPercent = 0;
std::uint64_t FileTotal = 0;
std::uint64_t FileRemaining = 0;
TRunState RunState;

namespace {

constexpr auto kPumpInterval = std::chrono::milliseconds(50);
constexpr int kMaxVolumeRequests = 3;

}  // namespace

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
    const std::string folder = FolderPart(archive, NativePathStyle);
    std::string stem = FileNamePart(archive, NativePathStyle);
    std::string lower = stem;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (const std::size_t part = lower.rfind(".part"); part != std::string::npos)
        stem.resize(part);
    else if (const std::size_t dot = stem.rfind('.'); dot != std::string::npos && dot > 0)
        stem.resize(dot);
    std::error_code ec;
    for (fs::directory_iterator it(PathOf(folder.empty() ? "." : folder), ec), end; !ec && it != end;
         it.increment(ec)) {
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
    RunState.LastPump = Clock::now();
}

int ProcessDataProc(unsigned char* Addr, int Size) {
    if (RunState.PendingException) return 0;
    if (RunState.StopAtOnce) return 0;
    const auto delivered = static_cast<std::uint64_t>(Size < 0 ? 0 : Size);
    try {
        if (unrar_staged::StagedFile* file = RunState.File; file && !file->Append(Addr, delivered)) return 0;
        FileRemaining -= std::min(delivered, FileRemaining);
        const std::uint64_t processed = FileTotal - FileRemaining;
        if (ProgressEventDue(FileTotal, processed, LastPercent, RunState.ProgressStep)) {
            if (ProgressHook) ProgressHook(LastPercent);
            RunState.LastPump = Clock::now();
        } else if (Clock::now() - RunState.LastPump > kPumpInterval) {
            // Large blocks or a large file: keep the window alive between steps.
            PumpMessages();
        }
    } catch (...) {
        RunState.PendingException = std::current_exception();
        return 0;
    }
    // Asked for while the handlers ran.
    return RunState.StopAtOnce ? 0 : 1;
}

// Refuses the volume for the rest of the run; the request has been reported.
int RefuseVolume(const std::string& requested) {
    RunState.RefusedVolume = requested;
    RunState.VolumeReported = true;
    return 0;
}

// The library asks for a volume it cannot open: the run's handler decides;
// requested becomes the name of the volume found. Or it says which volume
// it opened next.
int VolumeRequest(std::string& requested, int Mode) {
    if (Mode != RAR_VOL_ASK) {
        // The library opened it: the names of the entries that start there
        // are read from it.
        try {
            RunState.VolumesOpened.push_back(requested);
        } catch (...) {
            if (!RunState.PendingException) RunState.PendingException = std::current_exception();
        }
        return 1;
    }
    if (RunState.PendingException || !ActiveUnRAR) return 0;
    try {
        TUnRAR& self = *ActiveUnRAR;
        if (requested == RunState.RefusedVolume) return 0;
        if (requested != RunState.LastVolumeRequested) {
            RunState.LastVolumeRequested = requested;
            RunState.VolumeRequests = 1;
        } else if (++RunState.VolumeRequests > kMaxVolumeRequests) {
            RefuseVolume(requested);
            self.ReportError(RunState.ArchivePath, "0", errNextVolume);
            return 0;
        }
        std::string fn = FileNamePart(requested, self.Style);
        std::string dir = FolderPart(requested, self.Style);
        if (dir.empty()) dir = FileSystem::CurrentDir();
        // Without a handler it has said so; a cancel needs no word.
        if (!self.AskNextVolume(dir, fn, "0")) return RefuseVolume(requested);
        // The volume was found in the current folder: tell the library where.
        const std::string found = FileSystem::FullPath(fn);
        if (!IsRegularFile(found)) {
            RefuseVolume(requested);
            self.ReportError(found, "0", errOpen);
            return 0;
        }
        requested = found;
        return 1;
    } catch (...) {
        RunState.PendingException = std::current_exception();
        return 0;
    }
}

void RethrowPending() {
    if (RunState.PendingException) std::rethrow_exception(std::exchange(RunState.PendingException, nullptr));
}

int SurveyVolume(std::string&, int Mode) { return Mode == RAR_VOL_ASK ? 0 : 1; }

}  // namespace unrar_callbacks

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
