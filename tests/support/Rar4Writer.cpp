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
constexpr unsigned kLongBlock = 0x8000;
constexpr unsigned kFolderWindow = 0x00E0;
constexpr unsigned kHostWindows = 2;
constexpr unsigned kVersion = 29;
constexpr unsigned kStored = 0x30;
constexpr std::uint32_t kDosTime = (45u << 25) | (1u << 21) | (2u << 16) | (3u << 11) | (4u << 5);  // 2025-01-02

std::string Le(std::uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// A block: the low half of the CRC32 of what follows the checksum, then the
// type, flags and size of the head, and the rest of it.
std::string Block(unsigned type, unsigned flags, const std::string& rest) {
    const std::string head = Le(type, 1) + Le(flags, 2) + Le(7 + rest.size(), 2) + rest;
    return Le(rar5::Crc32(head) & 0xFFFF, 2) + head;
}

// A file or service block with its data: the fixed fields, the name, the
// service block's data after it.
std::string FileLike(unsigned type, unsigned flags, const std::string& name, const std::string& data, std::uint32_t crc,
                     std::uint32_t attributes, const std::string& extra = {}) {
    const std::string rest = Le(data.size(), 4) + Le(data.size(), 4) + Le(kHostWindows, 1) + Le(crc, 4) +
                             Le(kDosTime, 4) + Le(kVersion, 1) + Le(kStored, 1) + Le(name.size(), 2) +
                             Le(attributes, 4) + name + extra;
    return Block(type, flags | kLongBlock, rest) + data;
}

// UTF-16 units, little-endian, of UTF-8 text (valid UTF-8 only).
std::string Utf16Le(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        std::uint32_t cp = length == 1 ? lead : lead & (0xFF >> (length + 1));
        for (int k = 1; k < length; ++k) cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += static_cast<std::size_t>(length);
        if (cp >= 0x10000) {
            out += Le(0xD800 + ((cp - 0x10000) >> 10), 2);
            cp = 0xDC00 + ((cp - 0x10000) & 0x3FF);
        }
        out += Le(cp, 2);
    }
    return out;
}

}  // namespace

void Write(const std::string& path, const std::vector<Entry>& entries) {
    std::string archive(reinterpret_cast<const char*>(kSignature), sizeof kSignature);
    archive += Block(kMainBlock, 0, Le(0, 2) + Le(0, 4));
    for (const Entry& entry : entries) {
        std::string name = entry.name;
        std::replace(name.begin(), name.end(), '/', '\\');
        archive += FileLike(kFileBlock, entry.folder ? kFolderWindow : 0, name, entry.data, rar5::Crc32(entry.data),
                            entry.folder ? 0x10 : 0x20);
        if (!entry.acl.empty()) archive += FileLike(kServiceBlock, 0, "ACL", entry.acl, rar5::Crc32(entry.acl), 0);
        for (const Stream& stream : entry.streams)
            archive += FileLike(kServiceBlock, 0, "STM", stream.data, stream.crc.value_or(rar5::Crc32(stream.data)), 0,
                                Utf16Le(stream.name));
    }
    archive += Block(kEndBlock, 0x4000, "");
    testsupport::WriteFile(path, archive);
}

}  // namespace rar4
