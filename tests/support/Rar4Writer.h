#pragma once
// A small writer of RAR 4 archives with what the Windows archiver adds and
// `rar` on Linux cannot: a file's NTFS streams and its security descriptor,
// each in a service block ("STM", "ACL") after the file's. Every entry is
// stored (method 0), made on Windows; fields are written as given.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rar4 {

struct Stream {
    // As stored: ":name" (UTF-8 here, UTF-16 in the block).
    std::string name;
    std::string data;
    // The checksum to store instead of the data's.
    std::optional<std::uint32_t> crc{};
};

struct Entry {
    std::string name;  // '/' between folders, written as '\'
    std::string data{};
    bool folder = false;
    // Service blocks after the entry's: the ACL first when not empty (as the
    // archiver writes them), then the streams in order.
    std::string acl{};
    std::vector<Stream> streams{};
};

// Writes a complete single-volume archive. Throws std::runtime_error when
// the file cannot be written.
void Write(const std::string& path, const std::vector<Entry>& entries);

// Writes a set of two volumes, stem.part1.rar and stem.part2.rar: the first
// entry's data is cut after cut bytes, its rest, its service blocks and the
// other entries in the second volume. Returns the first volume's path.
std::string WriteTwoVolumes(const std::string& stem, const std::vector<Entry>& entries, std::size_t cut);

}  // namespace rar4
