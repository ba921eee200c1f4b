/*
 * Turns a folder tree into a map from relative path to text, so that trees can be compared as
 * plain maps. ReadTree keeps only what was stored, file bytes and link targets, while Snapshot
 * also records mode, link count and modification time, so that a file rewritten with the same
 * bytes can still show up. Both note a link by its target and do not walk into it.
 */
#include <sys/stat.h>

#include <filesystem>

#include "support/RarFixtures.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace rarfixtures {

Tree ReadTree(const std::string& root) {
    Tree tree;
    if (!fs::exists(fs::path(root))) return tree;
    const fs::path top = root;
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = it->path().lexically_relative(top).string();
        // Only an entry directly below root is left out by this prefix; deeper down the same name
        // is read like others.
        if (it.depth() == 0 && relative.starts_with(".setup-staging-")) {
            it.disable_recursion_pending();
        } else if (it->is_symlink()) {
            tree[relative] = "->" + fs::read_symlink(it->path()).string();
            it.disable_recursion_pending();
        } else if (it->is_regular_file()) {
            // Folders get no entry of their own, so an empty one leaves no trace in the map.
            tree[relative] = testsupport::ReadFile(it->path().string());
        }
    }
    return tree;
}


std::map<std::string, std::string> Snapshot(const std::string& root, const std::string& skip) {
    std::map<std::string, std::string> seen;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path p = it->path();
        // Paths are compared as spelled, so skip has to begin with root written the same way.
        if (p == fs::path(skip)) {
            it.disable_recursion_pending();
            continue;
        }
        struct stat st {};
        // lstat describes a link itself, where stat would report its target.
        lstat(p.c_str(), &st);
        std::string what = std::to_string(st.st_mode) + " nlink " + std::to_string(st.st_nlink) + " mtime " +
                           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " ";
        if (S_ISLNK(st.st_mode))
            what += "-> " + fs::read_symlink(p).string();
        else if (S_ISREG(st.st_mode))
            what += testsupport::ReadFile(p.string());
        seen[fs::relative(p, root).string()] = what;
    }
    return seen;
}

}  // namespace rarfixtures
