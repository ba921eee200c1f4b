#include "archive/UnRARTarget.h"

#include <deque>

namespace unrar_target {

namespace {

std::deque<std::string> Split(const std::string& path) {
    std::deque<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '/') {
            parts.push_back(std::move(part));
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(std::move(part));
    return parts;
}

// A chain of links longer than the system follows cannot be used anyway.
constexpr int kMaxLinks = 40;

}  // namespace

std::optional<Parts> PartsBelow(const std::string& target, const std::string& root, PathStyle style) {
    if (root.empty() || !target.starts_with(root) || target.size() == root.size()) return std::nullopt;
    const char sep = Separator(style);
    Parts parts;
    std::string part;
    for (std::size_t i = root.size(); i <= target.size(); ++i) {
        if (i == target.size() || target[i] == sep) {
            if (part.empty() || part == "." || part == "..") return std::nullopt;
            parts.push_back(std::move(part));
            part.clear();
        } else {
            part += target[i];
        }
    }
    return parts;
}

std::optional<Parts> SourceParts(const std::string& name, bool backslashSeparates) {
    Parts parts;
    std::string part;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        const bool end = i == name.size();
        if (end || name[i] == '/' || (backslashSeparates && name[i] == '\\')) {
            if (part == "..") return std::nullopt;
            if (!part.empty() && part != ".") parts.push_back(std::move(part));
            part.clear();
        } else {
            part += name[i];
        }
    }
    if (parts.empty()) return std::nullopt;
    return parts;
}

bool LinkJudge::Allows(const Parts& at, const std::string& target) {
    if (at.empty() || target.empty() || target.front() == '/') return false;
    // Made here, this link would change what an earlier one resolves through.
    if (depended_.contains(FileSystem::ConfinedTree::Joined(at))) return false;
    std::unordered_set<std::string> looked;
    looked.insert(FileSystem::ConfinedTree::Joined(at));
    if (!Resolve(Parts(at.begin(), at.end() - 1), target, looked)) return false;
    depended_.merge(looked);
    return true;
}

// Follows target from the folder stack as the system would: ".." steps up
// (a missing name below it too: nothing else may appear there later, since
// every name looked at is remembered), links found on the tree are followed.
bool LinkJudge::Resolve(Parts stack, const std::string& target, std::unordered_set<std::string>& looked) {
    std::deque<std::string> todo = Split(target);
    int links = 0;
    while (!todo.empty()) {
        std::string part = std::move(todo.front());
        todo.pop_front();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (stack.empty()) return false;
            stack.pop_back();
            continue;
        }
        stack.push_back(std::move(part));
        looked.insert(FileSystem::ConfinedTree::Joined(stack));
        const auto look = tree_.Inspect(stack);
        if (look.status == FileSystem::ConfinedTree::Status::LinkOnTheWay) return false;
        if (look.kind != FileSystem::ConfinedTree::Kind::Link) continue;
        if (++links > kMaxLinks) return false;
        const auto next = tree_.ReadLink(stack);
        if (!next || next->empty()) return false;
        stack.pop_back();
        std::string rest = *next;
        if (rest.front() == '/') {
            // A link the user keeps in the destination may name it absolutely.
            const std::string inside = rootReal_ + "/";
            if (rest != rootReal_ && !rest.starts_with(inside)) return false;
            stack.clear();
            rest = rest.substr(std::min(rest.size(), inside.size()));
        }
        auto parts = Split(rest);
        todo.insert(todo.begin(), parts.begin(), parts.end());
    }
    return true;
}

}  // namespace unrar_target
