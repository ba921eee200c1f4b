// What only Windows asks of the tree: names in another case are one entry,
// a name may not reach a file's hidden streams, and a destination deeper
// than the old path limit still gets its staging folder.

#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/ConfinedTree.h"
#include "platform/ConfinedTreeFixture.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

namespace {

using confinedtree::ConfinedTreeTest;
using confinedtree::PartsOf;
using FileSystem::ConfinedTree;
using Status = ConfinedTree::Status;
using testsupport::Snapshot;
using Entries = std::map<std::string, std::string>;

// Both spellings reach the same directory entry, so the second Put replaces the first file instead
// of adding one. One entry remains, with the later spelling and the later content.
TEST_F(ConfinedTreeTest, ANameInAnotherCaseIsTheEntryThisRunPlacedAlready) {
    ConfinedTree tree(root);
    ASSERT_EQ(Put(tree, "Readme.txt", "first"), Status::Ok);
    ASSERT_EQ(Put(tree, "README.TXT", "second"), Status::Ok);
    EXPECT_EQ(tree.KeptCount(), 0u) << "what the run placed itself is no user's file to keep";
    tree.Finish();
    EXPECT_EQ(Snapshot(root), (Entries{{"README.TXT", "second"}}));
    // Undo runs after Finish here, so the tree must still know what it placed once the run has
    // been closed.
    const ConfinedTree::UndoResult undone = tree.Undo();
    EXPECT_EQ(undone.failed, 0u);
    EXPECT_TRUE(Snapshot(root).empty()) << "undo leaves nothing the run made";
}

TEST_F(ConfinedTreeTest, ANameWithAStreamWritesNoStream) {
    testsupport::WriteFile(At("file.txt"), "mine");
    ConfinedTree tree(root);
    for (const char* name : {"file.txt:evil", "file.txt:evil:$DATA", "file.txt::$DATA"}) {
        EXPECT_EQ(Put(tree, name, "evil"), Status::Failed) << name;
        // Opening the name directly shows whether a stream exists. The first two names must not
        // open, unless they read back as "mine". The third, file.txt::$DATA, is the file's
        // ordinary content, so it does open and has to be unchanged.
        const HANDLE stream = CreateFileW(testsupport::PathOf(At(name)).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
        EXPECT_TRUE(stream == INVALID_HANDLE_VALUE || testsupport::ReadFile(At(name)) == "mine") << name;
        if (stream != INVALID_HANDLE_VALUE) CloseHandle(stream);
    }
    tree.Finish();
    EXPECT_EQ(Snapshot(root), (Entries{{"file.txt", "mine"}}));
}

TEST_F(ConfinedTreeTest, ADestinationPastThePathLimitIsServedInTheLongForm) {
    // The two names and their separators add 242 characters to root. Each name stays below the 255
    // characters NTFS allows for one component, so only the total length is put to the test.
    const std::string deep = root + "/" + std::string(120, 'r') + "/" + std::string(120, 's');
    ConfinedTree tree(deep);
    ASSERT_EQ(tree.Prepare(), Status::Ok);
    ASSERT_EQ(Put(tree, "a.txt", "deep"), Status::Ok);
    EXPECT_EQ(FileSystem::ReadWholeFile(deep + "/a.txt", 100).bytes, "deep");
    tree.Finish();
    // Undo has to remove the file as well as the folder that Prepare made, again through the long
    // path.
    EXPECT_EQ(tree.Undo().failed, 0u);
    EXPECT_FALSE(FileSystem::DirectoryExists(deep)) << "the destination it made goes too";
}

}  // namespace
