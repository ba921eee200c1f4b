#pragma once
// The archive kinds the components know, their display names, the header
// records that type recognition reads, and the components' exception.

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

// Ordinals are fixed: each self-extracting value directly follows the plain
// value of its family, and the extractor tests a range of them.
enum TArcType : std::uint8_t {
    atNA,
    atUnsupported,
    atFileError,
    atUnknown,
    atARC,
    atArcExe,
    atARJ,
    atArjExe,
    atBH,
    atBHExe,
    atCAB,
    atGZip,
    atHA,
    atLHA,
    atLhaExe,
    atLZH,
    atLzhExe,
    atPAK,
    atPakExe,
    atRAR,
    atRarExe,
    atTAR,
    atUUE,
    atZIP,
    atZipExe,
    atZip250,
    atZip250Exe,
    atZOO,
};

inline constexpr int kArcTypeCount = atZOO + 1;

// Display names as stored; the LZH SFX and UUE entries really are 8 and 7
// characters long, with tab characters.
inline constexpr std::array<std::string_view, kArcTypeCount> ArcTypeNames = {
    "Not avail.", "Unsupport.", "File Error", "Unknown   ", "ARC       ", "ARC SFX   ", "ARJ       ",
    "ARJ SFX   ", "BH        ", "BH  SFX   ", "CAB       ", "GZip      ", "HA        ", "LHA       ",
    "LHA SFX   ", "LZH       ", "LZH SFX\t",  "PAK       ", "PAK SFX   ", "RAR       ", "RAR SFX   ",
    "TAR       ", "UUE\t\t  ",  "ZIP       ", "ZIP SFX   ", "ZIP250    ", "ZIP250 SFX", "ZOO       ",
};

// A type streams as its name and ordinal, not as the raw byte it is stored in,
// so that logs and test failures can be read.
inline std::ostream& operator<<(std::ostream& os, TArcType type) {
    if (type < kArcTypeCount) return os << '"' << ArcTypeNames[type] << "\" (" << int{type} << ')';
    return os << "TArcType(" << int{type} << ')';
}

// Header records read by type recognition; little-endian, packed as on disk.
#pragma pack(push, 1)
struct TZipEndOfCentralDir {
    std::uint32_t Signature;  // 50 4B 05 06
    std::uint16_t DiskNumber;
    std::uint16_t CentralDirDisk;
    std::uint16_t EntriesOnDisk;
    std::uint16_t EntriesTotal;
    std::uint32_t CentralDirSize;
    std::uint32_t CentralDirOffset;  // from the start of the file
    std::uint16_t CommentLength;
};

struct TZipCentralDirHeader {
    std::uint32_t Signature;  // 50 4B 01 02
    std::uint16_t VersionMadeBy;
    std::uint16_t VersionNeeded;
    std::uint16_t Flags;
    std::uint16_t Method;
    std::uint16_t ModTime;
    std::uint16_t ModDate;
    std::uint32_t Crc32;
    std::uint32_t CompressedSize;
    std::uint32_t UncompressedSize;
    std::uint16_t NameLength;
    std::uint16_t ExtraLength;
    std::uint16_t CommentLength;
    std::uint16_t DiskStart;
    std::uint16_t InternalAttributes;
    std::uint32_t ExternalAttributes;
    std::int32_t LocalHeaderOffset;
};

struct TTarHeader {
    char Name[100];
    char Mode[8];
    char Uid[8];
    char Gid[8];
    char Size[12];
    char MTime[12];
    char Checksum[8];  // octal digits, padded with blanks or zero bytes
    char TypeFlag;     // 'V' marks a volume header
    char LinkName[100];
    char Magic[6];
    char Version[2];
    char UName[32];
    char GName[32];
    char DevMajor[8];
    char DevMinor[8];
    char Prefix[155];
    char Padding[12];
};
#pragma pack(pop)

static_assert(sizeof(TZipEndOfCentralDir) == 22);
static_assert(sizeof(TZipCentralDirHeader) == 46);
static_assert(sizeof(TTarHeader) == 512);
static_assert(offsetof(TZipEndOfCentralDir, CentralDirOffset) == 16);
static_assert(offsetof(TZipCentralDirHeader, LocalHeaderOffset) == 42);
static_assert(offsetof(TTarHeader, Checksum) == 148);
static_assert(offsetof(TTarHeader, TypeFlag) == 156);

// Exception of the archive components: its message is the string-table text
// of its number.
class E_RAISE : public std::runtime_error {
public:
    explicit E_RAISE(int number);
    int Number() const { return number_; }

private:
    int number_;
};
