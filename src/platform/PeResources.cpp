/*
 * Finds strings in the resources of a PE image, reading only the pieces it needs from a file or
 * from memory. Load and LoadFromMemory set source_, then Parse finds the sections and the resource
 * directory, which LoadString walks on each call. ReadAt checks every range against the size of
 * the source, which must stay available until Release. Two kinds of address meet here: FindEntry
 * works with offsets from the start of the resource directory, while RvaToFile turns image
 * addresses into file positions.
 */
#include "platform/PeResources.h"

#include <algorithm>
#include <cstring>

#include "platform/Bytes.h"
#include "platform/FileSystem.h"

namespace {

constexpr std::uint32_t kStringType = 6;  // RT_STRING
constexpr std::size_t kMaxSections = 96;  // the limit the Windows loader enforces
// The top bit of an entry's target: set when it leads to a further directory, clear when it leads
// to a data entry. The other 31 bits are the offset.
constexpr std::uint32_t kSubdirectory = 0x80000000u;
// At 8 bytes an entry this keeps the buffer to 4096 bytes, however many entries a directory
// claims.
constexpr std::size_t kEntryChunk = 512;  // directory entries read at a time

}  // namespace

// Where the image's bytes come from: the file, or memory for the fuzzer.
struct PeResources::Source {
    FileSystem::File file;
    std::string_view memory;
    bool inMemory = false;
    std::uint64_t size = 0;
};

PeResources::PeResources() = default;
PeResources::~PeResources() = default;

bool PeResources::Load(const std::string& path) {
    Release();
    auto source = std::make_unique<Source>();
    if (!source->file.Open(path)) return false;
    const auto size = source->file.Size();
    if (!size || *size < 0) return false;
    source->size = static_cast<std::uint64_t>(*size);
    // Parse reads through source_ and its size, so both must be in place before it runs.
    source_ = std::move(source);
    loaded_ = Parse();
    // Parse may have stored sections or a resource size before it failed; Release clears them.
    if (!loaded_) Release();
    return loaded_;
}

bool PeResources::LoadFromMemory(std::string_view image) {
    Release();
    source_ = std::make_unique<Source>();
    source_->memory = image;
    source_->inMemory = true;
    source_->size = image.size();
    loaded_ = Parse();
    if (!loaded_) Release();
    return loaded_;
}

bool PeResources::IsLoaded() const { return loaded_; }

void PeResources::Release() {
    source_.reset();
    sections_.clear();
    resourceFile_ = 0;
    resourceSize_ = 0;
    loaded_ = false;
}

bool PeResources::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const {
    // Not written as offset + count > size, since that sum could wrap; the test before it keeps
    // the subtraction from going below zero.
    if (!source_ || offset > source_->size || count > source_->size - offset) return false;
    if (source_->inMemory) {
        if (count) std::memcpy(buffer, source_->memory.data() + offset, count);
        return true;
    }
    if (!source_->file.Seek(static_cast<std::int64_t>(offset))) return false;
    const auto got = source_->file.Read(buffer, count);
    return got && *got == count;
}

