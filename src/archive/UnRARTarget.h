#pragma once
// Private to the extractor: may an entry be written, and where does it land
// below the destination; may a link be made there. Names are judged as paths
// below the destination's root; the writes themselves go through
// ConfinedTree, which never follows a link on the way.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "archive/UnRAR.h"
#include "platform/ConfinedTree.h"
#include "platform/PathStyle.h"

namespace unrar_target {

using FileSystem::ConfinedTree;
using Parts = ConfinedTree::Parts;

// One entry as the run needs it, from either header record of the library.
struct Entry {
    std::string name;
    unsigned int flags = 0;
    std::uint64_t size = 0;
    unsigned int hostOS = 0;
    unsigned int attr = 0;
    unsigned int time = 0;
    unsigned int redirType = REDIR_NONE;
    std::string redirTarget;
    bool unknownLink = false;  // a link whose target the basic record cannot tell
    // The records hold names and link targets up to a fixed size: one that
    // fills it may have been cut, and is never installed shortened.
    bool nameWhole = true;
    bool redirWhole = true;
    // Modification time as Unix seconds and nanoseconds, where the record has it.
    std::optional<std::pair<std::int64_t, long>> mtime;
};

// The size the library reports for an entry whose header does not know it.
constexpr std::uint64_t kUnknownSize = 0x7fffffff7fffffff;

// The time and permissions a file of the entry gets, as `unrar x` gives
// them on this system, less set-user-ID, set-group-ID and sticky bits.
ConfinedTree::Stamp StampOf(const Entry& entry);

// What an entry is, as far as where its bytes come from is concerned.
enum class EntryKind { File, Symlink, HardLink, Copy };
EntryKind KindOf(const Entry& entry);

// Attribute bit 0x10 means a folder only in archives made on MS-DOS or
// Windows; elsewhere the attributes are mode bits (0x10: group-writable).
bool IsFolder(const Entry& entry);

// Absolute in the system's terms or in Windows' (a drive, a leading '\').
bool IsAbsoluteLinkTarget(const std::string& target);

// The trees a run writes to, one per destination root it met; kept after a
// run that failed, until its owner undoes or keeps what it did.
struct Destinations {
    std::map<std::string, std::unique_ptr<ConfinedTree>> trees;
    ConfinedTree* last = nullptr;

    ConfinedTree& For(const std::string& root);
    bool Changed() const;
};

// Why the entry's name cannot be written whole (an error number), or 0.
int NameRefusal(const Entry& entry);

// Where an entry lands, or why it may not be written.
struct Landing {
    int refusal = 0;  // an error number; 0 when the entry may be written
    EntryKind kind = EntryKind::File;
    ConfinedTree* tree = nullptr;
    Parts parts{};             // below the tree's root
    std::string linkTarget{};  // a symbolic link's target as made here; empty: kept in the entry's data
    Parts source{};            // a hard link's or copy's source below the root
    ConfinedTree::Look look{};

    static Landing Refused(int number) { return {.refusal = number}; }
};

// Judges an entry whose name the component base made into target, an
// absolute path below root (root ends with its separator).
Landing Land(const Entry& entry, const std::string& target, const std::string& root, ConfinedTree& tree,
             PathStyle style);

// The names of target below root (root ends with its separator); empty when
// target does not lie strictly below root.
std::optional<Parts> PartsBelow(const std::string& target, const std::string& root, PathStyle style);

// Which characters separate the names of a stored link source.
enum class SourceSeparators { Slash, SlashAndBackslash };

// A hard link's or copy's stored source name as a path below the root: '/'
// separates (and '\' for archives made on Windows); empty names and "." are
// dropped; a ".." refuses it, nothing is collapsed.
std::optional<Parts> SourceParts(const std::string& name, SourceSeparators separators);

// Judges symbolic links, made after every other entry of a run, against the
// tree as it stands with the links already made. A link is allowed when its
// target, resolved from the link's folder through every link met, stays
// below the root. What each allowed link's resolution looked at is
// remembered: a later link may not be made there, since it would change
// where the earlier one leads.
class LinkJudge {
public:
    // rootReal: the root's real path, without a final separator. foldCase:
    // names that differ in letter case are one name (as on Windows).
    LinkJudge(ConfinedTree& tree, std::string rootReal, bool foldCase = NativePathStyle == PathStyle::Windows)
        : tree_(tree), rootReal_(std::move(rootReal)), foldCase_(foldCase) {}

    bool Allows(const Parts& at, const std::string& target);

private:
    bool Resolve(Parts stack, const std::string& target, std::unordered_set<std::string>& looked);
    // The name the judge remembers parts by: as the file system compares it.
    std::string KeyOf(const Parts& parts) const;

    ConfinedTree& tree_;
    std::string rootReal_;
    bool foldCase_;
    std::unordered_set<std::string> depended_;
};

}  // namespace unrar_target
