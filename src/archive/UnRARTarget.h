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
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include <utility>

#include "archive/UnRAR.h"
#include "platform/ConfinedTree.h"
#include "platform/PathStyle.h"

namespace unrar_target {

using FileSystem::ConfinedTree;
using Parts = ConfinedTree::Parts;

// One entry as the run needs it, from either header record of the library.
struct Header {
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
ConfinedTree::Stamp StampOf(const Header& entry);

// What an entry is, as far as where its bytes come from is concerned.
enum class EntryKind { File, Symlink, HardLink, Copy };
EntryKind KindOf(const Header& entry);

// Attribute bit 0x10 means a folder only in archives made on MS-DOS or
// Windows; elsewhere the attributes are mode bits (0x10: group-writable).
bool IsFolder(const Header& entry);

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
int StoredNameRefusal(const Header& entry);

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
Landing Land(const Header& entry, const std::string& target, const std::string& root, ConfinedTree& tree,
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

// Judges the symbolic links of a run, made after every other entry, against
// the tree they make together: the tree as it stands with every link of the
// run in place, whatever the archive's order. A link is allowed when its
// target, resolved from the link's folder through every link met (the run's
// own among them), stays below the root, or when it resolves nowhere (a
// loop). A link that would send another one outside is refused; so is a
// later link at the name of an earlier one that would; a link through a
// refused one leads where the archive meant it to, outside, and is refused
// too. What each link's resolution looked at is remembered, so that a link
// not made after all (a veto, a folder in its place) has the links through
// it judged again against the tree without it.
class LinkJudge {
public:
    // rootReal: the root's real path, without a final separator. foldCase:
    // names that differ in letter case are one name (as on Windows).
    LinkJudge(ConfinedTree& tree, std::string rootReal, bool foldCase = NativePathStyle == PathStyle::Windows)
        : tree_(tree), rootReal_(std::move(rootReal)), foldCase_(foldCase) {}

    // A link of the run, in archive order; its number is the order of adding.
    std::size_t Add(const Parts& at, const std::string& target);
    // Judges every link added.
    void Judge();
    bool Allowed(std::size_t link) const { return links_[link].state == State::Allowed; }
    // Every link, each after the links its resolution passes through (in a
    // loop, in archive order).
    std::vector<std::size_t> Order() const;
    // The link could not be made: the links through it are judged again
    // without it.
    void NotMade(std::size_t link);
    // Where an allowed link leads in the tree, below the root; nothing when
    // it leads nowhere or to the root itself.
    std::optional<Parts> Resolved(std::size_t link);

private:
    enum class State { Pending, Allowed, Refused, NotMade };
    struct Link {
        Parts at;
        std::string key;
        std::string target;
        State state = State::Pending;
        std::unordered_set<std::string> looked;
    };
    enum class Outcome { Inside, Outside, Loop };
    struct Resolution {
        Outcome outcome = Outcome::Inside;
        Parts stack;  // where it ends, below the root
        std::unordered_set<std::string> looked;
    };

    Resolution Resolve(const Link& link) const;
    // Resolves the link again, remembering what it looked at; false when it
    // leads outside.
    bool Holds(std::size_t link);
    bool Admit(std::size_t link);
    void Refuse(std::size_t link);
    void JudgeAgainThrough(const std::string& key);
    void Revive();
    // The allowed links but except whose resolution looked at key.
    std::vector<std::size_t> Through(const std::string& key, std::size_t except) const;
    // The run's link that stands at key in the tree being judged: the last
    // allowed one there, else the first still to be judged, else one refused.
    const Link* Occupant(const std::string& key) const;
    // The name the judge remembers parts by: as the file system compares it.
    std::string KeyOf(const Parts& parts) const;

    ConfinedTree& tree_;
    std::string rootReal_;
    bool foldCase_;
    std::vector<Link> links_;
    std::unordered_map<std::string, std::vector<std::size_t>> atKey_;
    std::unordered_map<std::string, std::vector<std::size_t>> lookedBy_;  // may name a link that no longer looks
};

}  // namespace unrar_target
