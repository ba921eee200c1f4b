// Archive type recognition: the write accesses of ArchiveFile and ArcType and
// the steps that find an archive's kind, size and start from a few small
// pieces of the file.

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <string_view>
#include <system_error>
#include <vector>

#include "archive/AwkMain.h"
#include "archive/PathNames.h"
#include "platform/Bytes.h"
#include "platform/FileSystem.h"
#include "platform/PeResources.h"

namespace {

// The one file handle and the record buffers of recognition: one
// recognition at a time in the whole process.
FileSystem::File g_arcFile;
TZipEndOfCentralDir g_zipEnd;
TZipCentralDirHeader g_zipCentral;
TTarHeader g_tarHeader;

constexpr std::size_t kStartBlock = 6;
constexpr std::int32_t kArcExeOffset = 7717;
constexpr std::size_t kStringBuffer = 6;   // characters, the terminating zero included
constexpr std::size_t kTextProbe = 800;    // bytes searched for a "begin" line
constexpr std::int64_t kTarMinSize = 200;  // the extension test wants more than this
constexpr std::string_view kExtensions = ".UUE.XXE.ENC.TAR.ZIP.ZOO.Z.GZ.LHA.LZH.ARC.ARJ.BH.PAK.CAB.RAR";

// The UnRAR library first takes 7 bytes at the start for a marker; failing
// that it looks for the archive from byte 7 on, in the first 2 MiB only and
// only where 16 bytes of them are left from the marker on, and the first
// marker it meets decides. We look exactly where it does.
constexpr std::int64_t kSfxScanFrom = 7;
constexpr std::int64_t kSfxScanWindow = 2 << 20;
constexpr std::int64_t kSfxHeadRoom = 16;
constexpr std::size_t kScanBlock = 64 << 10;
constexpr std::array<unsigned char, 6> kMarkerHead = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07};
constexpr std::size_t kMarkerMax = 8;  // the RAR 5 marker block: the head, 01, 00

// An input/output failure of recognition, passed on to the caller after the
// file has been closed.
[[noreturn]] void ThrowReadError(const std::string& name) {
    throw std::system_error(errno ? errno : EIO, std::generic_category(), "Read error on " + name);
}

// A read that may come short; a failure ends recognition with an exception.
// What does not come stays zero in the buffer.
std::size_t ReadOrThrow(void* buffer, std::size_t count, const std::string& name) {
    std::memset(buffer, 0, count);
    const auto got = g_arcFile.Read(buffer, count);
    if (!got) ThrowReadError(name);
    return *got;
}

// Four bytes at position; false when positioning or reading fails or fewer came.
bool ReadSignatureAt(std::int64_t position, unsigned char (&bytes)[4]) {
    if (!g_arcFile.Seek(position)) return false;
    const auto got = g_arcFile.Read(bytes, 4);
    return got && *got == 4;
}

// The text read as a number: blanks, then an optionally signed decimal or a
// "$" and hexadecimal digits, nothing after.
bool ParseNumber(const std::string& text, std::int32_t& value) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size()) return false;
    std::int64_t result = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0) return false;
        result = result * base + digit;
        if (result > INT32_MAX) return false;
    }
    value = static_cast<std::int32_t>(negative ? -result : result);
    return true;
}

// Step 6: positions named by string resources 1 to 4.
TArcType ResourceStep(TZipCommon& c, const std::string& name, std::int64_t size) {
    PeResources module;
    if (!module.Load(name)) return atUnknown;
    for (unsigned id = 1; id <= 4; ++id) {
        std::string text = module.LoadString(id, kStringBuffer);
        text.resize(std::min(text.size(), text.find('\0')));  // the buffer's text ends at a zero character
        if (text.empty() || !ParseNumber(text, c.ArcOffset) || c.ArcOffset >= size) break;
        unsigned char sig[4];
        if (!ReadSignatureAt(c.ArcOffset, sig)) continue;
        const TArcType found = SignatureToArcType(TPlacement::Embedded, ReadLe32(sig), c.ArcOffset);
        if (found != atUnknown) {
            ++c.ArcOffset;
            return found;
        }
    }
    return atUnknown;
}

