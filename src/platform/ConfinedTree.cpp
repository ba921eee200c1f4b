#include "platform/ConfinedTree.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>
#include <cctype>
#include <string_view>

namespace FileSystem {

const char ConfinedTree::kKeptReadme[] =
    "An installation into the folder above replaced the files below \"files\", keeping them here.\n"
    "It did not end: run the installer again on the same folder and it offers to put them back.\n"
    "Each file lies at the same path below \"files\" as it lay in the folder above.\n";

std::string ConfinedTree::Joined(const Parts& parts, std::size_t count) {
    count = std::min(count, parts.size());
    std::string path;
    for (std::size_t i = 0; i < count; ++i) {
        if (i) path += '/';
        path += parts[i];
    }
    return path;
}

bool ConfinedTree::IsOwnName(const std::string& name) {
    const auto startsWith = [&](std::string_view prefix) {
        return name.size() >= prefix.size() &&
               std::equal(prefix.begin(), prefix.end(), name.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
               });
    };
    return startsWith(kStagingPrefix) || startsWith(kKeptPrefix);
}

std::string ConfinedTree::Encoded(const Added& added) {
    // The path last, with its length: a name may hold any byte but '/' and 0.
    return std::string(1, added.kind) + " " + std::to_string(added.volume) + " " + std::to_string(added.id) + " " +
           std::to_string(added.path.size()) + ":" + added.path + "\n";
}

std::vector<ConfinedTree::Added> ConfinedTree::Decoded(const std::string& bytes) {
    std::vector<Added> all;
    std::size_t at = 0;
    while (at < bytes.size()) {
        Added added;
        unsigned long long volume = 0, id = 0;
        std::size_t length = 0;
        int used = 0;
        if (std::sscanf(bytes.c_str() + at, "%c %llu %llu %zu:%n", &added.kind, &volume, &id, &length, &used) != 4 ||
            used <= 0 || at + static_cast<std::size_t>(used) + length + 1 > bytes.size() ||
            bytes[at + static_cast<std::size_t>(used) + length] != '\n')
            break;
        added.volume = volume;
        added.id = id;
        added.path = bytes.substr(at + static_cast<std::size_t>(used), length);
        at += static_cast<std::size_t>(used) + length + 1;
        all.push_back(std::move(added));
    }
    // The last word on each path counts.
    std::vector<Added> last;
    std::unordered_set<std::string> seen;
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (seen.insert(it->path).second) last.push_back(std::move(*it));
    return last;
}

void ConfinedTree::DeepestFirst(std::vector<Added>& folders) {
    std::sort(folders.begin(), folders.end(), [](const Added& a, const Added& b) {
        return std::count(a.path.begin(), a.path.end(), '/') > std::count(b.path.begin(), b.path.end(), '/');
    });
}

ConfinedTree::Parts ConfinedTree::Split(const std::string& path) {
    Parts parts;
    std::size_t start = 0;
    for (std::size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1)
        parts.push_back(path.substr(start, slash - start));
    parts.push_back(path.substr(start));
    return parts;
}

ConfinedTree::Status ConfinedTree::Fail(Status status, int error) {
    error_ = error;
    return status;
}

std::string ConfinedTree::NewStagingFile() {
    std::string name = std::to_string(++counter_);
    name.insert(name.begin(), 's');
    return name;
}

}  // namespace FileSystem
