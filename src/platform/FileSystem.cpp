/*
 * Builds the platform-neutral half of file reading on primitives such as Open, Size and ReadSome.
 * ReadWholeFile opens a local File, sizes a buffer from the reported size and loops over
 * File::Read, which itself loops over ReadSome and adds to a process-wide byte counter. Failures
 * come back as a ReadStatus, which ReadStatusText turns into words.
 */
#include "platform/FileSystem.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "platform/PathStyle.h"

namespace FileSystem {

namespace {
std::atomic<std::uint64_t> g_bytesRead{0};
}  // namespace

std::string ExecutableFolder() { return std::string(FolderOf(ExecutablePath(), NativePathStyle)); }

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        // Leaves -1 behind, so the other object's destructor closes nothing. Without the
        // self-check, Close would drop the very handle about to be moved.
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

File::~File() { Close(); }

std::optional<std::size_t> File::Read(void* buffer, std::size_t count) {
    if (!IsOpen()) return std::nullopt;
    std::size_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < count) {
        const std::optional<std::size_t> n = ReadSome(out + done, count - done);
        // An error discards the bytes already read in this call: they are neither reported nor
        // counted.
        if (!n) return std::nullopt;
        if (*n == 0) break;
        done += *n;
    }
    g_bytesRead.fetch_add(done, std::memory_order_relaxed);
    return done;
}

std::uint64_t File::BytesRead() { return g_bytesRead.load(std::memory_order_relaxed); }

void File::ResetBytesRead() { g_bytesRead.store(0, std::memory_order_relaxed); }

WholeFile ReadWholeFile(const std::string& path, std::uint64_t limit) {
    File file;
    if (!file.Open(path)) return {WhyNotOpened(path), {}};
    const std::optional<std::int64_t> size = file.Size();
    if (!size) return {ReadStatus::Unreadable, {}};
    if (static_cast<std::uint64_t>(*size) > limit) return {ReadStatus::TooLarge, {}};

    // The size is only a hint: the file may grow meanwhile, and some (those
    // of /proc) say 0 and still have content. Reading one byte past the
    // limit tells.
    const std::uint64_t most = limit + 1;
    // The extra byte lets one read prove the end: size 10 with limit 100 gives an 11-byte buffer,
    // and 10 bytes come back short.
    std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(*size) + 1, most)),
                      '\0');
    std::size_t filled = 0;
    for (;;) {
        const std::optional<std::size_t> n = file.Read(bytes.data() + filled, bytes.size() - filled);
        if (!n) return {ReadStatus::Unreadable, {}};
        filled += *n;
        if (filled > limit) return {ReadStatus::TooLarge, {}};
        if (filled < bytes.size()) break;  // a short read is the end of the file
        // The buffer is full but within the limit, so it can still grow: a reported size of 0 with
        // limit 5 goes through 1, 2, 4 and 6 bytes.
        bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size() * 2, most)));
    }
    bytes.resize(filled);
    return {ReadStatus::Ok, std::move(bytes)};
}

std::string ReadStatusText(ReadStatus status, std::uint64_t limit) {
    switch (status) {
        case ReadStatus::Ok:
            return {};
        case ReadStatus::Missing:
            return "it does not exist";
        case ReadStatus::NotRegularFile:
            return "it is not a regular file";
        case ReadStatus::TooLarge:
            return "it is larger than " + SizeText(limit);
        case ReadStatus::Unreadable:
            break;
    }
    return "it cannot be read";
}

std::string SizeText(std::uint64_t bytes) {
    // Only exact multiples take a larger unit, so nothing is rounded: 1500000 gives "1500 KB" and
    // 1234 gives "1234 bytes".
    if (bytes >= 1000000 && bytes % 1000000 == 0) return std::to_string(bytes / 1000000) + " MB";
    if (bytes >= 1000 && bytes % 1000 == 0) return std::to_string(bytes / 1000) + " KB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

}  // namespace FileSystem
