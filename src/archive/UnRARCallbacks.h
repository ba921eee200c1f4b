#pragma once
// Private to the extractor: a run's process-wide state, since the library's
// callbacks carry no context, and the callbacks. Only one run may be in
// progress at a time.

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "archive/UnRAR.h"
#include "archive/UnRARStaged.h"
#include "platform/ConfinedTree.h"

namespace unrar_callbacks {

using Clock = std::chrono::steady_clock;

extern TUnRAR* ActiveUnRAR;
extern std::function<void(std::uint8_t)> ProgressHook;
extern std::uint8_t LastPercent;
extern std::uint64_t FileTotal;
extern std::uint64_t FileRemaining;

// The rest of a run's process-wide state: set as a whole when a run starts,
// cleared as a whole when it ends.
struct TRunState {
    bool InProgress = false;
    // From the extraction of an entry until the run has counted it done:
    // FileTotal holds its size.
    bool InEntry = false;
    std::string ArchivePath{};  // for VolumeRequest's report
    int ProgressStep = 10;
    // Where the entry's data goes: the library only tests, our tree writes.
    unrar_staged::StagedFile* File = nullptr;
    // An exception from a handler inside a callback waits here until the
    // library call has returned; it is never thrown through the library.
    std::exception_ptr PendingException{};
    Clock::time_point LastPump{};
    // The library asks again for a volume it still cannot open; after
    // kMaxVolumeRequests requests for the same one the run gives up.
    std::string LastVolumeRequested{};
    int VolumeRequests = 0;
    std::string RefusedVolume{};  // asked again after it was refused: refused at once
    // A volume request of this run has been reported already: the failures
    // that follow from it are not reported again.
    bool VolumeReported = false;
    // StopAtOnce: the library is told to stop at the next block it delivers.
    bool StopAtOnce = false;
    // The further volumes the library opened, in order.
    std::vector<std::string> VolumesOpened{};
};
extern TRunState RunState;


// The first name beside the archive that the library might open as a
// further volume of its set and that is no regular file (empty when there is
// none).
std::string UnsafeVolume(const std::string& archive);
// Lets pending window messages run, and notes when.
void PumpMessages();
// The library's data callback: the entry's bytes go to the run's file.
int ProcessDataProc(unsigned char* Addr, int Size);
// The library asks for a volume it cannot open: the run's handler decides.
int VolumeRequest(std::string& requested, int Mode);
// A survey asks for no volume: one that is missing ends it.
int SurveyVolume(std::string& requested, int Mode);
// An exception a handler threw inside a callback, thrown now that the
// library call has returned.
void RethrowPending();

}  // namespace unrar_callbacks
