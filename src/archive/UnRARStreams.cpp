/*
 * Cuts one unmarked run of bytes into streams by the sizes the plan gives, checking each against
 * its checksum. Take opens, fills and closes the current stream as data arrives; Finish then deals
 * with those that got too little or are empty. A stream that can't be made still uses up its
 * bytes, so the ones after it stay aligned.
 */
#include "archive/UnRARStreams.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

namespace unrar_streams {

namespace {

using FileSystem::ConfinedTree;

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

}  // namespace

std::optional<std::string> StreamName(const std::string& stored) {
    if (!stored.starts_with(':')) return std::nullopt;
    std::string name = stored.substr(1);
    // The type of a file's data stream is the only one a stream of ours has.
    if (const std::size_t type = name.find(':'); type != std::string::npos) {
        // ":a:$data" gives "a", while ":a:other" is refused; "::$DATA" passes here but leaves an
        // empty name, refused below.
        if (!EqualsIgnoringCase(name.substr(type), ":$DATA")) return std::nullopt;
        name.resize(type);
    }
    // The cast keeps bytes above 127 from counting as control characters where char is signed.
    const bool control =
        std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 32; });
    if (name.empty() || control || name.find_first_of("/\\") != std::string::npos) return std::nullopt;
    return name;
}

FileStreams::FileStreams(ConfinedTree& tree, Plan plan, bool passwordSet)
    : tree_(tree), plan_(std::move(plan)), passwordSet_(passwordSet) {}

void FileStreams::Load() {
    if (std::exchange(loaded_, true)) return;
    if (plan_) streams_ = plan_();
    // Streams not handed over stay in streams_, so Finish still counts them as left out.
    for (std::size_t i = 0; i < streams_.size(); ++i)
        if (streams_[i].handed && (!streams_[i].encrypted || passwordSet_)) handed_.push_back(i);
}

const stored_names::Stream* FileStreams::Current() const {
    return next_ < handed_.size() ? &streams_[handed_[next_]] : nullptr;
}

int FileStreams::Open(const stored_names::Stream& stream) {
    const std::optional<std::string> name = StreamName(stream.name);
    // Returning 0 with open_ unset means the stream is left out: Take goes on counting its bytes
    // without writing them.
    if (!name || none_) return 0;
    const ConfinedTree::Result begun = tree_.BeginStream(*name);
    if (begun == ConfinedTree::Status::Ok) {
        open_ = true;
        return 0;
    }
    // Left out: a file system without streams, a name none can have, or one
    // the file has already (names of streams ignore case).
    if (begun.error == ENOTSUP) none_ = true;
    return begun.error == ENOTSUP || begun.error == EINVAL || begun.error == EEXIST ? 0 : begun.error;
}

// The current stream has all its data: kept when it passes its check.
int FileStreams::Close(const stored_names::Stream& stream) {
    // A stream without a stored checksum counts as sound.
    const bool sound = !stream.crc || *stream.crc == crc_;
    damaged_ = damaged_ || !sound;
    ++next_;
    got_ = 0;
    crc_ = 0;
    // A left-out stream has nothing to end in the tree, but its failed check has already set
    // damaged_.
    if (!std::exchange(open_, false)) return 0;
    const ConfinedTree::Result ended = tree_.EndStream(sound);
    if (ended != ConfinedTree::Status::Ok) return ended.error;
    if (sound) ++written_;
    return 0;
}

int FileStreams::Take(const unsigned char* data, std::size_t size) {
    Load();
    while (size > 0) {
        const stored_names::Stream* stream = Current();
        if (!stream) {
            surplus_ += size;
            return 0;
        }
        // got_ is part of the test so that a left-out stream, whose open_ stays false, isn't tried
        // again with each block.
        if (got_ == 0 && !open_)
            if (const int error = Open(*stream)) return error;
        // With streams of 5 and 3 bytes, a block of 8 is taken as 5, then 3; the rest of a longer
        // block becomes surplus.
        const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(size, stream->size - got_));
        if (open_)
            if (const ConfinedTree::Result put = tree_.AppendStream(data, part); put != ConfinedTree::Status::Ok)
                return put.error;
        crc_ = Crc32(crc_, data, part);
        got_ += part;
        data += part;
        size -= part;
        if (got_ == stream->size)
            if (const int error = Close(*stream)) return error;
    }
    return 0;
}

FileStreams::Outcome FileStreams::Finish() {
    Load();
    Outcome outcome;
    // What is left is handed over empty, or was not handed over whole.
    for (const stored_names::Stream* stream; (stream = Current()) != nullptr;) {
        if (stream->size > got_) {
            // A stream that got no bytes is only left out; one that got some but not all was cut
            // short, which is damage.
            damaged_ = damaged_ || got_ > 0;
            if (open_) tree_.EndStream(false);
            open_ = false;
            ++next_;
            got_ = 0;
            continue;
        }
        // Take closes a stream as soon as it is full, so an empty one gets here without any data
        // having come for it.
        outcome.error = Open(*stream);
        if (outcome.error == 0) outcome.error = Close(*stream);
        if (outcome.error != 0) return outcome;
    }
    // Of three streams with two written, one is left out, or two if there was surplus data.
    outcome.damaged = damaged_;
    // Data past every stream the headers give is one stream more, unnamed.
    outcome.leftOut = streams_.size() - written_ + (surplus_ > 0 ? 1 : 0);
    return outcome;
}

}  // namespace unrar_streams