// Step 7: the archive right after the MS-DOS program image.
TArcType DosImageStep(TZipCommon& c, const unsigned char* start, std::int64_t size, const std::string& name) {
    const std::int64_t e = (std::int64_t{ReadLe16(start + 4)} - 1) * 512 + ReadLe16(start + 2);
    if (e <= 0 || e >= size || !g_arcFile.Seek(e)) return atUnknown;
    unsigned char sig[4];
    if (ReadOrThrow(sig, 4, name) < 4) return atUnknown;
    c.ArcOffset = static_cast<std::int32_t>(sig[2] == 0x60 && sig[3] == 0xEA ? e + 3 : e + 1);
    if (!g_arcFile.Seek(c.ArcOffset - 1)) return atUnknown;
    if (ReadOrThrow(sig, 4, name) < 4) return atUnknown;
    return SignatureToArcType(TPlacement::Embedded, ReadLe32(sig), c.ArcOffset);
}

// Step 9: a ZIP archive whose end record ends the file.
TArcType ZipTailStep(TZipCommon& c, std::int64_t size, const std::string& name) {
    if (size < 23 || !g_arcFile.Seek(size - 23)) return atUnknown;
    unsigned char tail[23];
    ReadOrThrow(tail, sizeof tail, name);
    for (const std::int64_t at : {2, 1}) {
        if (ReadLe32(tail + at) != 0x06054B50) continue;
        if (!g_arcFile.Seek(size - 23 + at)) break;
        ReadOrThrow(&g_zipEnd, sizeof g_zipEnd, name);
        if (g_zipEnd.Signature == 0x06054B50) {
            if (!g_arcFile.Seek(g_zipEnd.CentralDirOffset)) break;
            ReadOrThrow(&g_zipCentral, sizeof g_zipCentral, name);
            if (g_zipCentral.Signature == 0x02014B50) {
                c.ArcOffset = g_zipCentral.LocalHeaderOffset;
                return atZipExe;
            }
        }
        break;
    }
    return atUnknown;
}

// The fields of an ELF image, read in its byte order and word size.
struct ElfFields {
    bool wide;  // 64-bit
    bool big;   // big-endian

    std::uint64_t U16(const unsigned char* p) const {
        return big ? static_cast<std::uint64_t>(p[0] << 8 | p[1]) : ReadLe16(p);
    }
    std::uint64_t U32(const unsigned char* p) const {
        return big ? std::uint64_t{p[0]} << 24 | std::uint64_t{p[1]} << 16 | std::uint64_t{p[2]} << 8 | p[3]
                   : ReadLe32(p);
    }
    std::uint64_t U64(const unsigned char* p) const {
        return big ? U32(p) << 32 | U32(p + 4) : U32(p) | U32(p + 4) << 32;
    }
    std::uint64_t Word(const unsigned char* p) const { return wide ? U64(p) : U32(p); }
};

// One of an ELF image's header tables (program or section headers), with
// where its entries keep the offset and size of what they describe.
struct ElfTable {
    std::uint64_t offset, count, entrySize, wantSize;
    std::size_t offsetField, sizeField;
    bool sections;
};

// Moves last past the table and past every part of the file its entries
// name. False for a malformed table.
bool ExtendOverTable(const ElfFields& f, const ElfTable& t, std::uint64_t fileSize, std::uint64_t& last) {
    if (t.count == 0) return true;
    // Entry sizes must be the standard ones; that also bounds each table to
    // 65535 entries of at most 64 bytes.
    if (t.entrySize != t.wantSize || t.offset > fileSize || t.count * t.entrySize > fileSize - t.offset) return false;
    last = std::max(last, t.offset + t.count * t.entrySize);
    std::vector<unsigned char> entries(t.count * t.entrySize);
    if (!g_arcFile.Seek(static_cast<std::int64_t>(t.offset))) return false;
    const auto n = g_arcFile.Read(entries.data(), entries.size());
    if (!n || *n != entries.size()) return false;
    for (std::uint64_t i = 0; i < t.count; ++i) {
        const unsigned char* e = entries.data() + i * t.entrySize;
        if (t.sections && f.U32(e + 4) == 8) continue;  // SHT_NOBITS occupies no file space
        const std::uint64_t offset = f.Word(e + t.offsetField);
        const std::uint64_t length = f.Word(e + t.sizeField);
        if (offset > fileSize || length > fileSize - offset) return false;
        last = std::max(last, offset + length);
    }
    return true;
}

