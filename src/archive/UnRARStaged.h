#pragma once
// Private to the extractor: one entry's file while the library tests it, as
// one object. The tree makes it; the data callback hands it what the library
// delivers, the file's own bytes up to its size and what comes past them to
// its NTFS streams; the run commits it with its stamp. Unless committed, it
// is dropped when it goes, whatever way the entry ends.

#include <cstddef>
#include <cstdint>

#include "archive/UnRARStreams.h"
#include "platform/ConfinedTree.h"

namespace unrar_staged {

class StagedFile {
public:
    // The file at parts in tree, made with mode (Begun() says whether it
    // was); its own size, and its streams as plan gives them.
    StagedFile(FileSystem::ConfinedTree& tree, const FileSystem::ConfinedTree::Parts& parts, std::uint32_t mode,
               std::uint64_t ownSize, unrar_streams::FileStreams::Plan plan, bool passwordSet);
    ~StagedFile();
    // The run state points to it while the library tests the entry: it stays
    // where it was made.
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // How making it went.
    const FileSystem::ConfinedTree::Result& Begun() const { return begun_; }

    // A block the library delivered; false when the library is to stop. A
    // file that grows past what the file system holds takes no more, and the
    // library reads on to the next entry.
    bool Append(const unsigned char* data, std::size_t size);
    // The file's own bytes delivered so far.
    std::uint64_t Delivered() const { return delivered_; }
    // The errno of the write that failed (EFBIG: too large for the file
    // system), 0 while every write held.
    int Error() const { return error_; }

    // Its streams once the file's own data is sound, then the file stamped
    // and put in its place.
    struct Committed {
        unrar_streams::FileStreams::Outcome streams;
        FileSystem::ConfinedTree::Result placed;
    };
    Committed Commit(const FileSystem::ConfinedTree::Stamp& stamp);
    // Removes what was written.
    void Drop();

private:
    FileSystem::ConfinedTree* tree_;
    FileSystem::ConfinedTree::Result begun_;
    unrar_streams::FileStreams streams_;
    std::uint64_t ownSize_;
    std::uint64_t delivered_ = 0;
    int error_ = 0;
    bool open_ = false;  // made, neither committed nor dropped
};

}  // namespace unrar_staged
