#pragma once
// A destination folder for ConfinedTree, with things outside it that no
// write may reach, and entries placed the way the extractor places them.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/ConfinedTree.h"
#include "support/TestSupport.h"

namespace confinedtree {

using FileSystem::ConfinedTree;
using Status = ConfinedTree::Status;

inline ConfinedTree::Parts PartsOf(const std::string& path) {
    ConfinedTree::Parts parts;
    std::size_t start = 0;
    for (std::size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1)
        parts.push_back(path.substr(start, slash - start));
    parts.push_back(path.substr(start));
    return parts;
}

class ConfinedTreeTest : public testing::Test {
protected:
    void SetUp() override {
        testsupport::WriteFile(outside + "/victim.txt", "keep");
        testsupport::WriteFile(outside + "/folder/inner.txt", "keep too");
        std::filesystem::create_directories(testsupport::PathOf(root));
    }

    // A path below the root, '/' separating.
    std::string At(const std::string& path) const { return root + "/" + path; }

    // Bytes placed at path as the extractor places them: written by the
    // tree into a file it created, then stamped and moved to its place.
    static ConfinedTree::Result Put(ConfinedTree& tree, const std::string& path, const std::string& bytes,
                      const ConfinedTree::Stamp& stamp = {}) {
        if (const auto s = tree.BeginFile(PartsOf(path)); s != Status::Ok) return s;
        if (const auto s = tree.Append(bytes.data(), bytes.size()); s != Status::Ok) {
            tree.DropFile();
            return s;
        }
        return tree.EndFile(stamp);
    }

    testsupport::TempDir dir;
    const std::string root = dir.file("dest");
    const std::string outside = dir.file("outside");
};

}  // namespace confinedtree