// The end of an ELF image: the furthest of its header tables and of every
// section and segment stored in the file. False for a malformed image.
bool ElfImageEnd(std::int64_t size, std::int64_t& end) {
    unsigned char h[64] = {};
    if (!g_arcFile.Seek(0)) return false;
    const auto got = g_arcFile.Read(h, sizeof h);
    if (!got || *got < 52) return false;
    const bool wide = h[4] == 2;
    if ((h[4] != 1 && h[4] != 2) || (h[5] != 1 && h[5] != 2) || (wide && *got < 64)) return false;
    const ElfFields f{wide, h[5] == 2};
    const ElfTable tables[] = {
        {f.Word(h + (wide ? 32 : 28)), f.U16(h + (wide ? 56 : 44)), f.U16(h + (wide ? 54 : 42)), wide ? 56u : 32u,
         wide ? 8u : 4u, wide ? 32u : 16u, false},
        {f.Word(h + (wide ? 40 : 32)), f.U16(h + (wide ? 60 : 48)), f.U16(h + (wide ? 58 : 46)), wide ? 64u : 40u,
         wide ? 24u : 16u, wide ? 32u : 20u, true},
    };
    std::uint64_t last = f.U16(h + (wide ? 52 : 40));  // the ELF header's own size
    for (const ElfTable& t : tables)
        if (!ExtendOverTable(f, t, static_cast<std::uint64_t>(size), last)) return false;
    end = static_cast<std::int64_t>(last);
    return true;
}

// A RAR archive right after an ELF image, as `rar -sfx` on Linux writes it.
TArcType ElfEndStep(TZipCommon& c, std::int64_t size) {
    std::int64_t end = 0;
    unsigned char sig[4];
    if (!ElfImageEnd(size, end) || end >= size || end > INT32_MAX - 1 || !ReadSignatureAt(end, sig)) return atUnknown;
    std::int32_t ignored = 0;
    if (SignatureToArcType(TPlacement::Embedded, ReadLe32(sig), ignored) != atRarExe) return atUnknown;
    c.ArcOffset = static_cast<std::int32_t>(end + 1);
    return atRarExe;
}

// The first RAR marker block in the first few MiB of an executable, where the
// UnRAR library would find it too.
TArcType MarkerScanStep(TZipCommon& c, std::int64_t size, const std::string& name) {
    const std::int64_t window = std::min(size, kSfxScanWindow);
    const std::int64_t lastStart = window - kSfxHeadRoom;
    constexpr std::size_t overlap = kMarkerMax - 1;
    std::vector<unsigned char> block(kScanBlock + overlap);
    std::size_t kept = 0;              // bytes carried over from the previous block
    std::int64_t base = kSfxScanFrom;  // file position of block[0]
    if (lastStart < base || !g_arcFile.Seek(base)) return atUnknown;
    while (base <= lastStart) {
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>(kScanBlock, window - base - static_cast<std::int64_t>(kept)));
        const auto got = g_arcFile.Read(block.data() + kept, want);
        if (!got) ThrowReadError(name);
        if (*got == 0) break;
        const std::size_t have = kept + *got;
        for (std::size_t i = 0; i + kMarkerMax <= have && base + static_cast<std::int64_t>(i) <= lastStart; ++i) {
            const unsigned char* p = block.data() + i;
            // The library stops at the first marker of a format it knows of
            // (version byte 0 to 4) and opens only RAR 1.5 to 4 and RAR 5.
            if (!std::equal(kMarkerHead.begin(), kMarkerHead.end(), p) || p[6] > 4) continue;
            if (p[6] == 0 || (p[6] == 1 && p[7] == 0)) {
                c.ArcOffset = static_cast<std::int32_t>(base + static_cast<std::int64_t>(i) + 1);
                return atRarExe;
            }
            return atUnknown;
        }
        kept = std::min(overlap, have);
        std::copy(block.begin() + static_cast<std::ptrdiff_t>(have - kept),
                  block.begin() + static_cast<std::ptrdiff_t>(have), block.begin());
        base += static_cast<std::int64_t>(have - kept);
    }
    return atUnknown;
}

