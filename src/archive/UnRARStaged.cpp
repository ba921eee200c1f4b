/*
 * Splits the data delivered for one entry at the file's own size: bytes up to it go to the tree's
 * file, the rest to its streams. Commit settles the streams first, so a failed or damaged one
 * still finds the file open and drops it.
 */
#include "archive/UnRARStaged.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace unrar_staged {

using FileSystem::ConfinedTree;

StagedFile::StagedFile(ConfinedTree& tree, const ConfinedTree::Parts& parts, std::uint32_t mode,
                       std::uint64_t ownSize, unrar_streams::FileStreams::Plan plan, bool passwordSet)
    : tree_(&tree), begun_(tree.BeginFile(parts, mode)), streams_(tree, std::move(plan), passwordSet),
      ownSize_(ownSize), open_(begun_ == ConfinedTree::Status::Ok) {}

StagedFile::~StagedFile() { Drop(); }

bool StagedFile::Append(const unsigned char* data, std::size_t size) {
    if (!open_) return false;
    // With an own size of 100 and 90 delivered, a block of 30 gives 10 to the file and 20 to the
    // streams.
    const std::uint64_t own = std::min<std::uint64_t>(size, ownSize_ - std::min(delivered_, ownSize_));
    delivered_ += own;
    if (error_ != 0) {
        // Past what the file system holds: the rest is read and dropped.
    } else if (const auto appended = tree_->Append(data, own); appended != ConfinedTree::Status::Ok) {
        error_ = appended.error;
        // After EFBIG, later blocks write nothing, yet delivered_ keeps counting.
        if (error_ != EFBIG) return false;
    }
    if (own < size && error_ == 0) error_ = streams_.Take(data + own, size - own);
    return error_ == 0 || error_ == EFBIG;
}

StagedFile::Committed StagedFile::Commit(const ConfinedTree::Stamp& stamp) {
    Committed committed;
    if (!open_) {
        committed.placed = {ConfinedTree::Status::Failed, EBADF};
        return committed;
    }
    committed.streams = streams_.Finish();
    if (committed.streams.error != 0 || committed.streams.damaged) {
        Drop();
        return committed;
    }
    // Cleared before EndFile, so the destructor's Drop does nothing afterwards.
    open_ = false;
    committed.placed = tree_->EndFile(stamp);
    return committed;
}

void StagedFile::Drop() {
    if (std::exchange(open_, false)) tree_->DropFile();
}

}  // namespace unrar_staged