bool PeResources::Parse() {
    unsigned char dos[64];
    if (!ReadAt(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
    // The last four bytes of the DOS header say where the PE signature lies.
    const std::uint64_t peAt = ReadLe32(dos + 0x3C);

    unsigned char pe[24];  // signature and file header
    if (!ReadAt(peAt, pe, sizeof pe) || std::memcmp(pe, "PE\0\0", 4) != 0) return false;
    const std::size_t sectionCount = ReadLe16(pe + 6);
    const std::size_t optionalSize = ReadLe16(pe + 20);
    if (sectionCount > kMaxSections) return false;

    // The optional header: its magic decides where the data directories lie.
    unsigned char optional[240] = {};
    // 240 bytes hold a PE32+ header with all 16 data directories, 112 + 16 * 8. A longer one is
    // read in part, and the section table is still found by the full optionalSize.
    const std::size_t optionalRead = std::min(optionalSize, sizeof optional);
    if (optionalRead < 2 || !ReadAt(peAt + 24, optional, optionalRead)) return false;
    std::size_t countAt = 0;
    switch (ReadLe16(optional)) {
        case 0x10B:
            countAt = 92;
            break;  // PE32
        case 0x20B:
            countAt = 108;
            break;  // PE32+
        default:
            return false;
    }
    // Skips the 4-byte directory count and two directories of 8 bytes: 112 for PE32, 128 for
    // PE32+.
    const std::size_t resourceAt = countAt + 4 + 2 * 8;  // data directory 2
    std::uint32_t resourceRva = 0;
    if (countAt + 4 <= optionalRead && ReadLe32(optional + countAt) > 2 && resourceAt + 8 <= optionalRead) {
        resourceRva = ReadLe32(optional + resourceAt);
        resourceSize_ = ReadLe32(optional + resourceAt + 4);
    }

    // At most 96 * 40 = 3840 bytes, thanks to the limit checked above.
    std::vector<unsigned char> table(sectionCount * 40);
    if (!ReadAt(peAt + 24 + optionalSize, table.data(), table.size())) return false;
    sections_.clear();
    for (std::size_t i = 0; i < sectionCount; ++i) {
        const unsigned char* s = table.data() + i * 40;
        sections_.push_back({ReadLe32(s + 12), ReadLe32(s + 16), ReadLe32(s + 20)});
    }

    // An image without resources loads; it just has no strings.
    if (resourceRva == 0 || resourceSize_ < 16 || !RvaToFile(resourceRva, resourceSize_, resourceFile_)) {
        resourceSize_ = 0;
        resourceFile_ = 0;
    }
    return true;
}

bool PeResources::RvaToFile(std::uint32_t rva, std::uint32_t size, std::uint64_t& offset) const {
    for (const auto& s : sections_) {
        const std::uint64_t start = s.virtualAddress;
        const std::uint64_t end = start + s.rawSize;
        // The sum is made in 64 bits: in 32 bits, 0xFFFFF000 + 0x2000 would wrap to 0x1000 and
        // pass. The raw size is the limit because bytes beyond it are not in the file.
        if (rva >= start && std::uint64_t{rva} + size <= end) {
            offset = std::uint64_t{s.rawPointer} + (rva - start);
            return offset <= source_->size && size <= source_->size - offset;
        }
    }
    return false;
}

bool PeResources::FindEntry(std::uint32_t dir, long id, std::uint32_t& entryOffset, bool& isDirectory) const {
    unsigned char header[16];
    if (std::uint64_t{dir} + sizeof header > resourceSize_ || !ReadAt(resourceFile_ + dir, header, sizeof header))
        return false;
    const std::size_t named = ReadLe16(header + 12);
    const std::size_t total = named + ReadLe16(header + 14);
    const std::uint64_t entriesAt = std::uint64_t{dir} + sizeof header;
    // A count that runs past the resource data is a damaged directory.
    if (entriesAt + total * 8 > resourceSize_) return false;

    // Named entries come first; numbered ones follow them.
    std::size_t first = id < 0 ? 0 : named;
    std::vector<unsigned char> chunk;
    for (std::size_t i = first; i < total;) {
        const std::size_t n = std::min(kEntryChunk, total - i);
        chunk.resize(n * 8);
        if (!ReadAt(resourceFile_ + entriesAt + i * 8, chunk.data(), chunk.size())) return false;
        for (std::size_t k = 0; k < n; ++k) {
            const unsigned char* e = chunk.data() + k * 8;
            if (id >= 0 && ReadLe32(e) != static_cast<std::uint32_t>(id)) continue;
            const std::uint32_t target = ReadLe32(e + 4);
            isDirectory = (target & kSubdirectory) != 0;
            // This offset is not checked here; whoever uses it next, FindEntry or LoadString,
            // compares it with resourceSize_ before reading.
            entryOffset = target & ~kSubdirectory;
            return true;
        }
        i += n;
    }
    return false;
}

std::string PeResources::LoadString(unsigned id, std::size_t bufferChars) const {
    if (!loaded_ || resourceSize_ == 0 || bufferChars < 2 || id > 0xFFFF) return {};

    // Type 6, then block id / 16 + 1, then the first language.
    std::uint32_t at = 0;
    bool isDirectory = false;
    // The walk is three fixed steps, so a directory that points back to itself cannot make it
    // loop.
    if (!FindEntry(0, kStringType, at, isDirectory) || !isDirectory) return {};
    // String 100 is in block 100 / 16 + 1 = 7, at place 100 % 16 = 4. The variable at can be both
    // input and output because dir is passed by value.
    if (!FindEntry(at, static_cast<long>(id / 16 + 1), at, isDirectory) || !isDirectory) return {};
    if (!FindEntry(at, -1, at, isDirectory) || isDirectory) return {};

    unsigned char dataEntry[16];
    if (std::uint64_t{at} + sizeof dataEntry > resourceSize_ ||
        !ReadAt(resourceFile_ + at, dataEntry, sizeof dataEntry))
        return {};
    const std::uint32_t blockSize = ReadLe32(dataEntry + 4);
    std::uint64_t block = 0;
    // A data entry holds an image address, not an offset in the directory, so it goes through the
    // section table.
    if (!RvaToFile(ReadLe32(dataEntry), blockSize, block)) return {};

    // The block holds 16 counted UTF-16 strings in a row.
    std::uint64_t pos = 0;
    std::uint16_t length = 0;
    // The strings have no index, so those before the wanted one are skipped by their counts. For
    // place 2 after lengths 5 and 0, pos goes 0, 12, 14; an absent string still takes its 2-byte
    // count.
    for (unsigned i = 0; i <= id % 16; ++i) {
        unsigned char count[2];
        if (pos + 2 > blockSize || !ReadAt(block + pos, count, 2)) return {};
        length = ReadLe16(count);
        if (i < id % 16) pos += 2 + 2 * std::uint64_t{length};
    }
    pos += 2;
    if (length == 0) return {};

    // Enough code units for the characters wanted, surrogate pairs included.
    const std::size_t units = std::min<std::size_t>(length, 2 * bufferChars);
    if (pos + 2 * units > blockSize) return {};
    std::vector<unsigned char> text(2 * units);
    if (!ReadAt(block + pos, text.data(), text.size())) return {};

    std::string out;
    std::size_t chars = 0;
    // chars counts whole characters while i counts code units, so a surrogate pair uses two units
    // but one place. One place of bufferChars is kept for the terminator.
    for (std::size_t i = 0; i < units && chars < bufferChars - 1; ++chars) {
        std::uint32_t cp = ReadLe16(text.data() + 2 * i++);
        if (cp >= 0xD800 && cp < 0xDC00 && i < units) {
            const std::uint32_t low = ReadLe16(text.data() + 2 * i);
            if (low >= 0xDC00 && low < 0xE000) {
                // For example D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        AppendUtf8(out, cp);  // a lone surrogate becomes U+FFFD
    }
    return out;
}