// Steps 11 and 12: the check an extension asks for, if any.
char ExtensionCheck(const std::string& path, PathStyle style) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos) return 0;
    for (std::size_t i = dot + 1; i < path.size(); ++i)
        if (IsNameDelimiter(path[i], style)) return 0;
    std::string ext = path.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch; });
    const std::size_t found = kExtensions.find(ext);
    if (found == std::string_view::npos) return 0;
    const std::string_view kind = kExtensions.substr(found + 1, 3);
    if (kind == "UUE" || kind == "ENC" || kind == "XXE") return 'u';
    if (kind == "TAR") return 't';
    return 0;
}

TArcType TextCheck(std::int64_t size, const std::string& name) {
    if (!g_arcFile.Seek(0)) ThrowReadError(name);
    std::array<char, kTextProbe> text{};
    const std::size_t n =
        ReadOrThrow(text.data(), static_cast<std::size_t>(std::min<std::int64_t>(size, kTextProbe)), name);
    for (std::size_t p = 0; p + 5 <= n; ++p)
        if ((p == 0 || text[p - 1] == '\n') && std::string_view(text.data() + p, 5) == "begin") return atUUE;
    return atUnknown;
}

TArcType TarCheck(TZipCommon& c, const std::string& name) {
    if (!g_arcFile.Seek(0)) ThrowReadError(name);
    const std::size_t n = ReadOrThrow(&g_tarHeader, sizeof g_tarHeader, name);
    if (g_tarHeader.TypeFlag == 'V') {
        c.ArcOffset = static_cast<std::int32_t>(n) + 1;
        ReadOrThrow(&g_tarHeader, sizeof g_tarHeader, name);
    }
    const std::int32_t stored = OctalToInt(std::string(g_tarHeader.Checksum, sizeof g_tarHeader.Checksum));
    const auto* bytes = reinterpret_cast<const unsigned char*>(&g_tarHeader);
    std::int32_t sum = 0;
    for (std::size_t i = 0; i < sizeof g_tarHeader; ++i)
        sum += i >= offsetof(TTarHeader, Checksum) && i < offsetof(TTarHeader, TypeFlag) ? ' ' : bytes[i];
    if (stored == sum) return atTAR;
    c.ArcOffset = 1;
    return atUnknown;
}

}  // namespace

TArcType SignatureToArcType(TPlacement Placement, std::uint32_t Signature, std::int32_t& Offset) {
    const bool start = Placement == TPlacement::FileStart;
    const std::uint32_t low = Signature & 0xFFFF;
    const std::uint32_t high = Signature >> 16;
    const auto pick = [start](TArcType plain, TArcType embedded) { return start ? plain : embedded; };
    if (low == 0x4B50 && high != 0x3447) return pick(atZIP, atZipExe);
    if (Signature == 0x50000000) return pick(atZip250, atZip250Exe);
    if (Signature == 0x4643534D) return pick(atCAB, atNA);
    if (Signature == 0x07054842) return pick(atBH, atBHExe);
    if (low == 0x4148) return pick(atHA, atNA);
    if (low == 0x8B1F || low == 0x9D1F || low == 0x9E1F || low == 0x1E1F || low == 0xA01F) return pick(atGZip, atNA);
    if (low == 0xEA60) return pick(atARJ, atArjExe);
    if (low == 0x4F5A) return pick(atZOO, atNA);
    if (high == 0x6C2D) return pick(atLHA, atLhaExe);
    if (low == 0x6152) return pick(atRAR, atRarExe);
    if (Signature == 0x5E7E4552) return pick(atRAR, atRarExe);  // RAR 1.4, "RE~^"
    if (low == 0x0A1A || low == 0x0B1A) return pick(atPAK, atPakExe);
    if (low == 0x1E1A) return pick(atARC, atNA);
    if (low == 0x081A || low == 0x091A) return pick(atARC, atArcExe);
    if (low == 0x92B7 || low == 0xDFB7) {
        Offset = kArcExeOffset;
        return atArcExe;
    }
    return atUnknown;
}

