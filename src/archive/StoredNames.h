#pragma once
// The names of a RAR archive's entries as its headers store them (RAR 5 and
// the older RAR 4 layout), read by us: the library hands some names over
// changed (on Windows a ':' as '_'), and a name is judged as the archive
// gives it, not as the library made it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace stored_names {

enum class Format { Unknown, Rar4, Rar5 };

// The system an entry was made on, as the library tells them apart.
enum class Host { Windows, Unix, Other };

struct Entry {
    // UTF-8 as stored, '/' between names: a RAR 4 name's '\' is its
    // separator, and its Unicode form is taken over its legacy one.
    std::string name;
    Host host = Host::Other;
    // A RAR 4 symbolic link keeps its target as its data, which the library
    // never hands over when it only tests: read here where it is stored as
    // it is (not encrypted, in this volume).
    std::optional<std::string> linkTarget{};
    bool encryptedLink = false;  // a RAR 4 link whose target is encrypted
    bool damagedLink = false;    // its target fails its checksum
};

// An NTFS stream of a file, kept in a service header ("STM") after the
// file's: Windows archivers store the streams of a file so when asked to.
struct Stream {
    std::string name;  // UTF-8, as stored: ":name", at times with ":$DATA"
    std::uint64_t size = 0;
    std::optional<std::uint32_t> crc;  // CRC32 of its data, where the header keeps it
    // The library, testing the file on Windows, hands this stream's data
    // over after the file's own: a name it takes, a method and version it
    // unpacks, data to unpack (and the password, when encrypted).
    bool handed = false;
    bool encrypted = false;
};

// The streams that follow the blocks of one file, in order.
struct FileStreams {
    // The file: its place in entries, or none for a part continued from an
    // earlier volume; its name and host, as Entry gives them.
    std::optional<std::size_t> entry;
    std::string owner;
    Host host = Host::Other;
    std::vector<Stream> streams;
};

struct Volume {
    Format format = Format::Unknown;
    // The file and folder entries in their order.
    std::vector<Entry> entries;
    // The streams of files in this volume (of a file continued from an
    // earlier volume too, since they follow its last part).
    std::vector<FileStreams> streams;
    // Read to its end: no header was left unread (encrypted, damaged, cut
    // short or of another format).
    bool whole = false;
};

// CRC32 as the archive keeps it, continued from crc over data.
std::uint32_t Crc32(std::uint32_t crc, const unsigned char* data, std::size_t size);

// The format of the archive whose signature starts at offset.
Format FormatAt(const std::string& path, std::int64_t offset);

// The entries in the headers of the volume at path whose signature starts at
// offset (0 for a plain archive). An entry continued from an earlier volume
// is there only with continued: the library hands it over in the volume it
// opens first, and names it where it starts in any other.
Volume Read(const std::string& path, std::int64_t offset, bool continued);

}  // namespace stored_names
