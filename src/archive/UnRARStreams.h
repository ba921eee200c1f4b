#pragma once
// Private to the extractor: the NTFS streams of the file in work. On
// Windows the library, testing a file, hands the data of the file's streams
// over through the data callback right after the file's own, one stream
// after another, with nothing to tell where one ends; on Linux it hands
// none over. The headers, read by us, give each stream's name, size and
// checksum: the file gets exactly its own bytes, and each stream goes to the
// file's stream of its name where the file system keeps streams, or is left
// out and counted.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/StoredNames.h"
#include "platform/ConfinedTree.h"

namespace unrar_streams {

// The name of the stream to make of a stored one (":name" or
// ":name:$DATA"), without its ':'; none for a name no stream of a file can
// have.
std::optional<std::string> StreamName(const std::string& stored);

using stored_names::Crc32;

class FileStreams {
public:
    using Plan = std::function<std::vector<stored_names::Stream>()>;
    // The file in work in tree; plan gives its streams, asked for once,
    // when first needed: their headers may lie in a volume the library opens
    // while it reads the file. passwordSet: the library has a password, for
    // encrypted streams.
    FileStreams(FileSystem::ConfinedTree& tree, Plan plan, bool passwordSet);

    // Data the library handed over past the file's own: 0, or the errno of
    // a write of the tree that failed.
    int Take(const unsigned char* data, std::size_t size);

    struct Outcome {
        int error = 0;              // errno of a write that failed
        bool damaged = false;       // a stream's data failed its check or was cut short
        std::uint64_t leftOut = 0;  // streams not written
    };
    // The library has returned and the file's own data is sound: the empty
    // streams are made and the others counted.
    Outcome Finish();

private:
    void Load();
    // The next stream the library hands over, when there is one.
    const stored_names::Stream* Current() const;
    int Open(const stored_names::Stream& stream);
    int Close(const stored_names::Stream& stream);

    FileSystem::ConfinedTree& tree_;
    Plan plan_;
    bool passwordSet_;
    bool loaded_ = false;
    std::vector<stored_names::Stream> streams_;
    std::vector<std::size_t> handed_;  // those the library hands over, in order
    std::size_t next_ = 0;             // of handed_
    std::uint64_t got_ = 0;            // of the current one
    std::uint32_t crc_ = 0;
    bool open_ = false;
    bool none_ = false;  // the file system keeps no streams
    std::uint64_t written_ = 0;
    std::uint64_t surplus_ = 0;  // bytes past every stream the headers give
    bool damaged_ = false;
};

}  // namespace unrar_streams
