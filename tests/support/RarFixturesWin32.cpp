/*
 * Builds the same kinds of maps as plain text for comparison, but from Windows file data. ReadTree
 * filters and rewrites the entries of testsupport::Snapshot, whereas Snapshot here walks the tree
 * itself and asks the system for each entry's attributes, link count and write time. Both work on
 * long-form paths and return keys relative to root with '/' between the parts.
 */
#include <windows.h>

#include <filesystem>

#include "support/RarFixtures.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace rarfixtures {

// Through the platform's walk, which takes paths of any length (the
// standard library's status calls do not).
Tree ReadTree(const std::string& root) {
    Tree tree;
    if (!fs::exists(testsupport::LongPathOf(root))) return tree;
    for (const auto& [path, what] : testsupport::Snapshot(root)) {
        // Keys start at root, so the prefix drops a staging folder's contents too:
        // ".setup-staging-1/a" goes as well as ".setup-staging-1".
        if (what == "<folder>" || path.starts_with(".setup-staging-")) continue;
        // The walk marks a link without its target, so the target is read here; if that fails, the
        // entry is just "->".
        if (what == "-> link") {
            std::error_code ec;
            tree[path] = "->" + testsupport::Utf8(fs::read_symlink(testsupport::LongPathOf(root + "/" + path), ec));
        } else {
            tree[path] = what;
        }
    }
    return tree;
}


std::map<std::string, std::string> Snapshot(const std::string& root, const std::string& skip) {
    using testsupport::PathOf;
    using testsupport::Utf8;
    std::map<std::string, std::string> seen;
    const fs::path top = testsupport::LongPathOf(root);
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path p = it->path();
        if (!skip.empty() && p == testsupport::LongPathOf(skip)) {
            it.disable_recursion_pending();
            continue;
        }
        // Attributes, link count and write time as the system keeps them,
        // the entry itself (a link or junction is not followed).
        std::string what;
        // Backup semantics are needed to open a folder at all, and the full sharing lets files
        // open elsewhere be queried too.
        const HANDLE h = CreateFileW(p.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                     nullptr);
        BY_HANDLE_FILE_INFORMATION info{};
        // The two halves of the write time become one number: high 1 and low 5 give 4294967301.
        if (h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info))
            what = std::to_string(info.dwFileAttributes) + " nlink " + std::to_string(info.nNumberOfLinks) + " mtime " +
                   std::to_string((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                  info.ftLastWriteTime.dwLowDateTime) +
                   " ";
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        // This comes before the folder test because a junction carries both attributes.
        if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            what += "-> link";
            it.disable_recursion_pending();
        } else if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            what += testsupport::ReadFile(Utf8(p));
        }
        // The key is cut out as text: with top "//?/C:/t", the entry "//?/C:/t/a/b" leaves "/a/b",
        // and then "a/b".
        std::string below = Utf8(p.generic_u8string()).substr(Utf8(top.generic_u8string()).size());
        if (below.starts_with('/')) below.erase(0, 1);
        seen[below] = what;
    }
    return seen;
}

}  // namespace rarfixtures
