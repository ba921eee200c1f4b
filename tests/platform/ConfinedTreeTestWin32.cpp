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

TEST_F(ConfinedTreeTest, ANameInAnotherCaseIsTheEntryThisRunPlacedAlready) {
    ConfinedTree tree(root);
    ASSERT_EQ(Put(tree, "Readme.txt", "first"), Status::Ok);
    ASSERT_EQ(Put(tree, "README.TXT", "second"), Status::Ok);
    EXPECT_EQ(tree.KeptCount(), 0u) << "what the run placed itself is no user's file to keep";
    tree.Finish();
    // Its record stays in staging until the run is undone or kept.
    Entries placed = Snapshot(root);
    std::erase_if(placed, [](const auto& e) { return e.first.starts_with(ConfinedTree::kStagingPrefix); });
    EXPECT_EQ(placed, (Entries{{"README.TXT", "second"}}));
    const ConfinedTree::UndoResult undone = tree.Undo();
    EXPECT_EQ(undone.failed, 0u);
    EXPECT_TRUE(Snapshot(root).empty()) << "undo leaves nothing the run made";
}

TEST_F(ConfinedTreeTest, ANameWithAStreamWritesNoStream) {
    testsupport::WriteFile(At("file.txt"), "mine");
    ConfinedTree tree(root);
    for (const char* name : {"file.txt:evil", "file.txt:evil:$DATA", "file.txt::$DATA"}) {
        EXPECT_EQ(Put(tree, name, "evil"), Status::Failed) << name;
        const HANDLE stream = CreateFileW(testsupport::PathOf(At(name)).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
        EXPECT_TRUE(stream == INVALID_HANDLE_VALUE || testsupport::ReadFile(At(name)) == "mine") << name;
        if (stream != INVALID_HANDLE_VALUE) CloseHandle(stream);
    }
    tree.Finish();
    tree.Keep();
    EXPECT_EQ(Snapshot(root), (Entries{{"file.txt", "mine"}}));
}

// Under Wine a process of the host renames a folder the tree holds aside
// and puts a host link to a folder outside at its name: Wine moves an entry
// relative to the held folder's handle by that folder's old name, into the
// link. What the tree places there goes back and fails; nothing lands
// outside.
TEST_F(ConfinedTreeTest, AHeldFolderSwappedForAHostLinkGetsNothingMovedOutside) {
    if (testsupport::MakesOwnLinks()) GTEST_SKIP() << "the race takes a host's link, under Wine";
    testsupport::WriteFile(At("sub/user.txt"), "the user's");
    const auto outsideBefore = Snapshot(outside);
    ConfinedTree tree(root);
    ASSERT_EQ(Put(tree, "sub/a.txt", "a"), Status::Ok);
    // Named as a file outside is: an undo after the swap removes it.
    ASSERT_EQ(Put(tree, "sub/inner.txt", "the run's"), Status::Ok);
    const auto quoted = [](const std::string& path) { return "'" + path + "'"; };
    ASSERT_EQ(testsupport::Run("mv " + quoted(At("sub")) + " " + quoted(At("moved")) + " && ln -s " +
                               quoted(outside + "/folder") + " " + quoted(At("sub"))),
              0);
    int placed = 0, refused = 0;
    for (int i = 0; i < 200; ++i) {
        const auto put = Put(tree, "sub/b" + std::to_string(i) + ".txt", "b");
        ++(put == Status::Ok ? placed : refused);
    }
    tree.Finish();
    EXPECT_EQ(Snapshot(outside), outsideBefore) << placed << " placed, " << refused << " refused";
    // What was placed lies in the folder held, now named "moved".
    EXPECT_EQ(testsupport::ReadFile(At("moved/a.txt")), "a");
    EXPECT_EQ(testsupport::ReadFile(At("moved/user.txt")), "the user's");
    int inHeld = 0;
    for (int i = 0; i < 200; ++i)
        inHeld += FileSystem::FileExists(At("moved/b" + std::to_string(i) + ".txt"));
    EXPECT_EQ(inHeld, placed);
    tree.Undo();
    EXPECT_EQ(Snapshot(outside), outsideBefore) << "the undo removed nothing outside";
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
