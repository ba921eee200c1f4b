/*
 * Walks the headers of a RAR 5 volume directly in the file and collects entry names as raw bytes.
 * Each pass reads a header's size, then its body, and a bounds-checked cursor takes the fields in
 * stored order, since each starts where the previous one ended. Packed data is jumped over, not
 * read. Whatever stops the walk, the names gathered so far are returned, so the caller cannot tell
 * a short list from a complete one.
 */
#include "archive/StoredNames.h"

#include <array>
#include <cstring>
#include <optional>

#include "platform/FileSystem.h"

namespace stored_names {

namespace {

constexpr unsigned char kSignature[] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
// A header larger than this is no header of a sound archive.
constexpr std::uint64_t kMaxHeader = 2 * 1024 * 1024;
constexpr std::uint64_t kFileHeader = 2;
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

// The name of a file header's entry, past the fields every header has.
std::optional<std::string> EntryName(Reader& header) {
    const auto fileFlags = header.Number();
    if (!fileFlags || !header.Number() || !header.Number()) return std::nullopt;  // unpacked size, attributes
    if ((*fileFlags & 0x2) && !header.Skip(4)) return std::nullopt;               // modification time
    if ((*fileFlags & 0x4) && !header.Skip(4)) return std::nullopt;               // data checksum
    if (!header.Number() || !header.Number()) return std::nullopt;                // compression, host
    const auto length = header.Number();
    if (!length) return std::nullopt;
    return header.Bytes(*length);
}

}  // namespace

std::vector<std::string> Rar5Names(const std::string& path, std::int64_t offset) {
    std::vector<std::string> names;
    FileSystem::File file;
    if (!file.Open(path) || !file.Seek(offset)) return names;
    unsigned char signature[sizeof kSignature];
    if (file.Read(signature, sizeof signature) != sizeof signature ||
        std::memcmp(signature, kSignature, sizeof signature) != 0)
        return names;
    std::int64_t at = offset + static_cast<std::int64_t>(sizeof signature);
    std::vector<unsigned char> header;
    for (;;) {
        // A checksum, then the header's size, in at most three bytes of the
        // number for the sizes allowed.
        std::array<unsigned char, 4 + 10> head{};
        if (!file.Seek(at)) break;
        const auto got = file.Read(head.data(), head.size());
        // Near the end of the file fewer than 14 bytes may arrive; five are enough for the
        // checksum and a one-byte size.
        if (!got || *got < 5) break;
        Reader sizeField(head.data() + 4, *got - 4);
        const auto size = sizeField.Number();
        if (!size || *size == 0 || *size > kMaxHeader) break;
        // The size counts from the byte after itself: with at = 8 and a two-byte size field, the
        // body starts at 8 + 4 + 2 = 14.
        const std::int64_t body = at + 4 + static_cast<std::int64_t>(sizeField.At());
        header.resize(static_cast<std::size_t>(*size));
        if (!file.Seek(body) || file.Read(header.data(), header.size()) != header.size()) break;
        Reader fields(header.data(), header.size());
        const auto type = fields.Number();
        const auto flags = fields.Number();
        if (!type || !flags || *type == kEncryptionHeader || *type == kEndHeader) break;
        if ((*flags & 0x1) && !fields.Number()) break;  // extra area size
        std::uint64_t dataSize = 0;
        if (*flags & 0x2) {
            const auto data = fields.Number();
            if (!data) break;
            dataSize = *data;
        }
        // Continued from an earlier volume: that entry was named there.
        if (*type == kFileHeader && !(*flags & 0x8)) {
            // The cursor must already be past the optional sizes above, because EntryName starts
            // reading at the file flags.
            const auto name = EntryName(fields);
            if (!name) break;
            names.push_back(*name);
        }
        const std::uint64_t next = static_cast<std::uint64_t>(body) + *size + dataSize;
        // Requiring next to lie beyond at moves every pass forward, so a sum that wraps cannot
        // send the walk back or repeat it for ever.
        if (next > static_cast<std::uint64_t>(INT64_MAX) || next <= static_cast<std::uint64_t>(at)) break;
        at = static_cast<std::int64_t>(next);
    }
    return names;
}

}  // namespace stored_names
