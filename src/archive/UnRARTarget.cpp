#include "archive/UnRARTarget.h"

#include "archive/UnRARSystem.h"

#include <algorithm>
#include <cwctype>
#include <deque>

#include "platform/Bytes.h"

namespace unrar_target {

namespace {

// What separates the names of a link target where the link is made: '/',
// and on Windows '\' too, which the system takes as a separator in any
// link's target, whatever host stored it.
bool IsTargetSeparator(char c) { return c == '/' || (NativePathStyle == PathStyle::Windows && c == '\\'); }

// Absolute where the link is made: '/' first on POSIX; also a drive or '\'
// first on Windows.
bool IsAbsoluteHere(const std::string& target) {
    return NativePathStyle == PathStyle::Windows ? IsAbsoluteLinkTarget(target) : target.starts_with('/');
}

// More links in one path than Linux (40) or Windows (63) follows.
constexpr int kMaxLinks = 64;

bool WindowsHost(const Header& entry) { return entry.hostOS == HOST_MSDOS || entry.hostOS == HOST_WIN32; }

// A stored link target as this system makes it; empty when it cannot be
// made here (an absolute one above all).
std::string LinkTargetOf(const Header& entry) {
    std::string target = entry.redirTarget;
    if (entry.redirType == REDIR_WINSYMLINK || entry.redirType == REDIR_JUNCTION) {
        // Absolute Windows targets start with \??\ (or its '/' form).
        if (target.starts_with("\\?"
                               "?\\") ||
            target.starts_with("/?"
                               "?/"))
            return {};
        std::replace(target.begin(), target.end(), '\\', '/');
    }
    return IsAbsoluteLinkTarget(target) ? std::string() : target;
}

}  // namespace

EntryKind KindOf(const Header& entry) {
    switch (entry.redirType) {
        case REDIR_UNIXSYMLINK:
        case REDIR_WINSYMLINK:
        case REDIR_JUNCTION:
            return EntryKind::Symlink;
        case REDIR_HARDLINK:
            return EntryKind::HardLink;
        case REDIR_FILECOPY:
            return EntryKind::Copy;
        default:
            return entry.unknownLink ? EntryKind::Symlink : EntryKind::File;
    }
}

bool IsFolder(const Header& entry) {
    return (entry.flags & RHDF_DIRECTORY) != 0 || (WindowsHost(entry) && (entry.attr & 0x10));
}

ConfinedTree::Stamp StampOf(const Header& entry) {
    constexpr unsigned int kReadOnly = 0x01, kHidden = 0x02, kSystem = 0x04, kArchive = 0x20, kNotIndexed = 0x2000;
    ConfinedTree::Stamp stamp;
    stamp.mtime = entry.mtime;
    const unsigned int mask = CreationMask();
    if (entry.hostOS == HOST_UNIX && (entry.attr & 0170000) != 0) {
        stamp.mode = entry.attr & 0777;
        stamp.attributes = kArchive;
    } else if (WindowsHost(entry)) {
        stamp.mode = ((entry.attr & kReadOnly) ? 0444u : 0666u) & ~mask;
        stamp.attributes = entry.attr & (kReadOnly | kHidden | kSystem | kArchive | kNotIndexed);
    } else {
        // A system the library does not know: what a new file gets.
        stamp.mode = 0666u & ~mask;
        stamp.attributes = kArchive;
    }
    return stamp;
}

bool IsAbsoluteLinkTarget(const std::string& target) {
    if (target.empty()) return false;
    if (target.front() == '/' || target.front() == '\\') return true;
    return target.size() >= 2 && target[1] == ':';  // a Windows drive
}

ConfinedTree& Destinations::For(const std::string& root) {
    if (last && last->Root() == root) return *last;
    auto& slot = trees[root];
    if (!slot) slot = std::make_unique<ConfinedTree>(root);
    return *(last = slot.get());
}

bool Destinations::Changed() const {
    return std::any_of(trees.begin(), trees.end(), [](const auto& t) { return t.second->Changed(); });
}

int StoredNameRefusal(const Header& entry) {
    if (entry.name.empty()) return errBadData;
    if (!entry.nameWhole) return errNameNotHeld;
    return 0;
}

Landing Land(const Header& entry, const std::string& target, const std::string& root, ConfinedTree& tree,
             PathStyle style) {
    Landing landing{.kind = KindOf(entry), .tree = &tree};
    // The folders of runs belong to runs, never to an entry: an archive's
    // files there would pass for what an earlier run kept aside.
    auto below = PartsBelow(target, root, style);
    if (!below || ConfinedTree::IsOwnName(below->front())) return Landing::Refused(errUnsafeName);
    landing.parts = std::move(*below);

    if (landing.kind != EntryKind::File && (!entry.redirWhole || entry.unknownLink))
        return Landing::Refused(errUnsafeLink);
    if (landing.kind == EntryKind::Symlink && !entry.redirTarget.empty()) {
        landing.linkTarget = LinkTargetOf(entry);
        if (landing.linkTarget.empty()) return Landing::Refused(errUnsafeLink);
    }
    if (landing.kind == EntryKind::HardLink || landing.kind == EntryKind::Copy) {
        // The library on Windows hands every source over with '\' between names.
        const bool backslash = WindowsHost(entry) || NativePathStyle == PathStyle::Windows;
        auto source = SourceParts(entry.redirTarget,
                                  backslash ? SourceSeparators::SlashAndBackslash : SourceSeparators::Slash);
        if (!source) return Landing::Refused(errUnsafeLink);
        landing.source = std::move(*source);
    }

    landing.look = tree.Inspect(landing.parts);
    if (landing.look.status == ConfinedTree::Status::LinkOnTheWay) return Landing::Refused(errUnsafeName);
    return landing;
}

std::optional<Parts> PartsBelow(const std::string& target, const std::string& root, PathStyle style) {
    if (root.empty() || !target.starts_with(root) || target.size() == root.size()) return std::nullopt;
    Parts parts =
        SplitNames(std::string_view(target).substr(root.size()), [style](char c) { return IsSeparator(c, style); });
    for (const std::string& part : parts)
        if (part.empty() || part == "." || part == "..") return std::nullopt;
    return parts;
}

std::optional<Parts> SourceParts(const std::string& name, SourceSeparators separators) {
    const bool backslash = separators == SourceSeparators::SlashAndBackslash;
    Parts parts;
    for (std::string& part : SplitNames(name, [backslash](char c) { return c == '/' || (backslash && c == '\\'); })) {
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
    }
    if (parts.empty()) return std::nullopt;
    return parts;
}

std::string LinkJudge::KeyOf(const Parts& parts) const {
    std::string key = ConfinedTree::Key(parts);
    if (!foldCase_) return key;
    // Upper case a code point at a time, as a file system that ignores case
    // compares names.
    std::string folded;
    for (std::size_t i = 0; i < key.size();) {
        const auto c = static_cast<unsigned char>(key[i]);
        const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        std::uint32_t cp = n == 1 ? c : c & (0x7F >> n);
        bool valid = i + n <= key.size();
        for (std::size_t k = 1; valid && k < n; ++k) {
            const auto d = static_cast<unsigned char>(key[i + k]);
            valid = (d & 0xC0) == 0x80;
            cp = cp << 6 | (d & 0x3F);
        }
        if (!valid || c >= 0xF8 || (c >= 0x80 && c < 0xC0)) {
            folded += key[i++];
            continue;
        }
        AppendUtf8(folded, static_cast<std::uint32_t>(std::towupper(static_cast<wint_t>(cp))));
        i += n;
    }
    return folded;
}

std::size_t LinkJudge::Add(const Parts& at, const std::string& target) {
    Link link{.at = at, .key = at.empty() ? std::string() : KeyOf(at), .target = target, .looked = {}};
    atKey_[link.key].push_back(links_.size());
    links_.push_back(std::move(link));
    return links_.size() - 1;
}

const LinkJudge::Link* LinkJudge::Occupant(const std::string& key) const {
    const auto found = atKey_.find(key);
    if (found == atKey_.end()) return nullptr;
    const Link* pending = nullptr;
    const Link* refused = nullptr;
    for (auto it = found->second.rbegin(); it != found->second.rend(); ++it) {
        const Link& link = links_[*it];
        if (link.state == State::Allowed) return &link;
        if (link.state == State::Pending) pending = &link;
        if (link.state == State::Refused && !refused) refused = &link;
    }
    // A link refused as leading outside still says where the archive meant
    // the links through it to lead.
    return pending ? pending : refused;
}

void LinkJudge::Judge() {
    for (std::size_t i = 0; i < links_.size(); ++i)
        if (links_[i].state == State::Pending && !Admit(i)) Refuse(i);
}

void LinkJudge::NotMade(std::size_t link) {
    links_[link].state = State::NotMade;
    JudgeAgainThrough(links_[link].key);
    Revive();
}

// The link stands at its name, unless it or a link through that name would
// then resolve outside.
bool LinkJudge::Admit(std::size_t link) {
    links_[link].state = State::Allowed;
    bool holds = Holds(link);
    const std::vector<std::size_t> through = Through(links_[link].key, link);
    for (std::size_t k = 0; holds && k < through.size(); ++k)
        holds = Resolve(links_[through[k]]).outcome != Outcome::Outside;
    if (!holds) {
        links_[link].state = State::Refused;
        return false;
    }
    for (const std::size_t j : through) Holds(j);
    return true;
}

bool LinkJudge::Holds(std::size_t link) {
    Link& l = links_[link];
    if (l.at.empty() || l.target.empty() || IsAbsoluteHere(l.target)) return false;
    Resolution r = Resolve(l);
    for (const std::string& key : r.looked)
        if (!l.looked.contains(key)) lookedBy_[key].push_back(link);
    l.looked = std::move(r.looked);
    return r.outcome != Outcome::Outside;
}

std::vector<std::size_t> LinkJudge::Through(const std::string& key, std::size_t except) const {
    std::vector<std::size_t> through;
    if (const auto found = lookedBy_.find(key); found != lookedBy_.end())
        for (const std::size_t j : found->second)
            if (j != except && Allowed(j) && links_[j].looked.contains(key) &&
                std::find(through.begin(), through.end(), j) == through.end())
                through.push_back(j);
    return through;
}

void LinkJudge::Refuse(std::size_t link) {
    links_[link].state = State::Refused;
    JudgeAgainThrough(links_[link].key);
}

// The links whose resolution passed through key are judged again; those
// refused now have the links through them judged again in turn.
void LinkJudge::JudgeAgainThrough(const std::string& first) {
    std::vector<std::string> changed{first};
    while (!changed.empty()) {
        const std::string key = std::move(changed.back());
        changed.pop_back();
        for (const std::size_t j : Through(key, SIZE_MAX)) {
            if (Holds(j)) continue;
            links_[j].state = State::Refused;
            changed.push_back(links_[j].key);
        }
    }
}

// A link refused because of one that was not made after all may stand.
void LinkJudge::Revive() {
    for (bool again = true; again;) {
        again = false;
        for (std::size_t i = 0; i < links_.size(); ++i)
            if (links_[i].state == State::Refused && Admit(i)) again = true;
    }
}

std::vector<std::size_t> LinkJudge::Order() const {
    enum Mark : char { Unseen, Visiting, Done };
    std::vector<Mark> marks(links_.size(), Unseen);
    std::vector<std::size_t> order;
    const auto visit = [&](const auto& self, std::size_t i) -> void {
        if (marks[i] != Unseen) return;  // done, or a loop: archive order
        marks[i] = Visiting;
        std::vector<std::size_t> through;
        for (const std::string& key : links_[i].looked)
            if (const auto found = atKey_.find(key); found != atKey_.end())
                for (const std::size_t j : found->second)
                    if (j != i) through.push_back(j);
        std::sort(through.begin(), through.end());
        for (const std::size_t j : through) self(self, j);
        marks[i] = Done;
        order.push_back(i);
    };
    for (std::size_t i = 0; i < links_.size(); ++i) visit(visit, i);
    return order;
}

std::optional<Parts> LinkJudge::Resolved(std::size_t link) {
    if (!Allowed(link)) return std::nullopt;
    Resolution r = Resolve(links_[link]);
    if (r.outcome != Outcome::Inside || r.stack.empty()) return std::nullopt;
    return std::move(r.stack);
}

// Follows the link's target from its folder as the system would: ".." steps
// up from a folder that exists (from any other name it would mean whatever
// that name becomes later, by this run or another); the run's links and the
// links found on the tree are followed. Every name looked at is remembered.
LinkJudge::Resolution LinkJudge::Resolve(const Link& link) const {
    Resolution r{.stack = Parts(link.at.begin(), link.at.end() - 1), .looked = {}};
    r.looked.insert(link.key);
    const Parts first = SplitNames(link.target, IsTargetSeparator);
    std::deque<std::string> todo(first.begin(), first.end());
    int links = 0;
    // The link's own folders are made as folders with it.
    bool atFolder = true;
    const auto outside = [&r] {
        r.outcome = Outcome::Outside;
        return r;
    };
    while (!todo.empty()) {
        std::string part = std::move(todo.front());
        todo.pop_front();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (r.stack.empty() || !atFolder) return outside();
            r.stack.pop_back();
            continue;
        }
        r.stack.push_back(std::move(part));
        const std::string key = KeyOf(r.stack);
        r.looked.insert(key);
        std::optional<std::string> next;
        if (const Link* run = Occupant(key)) {
            next = run->target;
        } else {
            const auto look = tree_.Inspect(r.stack);
            if (look.status == ConfinedTree::Status::LinkOnTheWay) return outside();
            atFolder = look.status == ConfinedTree::Status::Ok && look.kind == ConfinedTree::Kind::Folder;
            if (look.kind != ConfinedTree::Kind::Link) continue;
            next = tree_.ReadLink(r.stack);
            if (!next || next->empty()) return outside();
        }
        // More links than any system follows in one path: it leads nowhere.
        if (++links > kMaxLinks) {
            r.outcome = Outcome::Loop;
            return r;
        }
        r.stack.pop_back();
        atFolder = true;  // the folder that holds the link
        std::string rest = *next;
        if (IsAbsoluteHere(rest)) {
            // A link the user keeps in the destination may name it absolutely.
            const std::string inside = rootReal_ + Separator(NativePathStyle);
            if (rest != rootReal_ && !rest.starts_with(inside)) return outside();
            r.stack.clear();
            rest = rest.substr(std::min(rest.size(), inside.size()));
        }
        const Parts parts = SplitNames(rest, IsTargetSeparator);
        todo.insert(todo.begin(), parts.begin(), parts.end());
    }
    return r;
}

}  // namespace unrar_target
