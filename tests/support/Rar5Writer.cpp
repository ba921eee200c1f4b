/*
 * Builds a RAR 5 archive in memory and writes it in one go. Blocks are put together from the
 * inside out: body and extra area, then type, flags and sizes, then the length and checksum in
 * front, since the outer fields depend on the bytes within. Write sets the order: signature, main
 * header, the entries with their streams behind them, end header. Values from an entry are not
 * checked against one another, so contradictory headers can be made.
 */
#include "support/Rar5Writer.h"

#include <array>
#include <fstream>
#include <stdexcept>

#include "support/TestSupport.h"

namespace rar5 {

namespace {

// Header types, flags and record types of the RAR 5.0 format.
constexpr std::uint64_t kMainHeader = 1;
constexpr std::uint64_t kFileHeader = 2;
constexpr std::uint64_t kServiceHeader = 3;
constexpr std::uint64_t kEndHeader = 5;

constexpr std::uint64_t kHasExtra = 0x0001;
constexpr std::uint64_t kHasData = 0x0002;

constexpr std::uint64_t kFileIsDirectory = 0x0001;
constexpr std::uint64_t kFileHasTime = 0x0002;
constexpr std::uint64_t kFileHasCrc = 0x0004;
constexpr std::uint64_t kFileSizeUnknown = 0x0008;

constexpr std::uint64_t kRedirectionRecord = 5;
constexpr std::uint64_t kServiceDataRecord = 7;
constexpr std::uint64_t kRedirectsToDirectory = 0x0001;

constexpr std::uint64_t kHostWindows = 0;
constexpr std::uint64_t kHostUnix = 1;

// Seven bits per byte, lowest first, the high bit set while more follow: 300 becomes 0xAC 0x02.
// Zero still takes one byte.
std::string Vint(std::uint64_t value) {
    std::string out;
    while (value >= 0x80) {
        out += static_cast<char>(0x80 | (value & 0x7f));
        value >>= 7;
    }
    out += static_cast<char>(value);
    return out;
}

std::string Uint32(std::uint32_t value) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
    return out;
}

// One header block: CRC32 of everything after it, the size of what follows
// the size field, then type, flags, the optional sizes, the body and extra area.
std::string Block(std::uint64_t type, const std::string& body, const std::string& extra = {},
                  std::optional<std::uint64_t> dataSize = std::nullopt) {
    std::uint64_t flags = 0;
    if (!extra.empty()) flags |= kHasExtra;
    // Tests that a size was given, not its value: a size of 0 would set the flag too, so callers
    // pass nullopt when there is no data.
    if (dataSize) flags |= kHasData;
    std::string fields = Vint(type) + Vint(flags);
    // The extra area's size must come before the data size; a reader learns from the flags which
    // of them are there.
    if (!extra.empty()) fields += Vint(extra.size());
    if (dataSize) fields += Vint(*dataSize);
    fields += body + extra;
    // The size counts from the type to the end of the extra area, and the checksum covers the size
    // field as well. The data area is in neither: the caller appends it after the block.
    const std::string sized = Vint(fields.size()) + fields;
    return Uint32(Crc32(sized)) + sized;
}

// Hard links and file copies are left out, so they get the attributes of a plain file.
bool IsLink(Kind kind) { return kind == Kind::UnixSymlink || kind == Kind::WinSymlink || kind == Kind::Junction; }

std::uint64_t DefaultAttributes(const Entry& entry) {
    if (entry.unixHost) {
        if (entry.kind == Kind::Folder) return 040755;
        if (IsLink(entry.kind)) return 0120777;
        return 0100644;
    }
    constexpr std::uint64_t kArchive = 0x20, kDirectory = 0x10, kReparsePoint = 0x400;
    if (entry.kind == Kind::Folder) return kDirectory;
    // A junction to a folder gets 0x10 | 0x400 = 0x410. A Unix symlink under a Windows host falls
    // through to the plain 0x20.
    if (entry.kind == Kind::WinSymlink || entry.kind == Kind::Junction)
        return (entry.directoryTarget ? kDirectory : kArchive) | kReparsePoint;
    return kArchive;
}

// 0 means no redirection, and FileBlock then writes no record.
std::uint64_t RedirectionType(Kind kind) {
    switch (kind) {
        case Kind::UnixSymlink:
            return 1;
        case Kind::WinSymlink:
            return 2;
        case Kind::Junction:
            return 3;
        case Kind::HardLink:
            return 4;
        case Kind::FileCopy:
            return 5;
        default:
            return 0;
    }
}

std::string FileBlock(const Entry& entry) {
    std::uint64_t fileFlags = 0;
    if (entry.kind == Kind::Folder) fileFlags |= kFileIsDirectory;
    if (entry.mtime) fileFlags |= kFileHasTime;
    // Folders carry no checksum; everything else does, 0 for an empty data area.
    if (entry.kind != Kind::Folder) fileFlags |= kFileHasCrc;
    if (entry.unknownSize) fileFlags |= kFileSizeUnknown;

    std::string body = Vint(fileFlags);
    body += Vint(entry.unpackedSize.value_or(entry.data.size()));
    body += Vint(entry.attributes ? entry.attributes : DefaultAttributes(entry));
    // Time and checksum are optional fields in this fixed order. Their conditions must agree with
    // the flags written first, or a reader would take the following fields from the wrong place.
    if (entry.mtime) body += Uint32(*entry.mtime);
    if (fileFlags & kFileHasCrc) body += Uint32(Crc32(entry.data));
    body += Vint(0);  // compression: version 0, method 0 (store), smallest dictionary
    body += Vint(entry.unixHost ? kHostUnix : kHostWindows);
    body += Vint(entry.name.size()) + entry.name;

    std::string extra;
    // A hard link to "a.txt" makes a record of 9 bytes: type, kind, flags and name length at one
    // byte apiece, then the 5 of the name. Its size goes in front, so the extra area has 10.
    if (const std::uint64_t redirection = RedirectionType(entry.kind)) {
        const std::string record = Vint(kRedirectionRecord) + Vint(redirection) +
                                   Vint(entry.directoryTarget ? kRedirectsToDirectory : 0) + Vint(entry.target.size()) +
                                   entry.target;
        extra = Vint(record.size()) + record;
    }
    // The block gives the real length of the data even when the entry claims another unpacked
    // size, so the next header is still found.
    const bool hasData = !entry.data.empty();
    return Block(kFileHeader, body, extra, hasData ? std::optional<std::uint64_t>(entry.data.size()) : std::nullopt) +
           entry.data;
}

// A stream of the entry before it: stored, its name in the service data
// record of the extra area.
std::string StreamBlock(const std::string& name, const std::string& data) {
    // The same field order as in FileBlock, without a time: flags, unpacked size, attributes,
    // checksum, then compression, host and name.
    std::string body = Vint(kFileHasCrc) + Vint(data.size()) + Vint(0) + Uint32(Crc32(data));
    body += Vint(0) + Vint(kHostWindows) + Vint(3) + "STM";
    // The name has no length of its own: it runs to the end of the record.
    const std::string record = Vint(kServiceDataRecord) + name;
    return Block(kServiceHeader, body, Vint(record.size()) + record,
                 data.empty() ? std::nullopt : std::optional<std::uint64_t>(data.size())) +
           data;
}

}  // namespace

std::uint32_t Crc32(const std::string& bytes) {
    // The table is built once, on the first call; one entry is the effect of shifting a whole byte
    // through the polynomial, so the loop below can go byte by byte.
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) crc = table[(crc ^ byte) & 0xff] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void Write(const std::string& path, const std::vector<Entry>& entries) {
    // The explicit 8 keeps the zero byte at the end of the signature.
    std::string archive("Rar!\x1a\x07\x01\x00", 8);
    archive += Block(kMainHeader, Vint(0));  // archive flags: one volume, not solid
    for (const Entry& entry : entries) {
        archive += FileBlock(entry);
        for (const auto& [name, data] : entry.streams) archive += StreamBlock(name, data);
    }
    archive += Block(kEndHeader, Vint(0));  // end flags: last volume
    std::ofstream out(testsupport::PathOf(path), std::ios::binary | std::ios::trunc);
    out.write(archive.data(), static_cast<std::streamsize>(archive.size()));
    // Closed before the check, so that an error in flushing the last bytes is noticed too.
    out.close();
    if (!out) throw std::runtime_error("cannot write the archive " + path);
}

}  // namespace rar5
