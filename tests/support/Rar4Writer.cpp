/*
 * Builds RAR 4 archives in memory as a string of blocks, then writes them out. Blocks go through
 * Block, which puts checksum and size in front; FileLike lays out the fields that file and service
 * blocks share. Service blocks must come right after the file they belong to, since nothing in
 * them names it. A single volume is the plain sequence of entries, while a set of two splits the
 * first entry's data and puts all the others into the second volume.
 */
#include "support/Rar4Writer.h"

#include <algorithm>

#include "support/Rar5Writer.h"
#include "support/TestSupport.h"

namespace rar4 {

namespace {

constexpr unsigned char kSignature[] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
constexpr unsigned kMainBlock = 0x73;
constexpr unsigned kFileBlock = 0x74;
constexpr unsigned kServiceBlock = 0x7A;
constexpr unsigned kEndBlock = 0x7B;
// Says that data follows the head; its length is then the first field after the head's size.
constexpr unsigned kLongBlock = 0x8000;
constexpr unsigned kVolume = 0x0001, kNewNumbering = 0x0010, kFirstVolume = 0x0100;  // main block
constexpr unsigned kSplitBefore = 0x0001, kSplitAfter = 0x0002;                      // file block
constexpr unsigned kNextVolume = 0x0001;                                             // end block
constexpr unsigned kFolderWindow = 0x00E0;
constexpr unsigned kHostWindows = 2;
constexpr unsigned kVersion = 29;
constexpr unsigned kStored = 0x30;
// The DOS format counts years from 1980, so 45 is 2025; the time of day is 03:04:00.
constexpr std::uint32_t kDosTime = (45u << 25) | (1u << 21) | (2u << 16) | (3u << 11) | (4u << 5);  // 2025-01-02

// Low byte first. Bits that do not fit are dropped: Le(0x1234, 1) gives the single byte 0x34.
std::string Le(std::uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// A block: the low half of the CRC32 of what follows the checksum, then the
// type, flags and size of the head, and the rest of it.
std::string Block(unsigned type, unsigned flags, const std::string& rest) {
    // The 7 counts checksum (2), type (1), flags (2) and this size field (2). The main block has 6
    // more bytes, so its size is 13. With two bytes for the size, rest can hold at most 65528
    // bytes.
    const std::string head = Le(type, 1) + Le(flags, 2) + Le(7 + rest.size(), 2) + rest;
    return Le(rar5::Crc32(head) & 0xFFFF, 2) + head;
}

// A file or service block with its data: the fixed fields, the name, the
// service block's data after it; unpacked: the size a part of a file claims.
std::string FileLike(unsigned type, unsigned flags, const std::string& name, const std::string& data, std::uint32_t crc,
                     std::uint32_t attributes, const std::string& extra = {},
                     std::optional<std::size_t> unpacked = std::nullopt) {
    // The first size is the true length of the data, by which a reader finds the next block; only
    // the second can be a claim.
    const std::string rest = Le(data.size(), 4) + Le(unpacked.value_or(data.size()), 4) + Le(kHostWindows, 1) +
                             Le(crc, 4) + Le(kDosTime, 4) + Le(kVersion, 1) + Le(kStored, 1) + Le(name.size(), 2) +
                             Le(attributes, 4) + name + extra;
    return Block(type, flags | kLongBlock, rest) + data;
}

// UTF-16 units, little-endian, of UTF-8 text (valid UTF-8 only).
std::string Utf16Le(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // Keeps the payload bits of the lead byte: for 0xE2, length 3, the mask is 0x0F and leaves
        // 2. The bytes 0x82 and 0xAC then make it 0x20AC.
        std::uint32_t cp = length == 1 ? lead : lead & (0xFF >> (length + 1));
        for (int k = 1; k < length; ++k) cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += static_cast<std::size_t>(length);
        // Above the 16-bit range a pair of surrogates is needed: 0x1F600 gives 0xD83D here, and cp
        // becomes 0xDE00 for the common line below.
        if (cp >= 0x10000) {
            out += Le(0xD800 + ((cp - 0x10000) >> 10), 2);
            cp = 0xDC00 + ((cp - 0x10000) & 0x3FF);
        }
        out += Le(cp, 2);
    }
    return out;
}

std::string Start(unsigned flags) {
    // The length is passed because the signature ends in a zero byte, which a C string would lose.
    return std::string(reinterpret_cast<const char*>(kSignature), sizeof kSignature) +
           Block(kMainBlock, flags, Le(0, 2) + Le(0, 4));
}

std::string Stored(const Entry& entry) {
    std::string name = entry.name;
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

// The entry's service blocks.
std::string Services(const Entry& entry) {
    std::string blocks;
    if (!entry.acl.empty()) blocks += FileLike(kServiceBlock, 0, "ACL", entry.acl, rar5::Crc32(entry.acl), 0);
    for (const Stream& stream : entry.streams)
        blocks += FileLike(kServiceBlock, 0, "STM", stream.data, stream.crc.value_or(rar5::Crc32(stream.data)), 0,
                           Utf16Le(stream.name));
    return blocks;
}

// The second volume starts from 1, as its first entry is already written in parts.
std::string Entries(const std::vector<Entry>& entries, std::size_t from) {
    std::string blocks;
    for (std::size_t i = from; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        blocks += FileLike(kFileBlock, entry.folder ? kFolderWindow : 0, Stored(entry), entry.data,
                           rar5::Crc32(entry.data), entry.folder ? 0x10 : 0x20);
        blocks += Services(entry);
    }
    return blocks;
}

}  // namespace

void Write(const std::string& path, const std::vector<Entry>& entries) {
    testsupport::WriteFile(path, Start(0) + Entries(entries, 0) + Block(kEndBlock, 0x4000, ""));
}

std::string WriteTwoVolumes(const std::string& stem, const std::vector<Entry>& entries, std::size_t cut) {
    const Entry& first = entries.at(0);
    // With "abcdef" and cut 2 the parts are "ab" and "cdef", and both claim an unpacked size of 6.
    // A cut past the end of the data throws std::out_of_range before a file is written.
    const std::string head = first.data.substr(0, cut), rest = first.data.substr(cut);
    // A part before the last keeps the checksum of its own data; the last the
    // whole file's.
    const std::string one =
        Start(kVolume | kNewNumbering | kFirstVolume) +
        FileLike(kFileBlock, kSplitAfter, Stored(first), head, rar5::Crc32(head), 0x20, {}, first.data.size()) +
        Block(kEndBlock, 0x4000 | kNextVolume, "");
    // No first-volume flag here. The first entry's service blocks follow its last part, and must
    // be added by hand because Entries skips that entry.
    const std::string two =
        Start(kVolume | kNewNumbering) +
        FileLike(kFileBlock, kSplitBefore, Stored(first), rest, rar5::Crc32(first.data), 0x20, {}, first.data.size()) +
        Services(first) + Entries(entries, 1) + Block(kEndBlock, 0x4000, "");
    testsupport::WriteFile(stem + ".part1.rar", one);
    testsupport::WriteFile(stem + ".part2.rar", two);
    return stem + ".part1.rar";
}

}  // namespace rar4
