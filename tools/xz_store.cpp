// xz_store: standard input to standard output as one .xz stream that holds
// the bytes as they are (LZMA2 chunks of the uncompressed kind), for the part
// of a release archive that is compressed already: it costs a copy and a
// checksum, where xz's fastest level spends some 8 MB/s on data it cannot
// shrink. Any xz reader unpacks it, also after or before other streams.
//
//   xz_store <in >out.xz
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::uint32_t Crc32(const unsigned char* Data, std::size_t Size, std::uint32_t Crc = 0) {
    static const auto kTable = [] {
        std::array<std::uint32_t, 256> table{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        return table;
    }();
    Crc = ~Crc;
    for (std::size_t i = 0; i < Size; ++i) Crc = kTable[(Crc ^ Data[i]) & 0xFF] ^ (Crc >> 8);
    return ~Crc;
}

std::uint32_t Crc32(const std::string& Bytes) {
    return Crc32(reinterpret_cast<const unsigned char*>(Bytes.data()), Bytes.size());
}

void Le32(std::string& Out, std::uint32_t Value) {
    for (int i = 0; i < 4; ++i) Out += static_cast<char>((Value >> (8 * i)) & 0xFF);
}

void Varint(std::string& Out, std::uint64_t Value) {
    while (Value >= 0x80) {
        Out += static_cast<char>((Value & 0x7F) | 0x80);
        Value >>= 7;
    }
    Out += static_cast<char>(Value);
}

bool Write(const std::string& Bytes) { return std::fwrite(Bytes.data(), 1, Bytes.size(), stdout) == Bytes.size(); }

}  // namespace

int main() {
    // Stream flags: CRC32 as the check of the data.
    const std::string flags("\x00\x01", 2);
    std::string head("\xFD" "7zXZ\x00", 6);
    head += flags;
    Le32(head, Crc32(flags));

    // One block, LZMA2 with a 1 MiB dictionary (property 16): a reader sizes
    // its window by it, and stored chunks need none.
    std::string block("\x02\x00\x21\x01\x10\x00\x00\x00", 8);
    Le32(block, Crc32(block));
    if (!Write(head) || !Write(block)) return 1;

    std::uint64_t stored = 0, packed = 0;
    std::uint32_t check = 0;
    std::vector<unsigned char> chunk(65536);
    for (bool first = true;; first = false) {
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), stdin);
        if (got == 0) break;
        // A stored chunk: 1 resets the dictionary (the first), 2 does not;
        // then its size less one, big-endian.
        std::string control;
        control += static_cast<char>(first ? 0x01 : 0x02);
        control += static_cast<char>(((got - 1) >> 8) & 0xFF);
        control += static_cast<char>((got - 1) & 0xFF);
        if (!Write(control) || std::fwrite(chunk.data(), 1, got, stdout) != got) return 1;
        check = Crc32(chunk.data(), got, check);
        stored += got;
        packed += 3 + got;
    }
    if (std::ferror(stdin)) {
        std::fprintf(stderr, "xz_store: cannot read the input\n");
        return 1;
    }
    // The end of the LZMA2 data, the block padded to four bytes, its check.
    ++packed;
    std::string tail(1, '\0');
    tail.append((4 - (block.size() + packed) % 4) % 4, '\0');
    Le32(tail, check);

    std::string index(1, '\0');
    Varint(index, 1);
    Varint(index, block.size() + packed + 4);  // unpadded size
    Varint(index, stored);
    index.append((4 - index.size() % 4) % 4, '\0');
    Le32(index, Crc32(index));

    std::string foot;
    Le32(foot, static_cast<std::uint32_t>(index.size() / 4 - 1));
    foot += flags;
    std::string footer;
    Le32(footer, Crc32(foot));
    footer += foot;
    footer += "YZ";
    if (!Write(tail) || !Write(index) || !Write(footer) || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "xz_store: cannot write the output\n");
        return 1;
    }
    return 0;
}
