#include "platform/ConfinedTree.h"

#include <algorithm>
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
