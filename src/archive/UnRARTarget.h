#pragma once
// Private to the extractor: where an entry lands below the destination, and
// whether a link may be made there. Names are judged as paths below the
// destination's root; the writes themselves go through ConfinedTree, which
// never follows a link on the way.

#include <optional>
#include <string>
#include <unordered_set>

#include "platform/ConfinedTree.h"
#include "platform/PathStyle.h"

namespace unrar_target {

using Parts = FileSystem::ConfinedTree::Parts;

// The names of target below root (root ends with its separator); empty when
// target does not lie strictly below root.
std::optional<Parts> PartsBelow(const std::string& target, const std::string& root, PathStyle style);

// A hard link's or copy's stored source name as a path below the root: '/'
// separates (and '\' for archives made on Windows); empty names and "." are
// dropped; a ".." refuses it, nothing is collapsed.
std::optional<Parts> SourceParts(const std::string& name, bool backslashSeparates);

// Judges symbolic links, made after every other entry of a run, against the
// tree as it stands with the links already made. A link is allowed when its
// target, resolved from the link's folder through every link met, stays
// below the root. What each allowed link's resolution looked at is
// remembered: a later link may not be made there, since it would change
// where the earlier one leads.
class LinkJudge {
public:
    LinkJudge(FileSystem::ConfinedTree& tree, std::string rootReal) : tree_(tree), rootReal_(std::move(rootReal)) {}

    bool Allows(const Parts& at, const std::string& target);

private:
    bool Resolve(Parts stack, const std::string& target, std::unordered_set<std::string>& looked);

    FileSystem::ConfinedTree& tree_;
    std::string rootReal_;
    std::unordered_set<std::string> depended_;
};

}  // namespace unrar_target
