#pragma once
// Private to the extractor: the library's handle of an open archive and the
// records a header is read into, as the run and the survey use them.

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "archive/UnRAR.h"
#include "archive/UnRARSystem.h"
#include "archive/UnRARTarget.h"

namespace unrar_binding {

constexpr std::size_t kRedirNameChars = 1024;


// The library's handle of an open archive, closed when it goes.
class ArchiveHandle {
public:
    ArchiveHandle() = default;
    ArchiveHandle(const ArchiveHandle&) = delete;
    ArchiveHandle& operator=(const ArchiveHandle&) = delete;
    ~ArchiveHandle() { Close(); }

    // Opens path; the library's result code, ERAR_SUCCESS when it is open.
    int Open(const std::string& path, unsigned int mode, char* comment = nullptr, unsigned int commentSize = 0) {
        Close();
        unsigned int result = ERAR_SUCCESS;
        void* handle = unrar_names::Open(path, mode, comment, commentSize, result);
        if (result != ERAR_SUCCESS || !handle) {
            if (handle) UnRARFunctions().RARCloseArchive(handle);
            return result != 0 ? static_cast<int>(result) : int{ERAR_EOPEN};
        }
        handle_ = handle;
        return ERAR_SUCCESS;
    }
    void Close() {
        if (handle_) UnRARFunctions().RARCloseArchive(std::exchange(handle_, nullptr));
    }
    void* get() const { return handle_; }

private:
    void* handle_ = nullptr;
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
int ReadEntry(void* handle, HeaderRecords& records, unrar_target::Header& entry);

// Old archives keep their comment inside the main header; the library
// reports a damaged header at the end of some that are otherwise sound.
bool HasOldStyleComment(const std::string& path, std::int32_t arcOffset);

}  // namespace unrar_binding
