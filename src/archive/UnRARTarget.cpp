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

// A chain of links longer than the system follows cannot be used anyway.
constexpr int kMaxLinks = 40;

bool WindowsHost(const Entry& entry) { return entry.hostOS == HOST_MSDOS || entry.hostOS == HOST_WIN32; }

// A stored link target as this system makes it; empty when it cannot be
// made here (an absolute one above all).
std::string LinkTargetOf(const Entry& entry) {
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

EntryKind KindOf(const Entry& entry) {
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

bool IsFolder(const Entry& entry) {
    return (entry.flags & RHDF_DIRECTORY) != 0 || (WindowsHost(entry) && (entry.attr & 0x10));
}

ConfinedTree::Stamp StampOf(const Entry& entry) {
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

int NameRefusal(const Entry& entry) {
    if (entry.name.empty()) return errBadData;
    if (!entry.nameWhole) return errNameNotHeld;
    return 0;
}

Landing Land(const Entry& entry, const std::string& target, const std::string& root, ConfinedTree& tree,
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

bool LinkJudge::Allows(const Parts& at, const std::string& target) {
    if (at.empty() || target.empty() || IsAbsoluteHere(target)) return false;
    // Made here, this link would change what an earlier one resolves through.
    if (depended_.contains(KeyOf(at))) return false;
    std::unordered_set<std::string> looked;
    looked.insert(KeyOf(at));
    if (!Resolve(Parts(at.begin(), at.end() - 1), target, looked)) return false;
    depended_.merge(looked);
    return true;
}

// Follows target from the folder stack as the system would: ".." steps up
// from a folder that exists (from any other name it would mean whatever
// that name becomes later, by this run or another), links found on the
// tree are followed. Every name looked at is remembered.
bool LinkJudge::Resolve(Parts stack, const std::string& target, std::unordered_set<std::string>& looked) {
    const Parts first = SplitNames(target, IsTargetSeparator);
    std::deque<std::string> todo(first.begin(), first.end());
    int links = 0;
    // The link's own folders are made as folders with it.
    bool atFolder = true;
    while (!todo.empty()) {
        std::string part = std::move(todo.front());
        todo.pop_front();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (stack.empty() || !atFolder) return false;
            stack.pop_back();
            continue;
        }
        stack.push_back(std::move(part));
        looked.insert(KeyOf(stack));
        const auto look = tree_.Inspect(stack);
        if (look.status == ConfinedTree::Status::LinkOnTheWay) return false;
        atFolder = look.status == ConfinedTree::Status::Ok && look.kind == ConfinedTree::Kind::Folder;
        if (look.kind != ConfinedTree::Kind::Link) continue;
        if (++links > kMaxLinks) return false;
        const auto next = tree_.ReadLink(stack);
        if (!next || next->empty()) return false;
        stack.pop_back();
        atFolder = true;  // the folder that holds the link
        std::string rest = *next;
        if (IsAbsoluteHere(rest)) {
            // A link the user keeps in the destination may name it absolutely.
            const std::string inside = rootReal_ + Separator(NativePathStyle);
            if (rest != rootReal_ && !rest.starts_with(inside)) return false;
            stack.clear();
            rest = rest.substr(std::min(rest.size(), inside.size()));
        }
        const Parts parts = SplitNames(rest, IsTargetSeparator);
        todo.insert(todo.begin(), parts.begin(), parts.end());
    }
    return true;
}

}  // namespace unrar_target