std::int32_t OctalToInt(const std::string& Text) {
    std::uint32_t value = 0;  // wraps like the 32-bit original instead of overflowing
    for (const char ch : Text)
        if (ch >= '0' && ch <= '7') value = value * 8 + static_cast<std::uint32_t>(ch - '0');
    return static_cast<std::int32_t>(value);
}

bool OpenArcFile(const std::string& FileName) { return g_arcFile.Open(FileName); }

void RecogniseArcType(TZipCommon& Component) {
    TZipCommon& c = Component;
    const std::string name = c.archiveFile_;
    c.arcType_ = atNA;
    if (name.empty()) return;
    if (!OpenArcFile(name)) {
        c.arcType_ = atFileError;
        return;
    }

    // Every way out after the open passes the closing below.
    const auto steps = [&c, &name] {
        c.ArcOffset = 1;
        const auto sized = g_arcFile.Size();
        if (!sized) return;
        // Positions are 64-bit; the field keeps what fits.
        const std::int64_t size = *sized;
        c.ArcSize = static_cast<std::int32_t>(std::min<std::int64_t>(size, INT32_MAX));
        if (size < static_cast<std::int64_t>(kStartBlock)) {
            c.arcType_ = atFileError;
            return;
        }

        unsigned char start[kStartBlock];
        if (!g_arcFile.Seek(0)) ThrowReadError(name);
        const std::size_t got = ReadOrThrow(start, sizeof start, name);
        const bool mz = got >= 2 && start[0] == 'M' && start[1] == 'Z';
        const bool elf = got >= 4 && std::memcmp(start,
                                                 "\x7F"
                                                 "ELF",
                                                 4) == 0;

        if (mz || elf) {
            c.arcType_ = atUnknown;
            if (elf && (c.arcType_ = ElfEndStep(c, size)) != atUnknown) return;
            if ((c.arcType_ = ResourceStep(c, name, size)) != atUnknown) return;
            if ((c.arcType_ = DosImageStep(c, start, size, name)) != atUnknown) return;
            if ((c.arcType_ = ZipTailStep(c, size, name)) != atUnknown) return;
            c.arcType_ = MarkerScanStep(c, size, name);
            return;
        }

        c.arcType_ = SignatureToArcType(TPlacement::FileStart, ReadLe32(start), c.ArcOffset);
        if (c.arcType_ != atUnknown || size <= kTarMinSize) return;
        switch (ExtensionCheck(name, c.Style)) {
            case 'u':
                c.arcType_ = TextCheck(size, name);
                break;
            case 't':
                c.arcType_ = TarCheck(c, name);
                break;
            default:
                break;
        }
    };

    std::exception_ptr failure;
    try {
        steps();
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed close replaces any failure on its way out.
    if (!g_arcFile.Close()) c.FailWithError(name, "0", errClose);
    if (failure) std::rethrow_exception(failure);
}

void TZipCommon::SetArcType(TArcType) { RecogniseArcType(*this); }

void TZipCommon::SetArchiveFile(const std::string& Value) {
    archiveFile_ = Value.empty() ? Value : SlashToBackslash(Value, Style);
    // Made absolute before its folder becomes the current one, where a
    // relative path with a folder part would no longer lead to it.
    archivePath_ = !archiveFile_.empty() && Style == NativePathStyle ? FileSystem::FullPath(archiveFile_) : "";
    if (archiveFile_.empty()) {
        arcType_ = atNA;
        return;
    }
    SetArcType(atUnknown);
    const std::string folder = FolderPart(archiveFile_, Style);
    if (!folder.empty() && FileSystem::DirectoryExists(folder)) FileSystem::SetCurrentDir(folder);
}
