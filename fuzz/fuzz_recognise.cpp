// Arbitrary bytes as an archive file: recognition must end with a type from
// its table, never crash, and leave no file open. The last input byte picks
// the file's extension, so that the text and tar checks are reached too.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "NamesComponent.h"
#include "archive/AwkMain.h"
#include "platform/FileSystem.h"

namespace {

using Probe = NamesComponent;

std::string Folder() {
    static const std::string folder = [] {
        const std::filesystem::path shm = "/dev/shm";
        const auto base = std::filesystem::exists(shm) ? shm : std::filesystem::temp_directory_path();
        const auto dir = base / ("fuzz-recognise-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        return dir.string();
    }();
    return folder;
}

int LowestFreeDescriptor() {
    const int fd = dup(0);
    close(fd);
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const char* const kNames[] = {"a.exe", "a.tar", "a.uue", "a.t", "a.", "a.rar", "a", "a.xxe"};
    const std::size_t pick = size ? data[size - 1] % (sizeof kNames / sizeof kNames[0]) : 0;
    const std::string path = Folder() + "/" + kNames[pick];
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        std::abort();
    }

    const int lowestFree = LowestFreeDescriptor();
    const FileSystem::CurrentDirGuard cwd;  // writing ArchiveFile enters the file's folder
    Probe c;
    try {
        c.SetArchiveFile(path);
    } catch (const std::system_error&) {
        // A read error: legitimate only for files that cannot be read, never here.
        std::abort();
    }
    const TArcType type = c.ArcType();
    if (type > atZOO || type == atUnsupported || type == atLZH || type == atLzhExe) std::abort();
    if ((size < 6) != (type == atFileError)) std::abort();
    if ((type == atRAR || type == atRarExe) && (c.ArcOffset < 1 || static_cast<std::size_t>(c.ArcOffset) > size))
        std::abort();
    if (LowestFreeDescriptor() != lowestFree) std::abort();  // the file was left open
    std::filesystem::remove(path);
    return 0;
}
