#pragma once
// A small RAR5 writer for archives that `rar` refuses to make: odd names,
// links through missing folders, lying sizes. Every entry is stored
// (method 0) and every field is written as given, without normalisation,
// so that the extractor meets exactly the bytes a hostile archive holds.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rar5 {

enum class Kind { File, Folder, UnixSymlink, WinSymlink, Junction, HardLink, FileCopy };

struct Entry {
    Kind kind = Kind::File;
    // Stored name, bytes as given ('/' separates folders).
    std::string name{};
    // The data area, stored uncompressed; written for any kind when not
    // empty, though only files normally have one.
    std::string data{};
    // Links: the redirection target; HardLink and FileCopy: the name of the
    // earlier entry. Bytes as given, any length.
    std::string target{};
    // Host OS field: Unix (1) or Windows (0).
    bool unixHost = true;
    // 0 picks the usual value for kind and host: 0100644, 040755, 0120777 on
    // Unix; 0x20, 0x10 (0x400 added for Windows links) on Windows.
    std::uint64_t attributes = 0;
    // Unix time, stored in the header's 32-bit time field; none when empty.
    std::optional<std::uint32_t> mtime{};
    // The unpacked size to claim instead of data.size().
    std::optional<std::uint64_t> unpackedSize{};
    // Sets the "unpacked size unknown" file flag.
    bool unknownSize = false;
    // Redirection flag: the link target is a folder.
    bool directoryTarget = false;
    // NTFS streams, each a service header ("STM") after the entry's, as the
    // Windows archiver stores them: name as stored (":name"), data.
    std::vector<std::pair<std::string, std::string>> streams{};
};

// Writes a complete single-volume archive: signature, main header, one file
// header (and data area) per entry in the given order, end of archive.
// Throws std::runtime_error when the file cannot be written.
void Write(const std::string& path, const std::vector<Entry>& entries);

// CRC32 as the format uses it (the zlib polynomial), for tests that patch
// headers by hand.
std::uint32_t Crc32(const std::string& bytes);

}  // namespace rar5
