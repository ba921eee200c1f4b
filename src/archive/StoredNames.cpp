#include "archive/StoredNames.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/Bytes.h"
#include "platform/FileSystem.h"

namespace stored_names {

namespace {

constexpr unsigned char kRar5Signature[] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
constexpr unsigned char kRar4Signature[] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};

// --- RAR 5 -------------------------------------------------------------------

// A header larger than this is no header of a sound archive.
constexpr std::uint64_t kMaxHeader = 2 * 1024 * 1024;
constexpr std::uint64_t kFileHeader = 2;
constexpr std::uint64_t kServiceHeader = 3;
constexpr std::uint64_t kEncryptionHeader = 4;
constexpr std::uint64_t kEndHeader = 5;

// Reads little-endian base-128 numbers and plain bytes from a header.
class Reader {
public:
    Reader(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

    std::optional<std::uint64_t> Number() {
        std::uint64_t value = 0;
        // At most ten bytes are taken, with shift running from 0 to 63. Low bits come first: 0x85
        // 0x01 gives 5 + (1 << 7) = 133. Input that ends before a byte with a clear top bit yields
        // nothing.
        for (int shift = 0; shift < 64 && at_ < size_; shift += 7) {
            const unsigned char byte = data_[at_++];
            value |= std::uint64_t{byte & 0x7Fu} << shift;
            if ((byte & 0x80) == 0) return value;
        }
        return std::nullopt;
    }
    bool Skip(std::size_t count) {
        // at_ never exceeds size_, so this subtraction cannot wrap, while at_ + count could for a
        // huge count.
        if (count > size_ - at_) return false;
        at_ += count;
        return true;
    }
    std::optional<std::string> Bytes(std::uint64_t count) {
        if (count > size_ - at_) return std::nullopt;
        std::string text(reinterpret_cast<const char*>(data_ + at_), static_cast<std::size_t>(count));
        at_ += static_cast<std::size_t>(count);
        return text;
    }
    std::size_t At() const { return at_; }

private:
    const unsigned char* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// A file header's entry, past the fields every header has.
std::optional<Entry> Rar5Entry(Reader& header) {
    const auto fileFlags = header.Number();
    if (!fileFlags || !header.Number() || !header.Number()) return std::nullopt;  // unpacked size, attributes
    if ((*fileFlags & 0x2) && !header.Skip(4)) return std::nullopt;               // modification time
    if ((*fileFlags & 0x4) && !header.Skip(4)) return std::nullopt;               // data checksum
    const auto compression = header.Number();
    const auto host = header.Number();
    const auto length = header.Number();
    if (!compression || !host || !length) return std::nullopt;
    auto name = header.Bytes(*length);
    if (!name) return std::nullopt;
    return Entry{std::move(*name), *host == 0 ? Host::Windows : *host == 1 ? Host::Unix : Host::Other};
}

// The library's limits for a stream's data: the methods and the version of
// the unpacker it has, and the length of the name it reads.
constexpr std::uint64_t kMaxMethod = 5;
constexpr unsigned kMaxRar4Version = 29;
constexpr std::size_t kMaxStreamNameUnits = 2047;

// A stream the library hands over: a name it takes (":..."), a method and
// version it unpacks, and data, in this volume or the next.
bool Handed(const std::string& name, std::uint64_t method, bool versionKnown, bool data) {
    return name.starts_with(':') && method <= kMaxMethod && versionKnown && data;
}

// The stream name in a RAR 5 service header's extra area: the service data
// record (type 7), UTF-8 up to a zero byte; its encryption record (type 1)
// says the data is encrypted.
void Rar5StreamExtra(const std::string& extra, Stream& stream) {
    Reader records(reinterpret_cast<const unsigned char*>(extra.data()), extra.size());
    while (records.At() < extra.size()) {
        const auto size = records.Number();
        const std::size_t start = records.At();
        const auto type = records.Number();
        if (!size || !type || *size < records.At() - start || *size - (records.At() - start) > extra.size()) return;
        std::uint64_t length = *size - (records.At() - start);
        // rar 5.21 and older wrote this record one byte short, as its last.
        if (*type == 7 && extra.size() - (records.At() + length) == 1) ++length;
        const auto data = records.Bytes(length);
        if (!data) return;
        if (*type == 1) stream.encrypted = true;
        if (*type == 7) stream.name = data->substr(0, data->find('\0'));
    }
}

// A service header's stream, past the fields every header has, when it is
// one ("STM"); extraSize: the size of the extra area at the header's end.
std::optional<Stream> Rar5Stream(Reader& header, const std::vector<unsigned char>& bytes, std::uint64_t extraSize,
                                 bool data) {
    const auto fileFlags = header.Number();
    const auto size = header.Number();
    if (!fileFlags || !size || !header.Number()) return std::nullopt;  // attributes
    if ((*fileFlags & 0x2) && !header.Skip(4)) return std::nullopt;    // modification time
    Stream stream;
    if (*fileFlags & 0x4) {
        const auto crc = header.Bytes(4);
        if (!crc) return std::nullopt;
        stream.crc = ReadLe32(reinterpret_cast<const unsigned char*>(crc->data()));
    }
    const auto compression = header.Number();
    const auto host = header.Number();
    const auto length = header.Number();
    if (!compression || !host || !length) return std::nullopt;
    const auto name = header.Bytes(*length);
    if (!name || name->substr(0, name->find('\0')) != "STM" || extraSize > bytes.size()) return std::nullopt;
    Rar5StreamExtra(std::string(reinterpret_cast<const char*>(bytes.data()) + (bytes.size() - extraSize),
                                static_cast<std::size_t>(extraSize)),
                    stream);
    stream.size = *size;
    stream.handed = Handed(stream.name, *compression >> 7 & 7, (*compression & 0x3F) == 0, data);
    return stream;
}

// The file whose block came last, which owns the streams after it (a part
// continued from an earlier volume too).
class Owner {
public:
    explicit Owner(Volume& volume) : volume_(volume) {}
    // A file block, its entry when it could be read; counted: an entry of
    // this volume. False when a counted one could not be read.
    bool File(std::optional<Entry> entry, bool counted) {
        entry_ = std::move(entry);
        counted_ = counted;
        fresh_ = true;
        if (entry_ && counted) volume_.entries.push_back(*entry_);
        return entry_ || !counted;
    }
    // A service block after it, when it is a stream.
    void Add(std::optional<Stream> stream) {
        if (!entry_ || !stream) return;
        if (std::exchange(fresh_, false)) {
            FileStreams& file = volume_.streams.emplace_back();
            if (counted_) file.entry = volume_.entries.size() - 1;
            file.owner = entry_->name;
            file.host = entry_->host;
        }
        volume_.streams.back().streams.push_back(std::move(*stream));
    }
    bool Known() const { return entry_.has_value(); }

private:
    Volume& volume_;
    std::optional<Entry> entry_;
    bool counted_ = false;
    bool fresh_ = false;  // none of its streams added yet
};

// A number the header has when present says so; false when it cannot be read.
bool OptionalNumber(Reader& fields, bool present, std::uint64_t& value) {
    value = 0;
    if (!present) return true;
    const auto number = fields.Number();
    if (number) value = *number;
    return number.has_value();
}

void ReadRar5(FileSystem::File& file, std::int64_t at, bool continued, Volume& volume) {
    Owner owner(volume);
    std::vector<unsigned char> header;
    for (;;) {
        // A checksum, then the header's size, in at most three bytes of the
        // number for the sizes allowed.
        std::array<unsigned char, 4 + 10> head{};
        if (!file.Seek(at)) return;
        const auto got = file.Read(head.data(), head.size());
        if (got && *got == 0) {
            volume.whole = true;
            return;
        }
        if (!got || *got < 5) return;
        Reader sizeField(head.data() + 4, *got - 4);
        const auto size = sizeField.Number();
        if (!size || *size == 0 || *size > kMaxHeader) return;
        const std::int64_t body = at + 4 + static_cast<std::int64_t>(sizeField.At());
        header.resize(static_cast<std::size_t>(*size));
        if (!file.Seek(body) || file.Read(header.data(), header.size()) != header.size()) return;
        Reader fields(header.data(), header.size());
        const auto type = fields.Number();
        const auto flags = fields.Number();
        if (!type || !flags || *type == kEncryptionHeader) return;
        if (*type == kEndHeader) {
            volume.whole = true;
            return;
        }
        std::uint64_t extraSize = 0, dataSize = 0;
        if (!OptionalNumber(fields, *flags & 0x1, extraSize) || !OptionalNumber(fields, *flags & 0x2, dataSize)) return;
        if (*type == kFileHeader && !owner.File(Rar5Entry(fields), continued || !(*flags & 0x8))) return;
        if (*type == kServiceHeader && owner.Known())
            owner.Add(Rar5Stream(fields, header, extraSize, dataSize > 0 || (*flags & 0x10)));
        const std::uint64_t next = static_cast<std::uint64_t>(body) + *size + dataSize;
        if (next > static_cast<std::uint64_t>(INT64_MAX) || next <= static_cast<std::uint64_t>(at)) return;
        at = static_cast<std::int64_t>(next);
    }
}

// --- RAR 4 -------------------------------------------------------------------

constexpr unsigned kMainBlock = 0x73;
constexpr unsigned kFileBlock = 0x74;
constexpr unsigned kOldServiceBlock = 0x77;
constexpr unsigned kProtectBlock = 0x78;
constexpr unsigned kServiceBlock = 0x7A;
constexpr unsigned kEndBlock = 0x7B;
constexpr unsigned kEncryptedHeaders = 0x0080;  // main block
constexpr unsigned kContinued = 0x0001;         // file block: from an earlier volume
constexpr unsigned kGoesOn = 0x0002;            // file block: on in the next volume
constexpr unsigned kEncrypted = 0x0004;         // file block: its data is encrypted
constexpr unsigned kSalt = 0x0400;              // file block: a salt follows the name
constexpr unsigned kLarge = 0x0100;             // file block: 64-bit sizes
constexpr unsigned kUnicode = 0x0200;           // file block: the name has a Unicode form
constexpr unsigned kLongBlock = 0x8000;         // a data size follows the block's head
// The library decodes at most this many UTF-16 units of a name (its NM).
constexpr std::size_t kMaxNameUnits = 2048;

// The Unicode form after a legacy name: a high byte, then two flag bits per
// unit saying how it is made (a byte, a byte after the high byte, two bytes,
// or a run of the legacy name's bytes, shifted or not). Bytes of the field
// past the legacy name count as its bytes too, as the library reads them.
// A run of the legacy name's bytes at the same places: shifted into the high
// byte's page by a correction, or widened as the library widens a legacy
// byte (as a signed char).
void AppendLegacyRun(std::u16string& units, const unsigned char* legacy, std::size_t legacySize,
                     const unsigned char* coded, std::size_t codedSize, std::size_t& at, unsigned highByte) {
    if (at >= codedSize) return;
    const unsigned length = coded[at++];
    const bool shifted = (length & 0x80) != 0;
    if (shifted && at >= codedSize) return;
    const unsigned correction = shifted ? coded[at++] : 0;
    for (unsigned left = (shifted ? length & 0x7F : length) + 2;
         left > 0 && units.size() < kMaxNameUnits && units.size() < legacySize; --left) {
        const unsigned char byte = legacy[units.size()];
        if (shifted)
            units += static_cast<char16_t>(((byte + correction) & 0xFF) + (highByte << 8));
        else
            units += static_cast<char16_t>(byte < 0x80 ? byte : 0xFF00u | byte);
    }
}

std::u16string DecodeUnicodeName(const unsigned char* legacy, std::size_t legacySize, const unsigned char* coded,
                                 std::size_t codedSize) {
    std::u16string units;
    std::size_t at = 0;
    const unsigned highByte = at < codedSize ? coded[at++] : 0;
    unsigned flags = 0;
    int flagBits = 0;
    while (at < codedSize && units.size() < kMaxNameUnits) {
        if (flagBits == 0) {
            flags = coded[at++];
            flagBits = 8;
        }
        switch (flags >> 6 & 3) {
            case 0:
                if (at < codedSize) units += static_cast<char16_t>(coded[at++]);
                break;
            case 1:
                if (at < codedSize) units += static_cast<char16_t>(coded[at++] + (highByte << 8));
                break;
            case 2:
                if (at + 1 < codedSize) {
                    units += static_cast<char16_t>(coded[at] | coded[at + 1] << 8);
                    at += 2;
                }
                break;
            case 3:
                AppendLegacyRun(units, legacy, legacySize, coded, codedSize, at, highByte);
                break;
        }
        flags = flags << 2 & 0xFF;
        flagBits -= 2;
    }
    if (units.size() >= kMaxNameUnits) units.resize(kMaxNameUnits - 1);
    if (const std::size_t end = units.find(u'\0'); end != std::u16string::npos) units.resize(end);
    return units;
}

std::string Utf8Of(const std::u16string& units) {
    std::string text;
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint32_t cp = units[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
        AppendUtf8(text, cp);
    }
    return text;
}

// The name field of a file block: the legacy name up to a zero byte, then,
// with the Unicode flag, the coded Unicode form, which is taken when it
// gives a name. Both '\' and '/' separate.
std::string Rar4Name(const unsigned char* field, std::size_t size, bool unicode) {
    const std::size_t legacyLength = strnlen(reinterpret_cast<const char*>(field), size);
    std::string name;
    if (unicode && size > legacyLength + 1)
        name = Utf8Of(DecodeUnicodeName(field, size, field + legacyLength + 1, size - legacyLength - 1));
    if (name.empty()) name.assign(reinterpret_cast<const char*>(field), legacyLength);
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

Host Rar4Host(unsigned char host) {
    if (host == 3 || host == 5) return Host::Unix;  // Unix, BeOS
    return host < 6 ? Host::Windows : Host::Other;  // MS-DOS, OS/2, Windows, Mac OS
}

// Where the next block starts: past this one's head and, for the types that
// carry one, its data; none when the head is too short for what it holds.
std::optional<std::uint64_t> Rar4Next(const std::vector<unsigned char>& block, unsigned type, unsigned flags,
                                      std::int64_t at) {
    const std::size_t size = block.size();
    const bool fileLike = type == kFileBlock || type == kServiceBlock;
    std::uint64_t next = static_cast<std::uint64_t>(at) + size;
    if (fileLike || type == kOldServiceBlock || type == kProtectBlock || (flags & kLongBlock)) {
        if (size < 11) return std::nullopt;
        next += ReadLe32(block.data() + 7);
    }
    const bool large = fileLike && (flags & kLarge);
    if (fileLike && size < (large ? 40u : 32u)) return std::nullopt;
    if (large) next += std::uint64_t{ReadLe32(block.data() + 32)} << 32;
    return next;
}

// A file block's entry (its head long enough for the fixed fields, as
// Rar4Next found).
std::optional<Entry> Rar4Entry(const std::vector<unsigned char>& block, unsigned flags) {
    const std::size_t nameAt = (flags & kLarge) ? 40 : 32;
    const std::size_t nameSize = ReadLe16(block.data() + 26);
    if (nameSize > block.size() - nameAt) return std::nullopt;
    return Entry{Rar4Name(block.data() + nameAt, nameSize, (flags & kUnicode) != 0), Rar4Host(block[15])};
}

constexpr std::size_t kMaxLinkTarget = 4096;

// A Unix link's target, the block's data as stored: its data follows the
// head of the block at at. A target that fails its checksum is damaged.
void ReadRar4Link(FileSystem::File& file, const std::vector<unsigned char>& block, unsigned flags, std::int64_t at,
                  Entry& entry) {
    const std::uint32_t attributes = ReadLe32(block.data() + 28);
    if (block[15] != 3 || (attributes & 0xF000) != 0xA000 || (flags & (kContinued | kGoesOn))) return;
    if (flags & kEncrypted) {
        entry.encryptedLink = true;
        return;
    }
    const std::uint32_t size = ReadLe32(block.data() + 7);
    if (size == 0 || size > kMaxLinkTarget || (flags & kLarge && ReadLe32(block.data() + 32) != 0)) return;
    std::string target(size, '\0');
    if (!file.Seek(at + static_cast<std::int64_t>(block.size())) || file.Read(target.data(), size) != size) return;
    entry.damagedLink =
        Crc32(0, reinterpret_cast<const unsigned char*>(target.data()), target.size()) != ReadLe32(block.data() + 16);
    entry.linkTarget = std::move(target);
}

// A service block's stream, when it is one ("STM"; its head long enough for
// the fixed fields): the name is the head's data past the block's name, read
// as the library reads it, UTF-16 units up to a zero one, the head's size
// counted without the 64-bit sizes, and what lies past the head as zeros.
std::optional<Stream> Rar4Stream(const std::vector<unsigned char>& block, unsigned flags) {
    const bool large = (flags & kLarge) != 0;
    const std::size_t nameAt = large ? 40 : 32;
    const std::size_t nameSize = ReadLe16(block.data() + 26);
    if (nameSize > block.size() - nameAt) return std::nullopt;
    const char* name = reinterpret_cast<const char*>(block.data() + nameAt);
    if (std::string(name, strnlen(name, nameSize)) != "STM") return std::nullopt;
    const std::int64_t data =
        static_cast<std::int64_t>(block.size()) - static_cast<std::int64_t>(nameSize) - 32 - ((flags & kSalt) ? 8 : 0);
    const auto byte = [&](std::size_t at) -> unsigned { return at < block.size() ? block[at] : 0; };
    std::u16string units;
    for (std::size_t i = 0; static_cast<std::int64_t>(i + 1) < data && units.size() < kMaxStreamNameUnits; i += 2) {
        const std::size_t at = nameAt + nameSize + i;
        const auto unit = static_cast<char16_t>(byte(at) | byte(at + 1) << 8);
        if (unit == 0) break;
        units += unit;
    }
    Stream stream;
    stream.name = Utf8Of(units);
    stream.size = ReadLe32(block.data() + 11) | (large ? std::uint64_t{ReadLe32(block.data() + 36)} << 32 : 0);
    const std::uint64_t packed =
        ReadLe32(block.data() + 7) | (large ? std::uint64_t{ReadLe32(block.data() + 32)} << 32 : 0);
    stream.crc = ReadLe32(block.data() + 16);
    stream.encrypted = (flags & kEncrypted) != 0;
    stream.handed =
        Handed(stream.name, (block[25] - 0x30u) & 0xFFu, block[24] <= kMaxRar4Version, packed > 0 || (flags & kGoesOn));
    return stream;
}

void ReadRar4(FileSystem::File& file, std::int64_t at, bool continued, Volume& volume) {
    std::vector<unsigned char> block;
    Owner owner(volume);
    for (;;) {
        // Checksum, type, flags and the head's size, then what the type has.
        unsigned char head[7];
        if (!file.Seek(at)) return;
        const auto got = file.Read(head, sizeof head);
        // Archives of the oldest versions end without an end block.
        if (got && *got == 0) {
            volume.whole = true;
            return;
        }
        if (!got || *got < sizeof head) return;
        const unsigned type = head[2];
        const unsigned flags = ReadLe16(head + 3);
        const std::size_t size = ReadLe16(head + 5);
        if (size < sizeof head) return;
        if (type == kEndBlock) {
            volume.whole = true;
            return;
        }
        if (type == kMainBlock && (flags & kEncryptedHeaders)) return;
        block.resize(size);
        if (!file.Seek(at) || file.Read(block.data(), size) != size) return;
        const std::optional<std::uint64_t> next = Rar4Next(block, type, flags, at);
        if (!next) return;
        if (type == kFileBlock) {
            std::optional<Entry> entry = Rar4Entry(block, flags);
            if (entry) ReadRar4Link(file, block, flags, at, *entry);
            if (!owner.File(std::move(entry), continued || !(flags & kContinued))) return;
        }
        if (type == kServiceBlock && owner.Known()) owner.Add(Rar4Stream(block, flags));
        if (*next > static_cast<std::uint64_t>(INT64_MAX) || *next <= static_cast<std::uint64_t>(at)) return;
        at = static_cast<std::int64_t>(*next);
    }
}

// The format whose signature the open file holds at offset.
Format SignatureAt(FileSystem::File& file, std::int64_t offset) {
    unsigned char signature[sizeof kRar5Signature];
    if (!file.Seek(offset)) return Format::Unknown;
    const auto got = file.Read(signature, sizeof signature);
    if (!got) return Format::Unknown;
    if (*got >= sizeof kRar5Signature && std::memcmp(signature, kRar5Signature, sizeof kRar5Signature) == 0)
        return Format::Rar5;
    if (*got >= sizeof kRar4Signature && std::memcmp(signature, kRar4Signature, sizeof kRar4Signature) == 0)
        return Format::Rar4;
    return Format::Unknown;
}

const std::array<std::uint32_t, 256>& CrcTable() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

}  // namespace

std::uint32_t Crc32(std::uint32_t crc, const unsigned char* data, std::size_t size) {
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) crc = CrcTable()[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

Format FormatAt(const std::string& path, std::int64_t offset) {
    FileSystem::File file;
    return file.Open(path) ? SignatureAt(file, offset) : Format::Unknown;
}

Volume Read(const std::string& path, std::int64_t offset, bool continued) {
    Volume volume;
    FileSystem::File file;
    if (!file.Open(path)) return volume;
    volume.format = SignatureAt(file, offset);
    if (volume.format == Format::Rar5)
        ReadRar5(file, offset + static_cast<std::int64_t>(sizeof kRar5Signature), continued, volume);
    else if (volume.format == Format::Rar4)
        ReadRar4(file, offset + static_cast<std::int64_t>(sizeof kRar4Signature), continued, volume);
    return volume;
}

}  // namespace stored_names
