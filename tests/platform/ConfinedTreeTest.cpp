#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#endif

#include "platform/ConfinedTree.h"
#include "platform/ConfinedTreeFixture.h"
#include "platform/FileSystem.h"
#include "platform/PathStyle.h"
#include "platform/WindowsNames.h"
#include "support/TestSupport.h"

namespace {

using confinedtree::ConfinedTreeTest;
using confinedtree::PartsOf;
using FileSystem::ConfinedTree;
using Kind = ConfinedTree::Kind;
using Status = ConfinedTree::Status;
using testsupport::LinkKind;
using testsupport::PathOf;
using testsupport::ReadFile;
using testsupport::Snapshot;
using testsupport::WriteFile;

// Tested with a plain if, so the branches for both kinds of system are compiled everywhere.
constexpr bool kWindows = NativePathStyle == PathStyle::Windows;

// Each TEST_P of this class runs once for every kind that LinkKinds returns. A link that can't be
// made skips the test, with the cause in MadeLink::why.
class ConfinedTreeLinks : public ConfinedTreeTest, public testing::WithParamInterface<LinkKind> {
protected:
    // A link at path below the root to what lies at target below the test's
    // folder: relative for a symbolic link, absolute for a junction.
    testsupport::MadeLink Link(const std::string& path, const std::string& target, bool folder) {
        std::string relative = "../";  // the root's parent is the test's folder
        // A relative link is resolved from the folder it lies in, so each slash needs one more
        // step up: "sub" leads to "../outside", "deeper/settings" to "../../outside/victim.txt".
        for (char c : path)
            if (c == '/') relative += "../";
        const bool junction = GetParam() == LinkKind::Junction;
        return testsupport::MakeLink(At(path), junction ? dir.file(target) : relative + target, folder, GetParam());
    }
};

TEST_P(ConfinedTreeLinks, AFolderOnTheWayThatIsALinkRefusesEveryWrite) {
    const testsupport::MadeLink link = Link("sub", "outside", true);
    if (!link.made) GTEST_SKIP() << link.why;
    // Taken once the link exists and before the tree does, so any later difference comes from the
    // tree.
    const auto outsideBefore = Snapshot(outside);

    ConfinedTree tree(root);
    // Gives the hard link and the copy below a valid source, so that only their destination can be
    // the cause of the refusal.
    ASSERT_EQ(Put(tree, "mine.txt", "mine"), Status::Ok);
    // The link itself can be inspected and is reported as a link; only a path that leads through
    // it is refused.
    EXPECT_EQ(tree.Inspect(PartsOf("sub")).kind, Kind::Link);
    EXPECT_EQ(tree.Inspect(PartsOf("sub/victim.txt")).status, Status::LinkOnTheWay);
    // The writes are held as functions and run in the loop below, so that a failure names the one
    // that got through.
    struct {
        const char* what;
        std::function<ConfinedTree::Result()> write;
    } writes[] = {
        {"a file over one outside", [&] { return Put(tree, "sub/victim.txt", "evil"); }},
        {"a new file", [&] { return Put(tree, "sub/new.txt", "evil"); }},
        {"a file in a new folder", [&] { return Put(tree, "sub/new/deeper.txt", "evil"); }},
        {"a folder", [&] { return tree.MakeFolder(PartsOf("sub/made")); }},
        {"a hard link", [&] { return tree.MakeHardLink(PartsOf("mine.txt"), PartsOf("sub/hard.txt")); }},
        {"a copy", [&] { return tree.MakeCopy(PartsOf("mine.txt"), PartsOf("sub/copy.txt")); }},
        {"a symbolic link", [&] { return tree.MakeSymlink(PartsOf("sub/link"), "victim.txt"); }},
    };
    for (const auto& w : writes) EXPECT_EQ(w.write(), Status::LinkOnTheWay) << w.what;
    tree.Finish();
    EXPECT_EQ(Snapshot(outside), outsideBefore);
    const ConfinedTree::UndoResult undone = tree.Undo();
    // Only mine.txt counts: a refused write must leave nothing for Undo to take back.
    EXPECT_EQ(undone.removed, 1u);
    EXPECT_EQ(undone.failed, 0u);
    // Compared again because Undo deletes, and that must not reach through the link either.
    EXPECT_EQ(Snapshot(outside), outsideBefore);
}

TEST_P(ConfinedTreeLinks, ALinkInTheEntrysPlaceIsReplacedNeverWrittenThrough) {
    struct {
        const char* entry;
        const char* target;
        bool folder;
    } places[] = {
        {"config.ini", "outside/victim.txt", false},
        {"data", "outside/folder", true},
        {"deeper/settings", "outside/victim.txt", false},
    };
    // Made before the snapshot, so this folder counts as the user's and must still be there after
    // Undo.
    std::filesystem::create_directories(PathOf(At("deeper")));
    bool followedAnyway = false;
    std::size_t made = 0;
    for (const auto& p : places) {
        // A junction can lead only to a folder, so of the three places just "data" remains for
        // that kind. The second loop must skip the same ones, or it would place files where no
        // link was made.
        if (GetParam() == LinkKind::Junction && !p.folder) continue;
        const testsupport::MadeLink link = Link(p.entry, p.target, p.folder);
        if (!link.made) GTEST_SKIP() << link.why;
        followedAnyway = link.followedAnyway;
        ++made;
    }
    // Both snapshots include the links just made: the outer one shows whether a write went
    // through, the inner one whether Undo brought the links back.
    const auto outsideBefore = Snapshot(outside);
    const auto rootBefore = Snapshot(root);

    ConfinedTree tree(root);
    for (const auto& p : places) {
        if (GetParam() == LinkKind::Junction && !p.folder) continue;
        const auto placed = Put(tree, p.entry, std::string("new ") + p.entry);
        if (followedAnyway) {
            // The system opens what such a link leads to however it is
            // asked, so renaming it aside would move the thing outside.
            EXPECT_EQ(placed, Status::Failed) << p.entry;
            EXPECT_EQ(placed.error, ELOOP) << p.entry;
            continue;
        }
        EXPECT_EQ(placed, Status::Ok) << p.entry;
        // Reading the file alone would not tell a new file from a link written through, so the
        // kind is checked too.
        EXPECT_EQ(tree.Inspect(PartsOf(p.entry)).kind, Kind::File) << p.entry;
        EXPECT_EQ(ReadFile(At(p.entry)), std::string("new ") + p.entry);
    }
    EXPECT_EQ(Snapshot(outside), outsideBefore);
    // Every replaced link is kept aside: three for symbolic links, one for junctions, none where
    // the placing was refused.
    EXPECT_EQ(tree.KeptCount(), followedAnyway ? 0u : made);

    tree.Finish();
    const ConfinedTree::UndoResult undone = tree.Undo();
    EXPECT_EQ(undone.restored, followedAnyway ? 0u : made);
    EXPECT_EQ(undone.failed, 0u);
    EXPECT_EQ(Snapshot(root), rootBefore) << "the links are back in their places";
    EXPECT_EQ(Snapshot(outside), outsideBefore);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ConfinedTreeLinks, testing::ValuesIn(testsupport::LinkKinds()),
                         [](const testing::TestParamInfo<LinkKind>& info) {
                             // GoogleTest makes this a part of the test's name, so it must be
                             // unique and hold only ASCII letters, digits and underscores.
                             return testsupport::LinkKindName(info.param);
                         });

TEST_F(ConfinedTreeTest, KeepAsideAndUndoPutEverythingBack) {
    WriteFile(At("a.txt"), "old a");
    WriteFile(At("sub/b.txt"), "old b");
    {
        ConfinedTree setter(root);
        ASSERT_EQ(setter.Prepare(), Status::Ok);
        ASSERT_EQ(setter.SetFolderTime(PartsOf("sub"), 1000000000, 0), Status::Ok);
    }
    const auto subTime = std::filesystem::last_write_time(PathOf(At("sub")));
    const auto before = Snapshot(root);

    ConfinedTree tree(root);
    for (const char* path : {"a.txt", "sub/b.txt", "new/c.txt", "sub/d.txt"})
        ASSERT_EQ(Put(tree, path, std::string("new ") + path), Status::Ok) << path;
    EXPECT_EQ(ReadFile(At("sub/b.txt")), "new sub/b.txt");
    EXPECT_EQ(tree.KeptCount(), 2u);
    EXPECT_EQ(ConfinedTree::LeftOvers(root).kept, 0u) << "a run that goes on is no left-over, nor what it kept";
    EXPECT_EQ(ConfinedTree::LeftOvers(root).added, 0u) << "a run that goes on is no left-over";
    std::string readme;
    for (const auto& e : std::filesystem::directory_iterator(PathOf(root)))
        if (testsupport::Utf8(e.path().filename()).starts_with(".setup-kept-")) {
            readme = ReadFile(testsupport::Utf8(e.path() / "README.txt"));
            EXPECT_EQ(ReadFile(testsupport::Utf8(e.path() / "files" / "a.txt")), "old a");
        }
    EXPECT_NE(readme.find("put them back"), std::string::npos) << readme;

    tree.Finish();
    const ConfinedTree::UndoResult undone = tree.Undo();
    EXPECT_EQ(undone.removed, 4u);
    EXPECT_EQ(undone.restored, 2u);
    EXPECT_EQ(undone.failed, 0u);
    EXPECT_EQ(Snapshot(root), before);
    EXPECT_EQ(std::filesystem::last_write_time(PathOf(At("sub"))), subTime) << "the folder's time is given back";
}

// Only the folders runs made are put back: one of the name that someone
// else made (an older installation's archive could) stays as it is.
TEST_F(ConfinedTreeTest, AKeptFolderNoRunMadeIsNeverPutBack) {
    WriteFile(At("save.dat"), "the user's");
    // Each case spoils one mark of a genuine kept folder: the first has the private mode but
    // another note, the second the right note but an open mode, the third no note at all.
    const struct {
        const char* what;
        std::string readme;
        std::filesystem::perms perms;
    } cases[] = {
        {"another note", "Put me back.", std::filesystem::perms::owner_all},
        {"open to others", ConfinedTree::kKeptReadme, std::filesystem::perms(0755)},
        {"no note", "", std::filesystem::perms::owner_all},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Windows has no such modes; the note tells there.
        if (kWindows && c.readme == ConfinedTree::kKeptReadme) continue;
        // The name has the form a run would give, so it can't be the reason for ignoring the
        // folder.
        const std::string kept = At(".setup-kept-20260101-000000");
        // Starts each case afresh; otherwise the note of an earlier case would still lie there in
        // the one that needs none.
        std::filesystem::remove_all(PathOf(kept));
        WriteFile(kept + "/files/save.dat", "planted");
        if (!c.readme.empty()) WriteFile(kept + "/README.txt", c.readme);
        if (!kWindows) std::filesystem::permissions(PathOf(kept), c.perms);
        EXPECT_EQ(ConfinedTree::LeftOvers(root).kept, 0u);
        EXPECT_EQ(ConfinedTree::RestoreLeftOvers(root).restored, 0u);
        // A put-back would have replaced this file with the planted one, as both have the same
        // relative path.
        EXPECT_EQ(ReadFile(At("save.dat")), "the user's");
        EXPECT_EQ(ReadFile(kept + "/files/save.dat"), "planted") << "left as it is";
    }
}

// A run neither undone nor kept leaves its record as a killed one does, and
// is put back whole by it.
TEST_F(ConfinedTreeTest, WhatARunThatNeverEndedLeftIsPutBackByItsRecord) {
    WriteFile(At("a.txt"), "old a");
    WriteFile(At("sub/b.txt"), "old b");
    const auto before = Snapshot(root);
    {
        ConfinedTree tree(root);
        for (const char* path : {"a.txt", "sub/b.txt", "new.txt", "new/c.txt"})
            ASSERT_EQ(Put(tree, path, "new"), Status::Ok);
        tree.Finish();
    }
    const ConfinedTree::LeftOverCount left = ConfinedTree::LeftOvers(root);
    EXPECT_EQ(left.kept, 2u);
    EXPECT_EQ(left.added, 4u);
    const ConfinedTree::UndoResult restored = ConfinedTree::RestoreLeftOvers(root);
    EXPECT_EQ(restored.removed, 4u);
    EXPECT_EQ(restored.restored, 2u);
    EXPECT_EQ(restored.failed, 0u);
    EXPECT_EQ(Snapshot(root), before) << "nothing of the run is left, its folders included";
}

TEST_F(ConfinedTreeTest, WhatARunWhoseRecordIsGoneKeptAsideIsPutBack) {
    WriteFile(At("a.txt"), "old a");
    WriteFile(At("sub/b.txt"), "old b");
    auto expected = Snapshot(root);
    {
        // Neither undone nor kept: the program was killed.
        ConfinedTree tree(root);
        for (const char* path : {"a.txt", "sub/b.txt", "new.txt"}) ASSERT_EQ(Put(tree, path, "new"), Status::Ok);
        tree.Finish();
    }
    // Its record lost (an older installer kept none), and a killed run's
    // staging with half an entry and no record.
    for (const auto& e : std::filesystem::directory_iterator(PathOf(root)))
        if (e.path().filename().string().starts_with(ConfinedTree::kStagingPrefix))
            std::filesystem::remove_all(e.path());
    const std::string staging = At(".setup-staging-0123456789abcdef");
    WriteFile(staging + "/s1", "half of an entry");
    if (!kWindows) std::filesystem::permissions(PathOf(staging), std::filesystem::perms::owner_all);
    EXPECT_EQ(ConfinedTree::LeftOvers(root).kept, 2u);

    // With no record of what that run added, the files now at those names
    // may be the user's: the put-back keeps them aside in turn, under a note
    // that no later run offers to put back.
    const ConfinedTree::UndoResult restored = ConfinedTree::RestoreLeftOvers(root);
    EXPECT_EQ(restored.restored, 2u);
    EXPECT_EQ(restored.failed, 0u);
    EXPECT_EQ(ConfinedTree::LeftOvers(root).kept, 0u);
    expected["new.txt"] = "new";  // what that run placed stays
    std::map<std::string, std::string> aside;
    for (auto& [path, bytes] : Snapshot(root))
        if (path.starts_with(".setup-kept-"))
            aside[path.substr(path.find('/') + 1)] = bytes;
        else
            EXPECT_EQ(expected[path], bytes) << path;
    EXPECT_EQ(aside["files/a.txt"], "new");
    EXPECT_EQ(aside["files/sub/b.txt"], "new");
    EXPECT_NE(aside["README.txt"].find("Move back what you want to keep"), std::string::npos);
    EXPECT_EQ(std::filesystem::exists(PathOf(At(".setup-staging-0123456789abcdef"))), false);
}

#ifndef _WIN32
// A run killed outright leaves no chance to write anything more: every entry
// it added must be in its record already, the one added a moment before the
// kill too. A record another process cuts short under the run makes it go on
// (no SIGBUS), recording what it adds after the cut.
TEST_F(ConfinedTreeTest, ARunKilledOutrightIsPutBackByWhatItRecorded) {
    constexpr int kFiles = 12000;  // a record larger than the first space kept for it
    const struct {
        const char* what;
        int cutAt;  // -1: never
        int stay;   // new files that stay after the put-back
    } cases[] = {
        {"record whole", -1, 0}, {"record cut by another process", 1000, 999},  // f/1 to f/999, recorded before the cut
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(PathOf(root));
        WriteFile(At("f/0"), "the user's");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ConfinedTree tree(root);
            for (int i = 0; i < kFiles; ++i) {
                if (i == c.cutAt)
                    for (const auto& e : std::filesystem::directory_iterator(PathOf(root)))
                        if (e.path().filename().string().starts_with(ConfinedTree::kStagingPrefix))
                            std::filesystem::resize_file(e.path() / "added", 0);
                if (Put(tree, "f/" + std::to_string(i), "new") != Status::Ok) _exit(2);
            }
            raise(SIGKILL);
            _exit(3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run ended with status " << status;

        const ConfinedTree::UndoResult restored = ConfinedTree::RestoreLeftOvers(root);
        EXPECT_EQ(restored.failed, 0u);
        int stayed = 0;
        for (int i = 1; i < kFiles; ++i) stayed += std::filesystem::exists(PathOf(At("f/" + std::to_string(i))));
        EXPECT_EQ(stayed, c.stay);
        EXPECT_EQ(ReadFile(At("f/0")), "the user's") << "what the run replaced is back";
    }
}
#endif

#ifndef _WIN32
// The staging folder of a run that was not killed here, or one another
// account can write: its record says nothing, and nothing of it is taken.
TEST_F(ConfinedTreeTest, ARunsFolderThatIsNotThisUsersAloneIsNeverTaken) {
    const struct {
        const char* what;
        bool planted;  // made by another account (nobody), from a record of ours
        std::filesystem::perms perms;
    } cases[] = {
        {"planted by another account", true, std::filesystem::perms::owner_all},
        {"ours, open to others", false, std::filesystem::perms(0755)},
        {"ours, the group may write", false, std::filesystem::perms(0770)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.planted && geteuid() != 0) {
            ADD_FAILURE() << "planting as another account needs root; skipped here";
            continue;
        }
        std::filesystem::remove_all(PathOf(root));
        {
            // A run of ours that is left as a killed one: its record names
            // what it installed, by identity.
            ConfinedTree tree(root);
            for (int i = 0; i < 22; ++i) ASSERT_EQ(Put(tree, "f/" + std::to_string(i), "installed"), Status::Ok);
            tree.Finish();
        }
        std::filesystem::path staging;
        for (const auto& e : std::filesystem::directory_iterator(PathOf(root)))
            if (e.path().filename().string().starts_with(ConfinedTree::kStagingPrefix)) staging = e.path();
        ASSERT_FALSE(staging.empty());
        ASSERT_EQ(ConfinedTree::LeftOvers(root).added, 22u) << "the control: ours and private, it is taken";
        if (c.planted) {
            // Another account that may write the folder plants the same
            // record in a folder of its own, private to it.
            const std::string record = ReadFile(testsupport::Utf8(staging / "added"));
            std::filesystem::remove_all(staging);
            std::filesystem::permissions(PathOf(root), std::filesystem::perms::all);
            std::filesystem::permissions(dir.path(), std::filesystem::perms(0711));
            staging = PathOf(At(".setup-staging-0000000000000000"));
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
                if (mkdir(staging.c_str(), 0700) != 0) _exit(3);
                FILE* file = std::fopen((staging / "added").c_str(), "w");
                _exit(file && std::fwrite(record.data(), 1, record.size(), file) == record.size() &&
                              std::fclose(file) == 0
                          ? 0
                          : 4);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        } else {
            std::filesystem::permissions(staging, c.perms);
        }
        const ConfinedTree::LeftOverCount left = ConfinedTree::LeftOvers(root);
        EXPECT_EQ(left.added, 0u);
        EXPECT_EQ(left.foreign, 1u) << "told, once";
        const ConfinedTree::UndoResult restored = ConfinedTree::RestoreLeftOvers(root);
        EXPECT_EQ(restored.removed, 0u);
        int stayed = 0;
        for (int i = 0; i < 22; ++i) stayed += std::filesystem::exists(PathOf(At("f/" + std::to_string(i))));
        EXPECT_EQ(stayed, 22);
        EXPECT_TRUE(std::filesystem::exists(staging / "added")) << "left in place";
        {
            ConfinedTree next(root);
            ASSERT_EQ(next.Prepare(), Status::Ok);
            next.Keep();
        }
        EXPECT_TRUE(std::filesystem::exists(staging / "added")) << "a later run leaves it too";
    }
}

// A killed run's record names its entries by identity. Another file that
// got the same inode number afterwards (ext4 hands freed numbers out again)
// is the user's, and stays.
TEST_F(ConfinedTreeTest, AReusedInodeNumberIsNeverTakenForTheEntryARunMade) {
    constexpr int kFiles = 300;
    std::map<ino_t, std::string> made;  // inode number -> path of the run's file
    {
        ConfinedTree tree(root);
        for (int i = 0; i < kFiles; ++i) ASSERT_EQ(Put(tree, "f/" + std::to_string(i), "the run's"), Status::Ok);
        tree.Finish();
    }
    for (int i = 0; i < kFiles; ++i) {
        struct stat st {};
        const std::string path = At("f/" + std::to_string(i));
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        made[st.st_ino] = "f/" + std::to_string(i);
    }
    // The run's files go (a later run replaced them); the user saves files
    // as editors do, a new file renamed over the old name, until numbers
    // come back at the names they had.
    for (int i = 1; i < kFiles; ++i) std::filesystem::remove(PathOf(At("f/" + std::to_string(i))));
    int reused = 0;
    for (int attempt = 0; attempt < 20 * kFiles && reused < 50; ++attempt) {
        const std::string temporary = At("f/save.tmp");
        WriteFile(temporary, "the user's");
        struct stat st {};
        ASSERT_EQ(lstat(temporary.c_str(), &st), 0);
        const auto found = made.find(st.st_ino);
        if (found != made.end() && found->second != "f/0" && !std::filesystem::exists(PathOf(At(found->second)))) {
            std::filesystem::rename(PathOf(temporary), PathOf(At(found->second)));
            ++reused;
        } else {
            // Held, so the next file gets another number.
            std::filesystem::rename(PathOf(temporary), PathOf(At("f/kept-" + std::to_string(attempt))));
        }
    }
    if (reused == 0) GTEST_SKIP() << "this file system gave no inode number out again";
    const ConfinedTree::UndoResult restored = ConfinedTree::RestoreLeftOvers(root);
    EXPECT_EQ(restored.removed, 1u) << "f/0, still the run's own, goes";
    EXPECT_FALSE(std::filesystem::exists(PathOf(At("f/0"))));
    int stayed = 0;
    for (const auto& [number, path] : made)
        if (std::filesystem::exists(PathOf(At(path)))) {
            EXPECT_EQ(ReadFile(At(path)), "the user's") << path;
            ++stayed;
        }
    EXPECT_EQ(stayed, reused) << "every file of the user's that got a number back";
}
#endif

TEST_F(ConfinedTreeTest, APutBackMovesNoLinkAndTellsWhatStayed) {
    WriteFile(At("a.txt"), "old a");
    std::error_code linked;
    std::filesystem::create_symlink("a.txt", PathOf(At("link")), linked);
    if (linked) GTEST_SKIP() << "this system makes no symbolic links here";
    {
        ConfinedTree tree(root);
        ASSERT_EQ(Put(tree, "a.txt", "new"), Status::Ok);
        ASSERT_EQ(tree.MakeSymlink(PartsOf("link"), "new-target"), Status::Ok);
        tree.Finish();
    }
    ASSERT_EQ(ConfinedTree::LeftOvers(root).kept, 2u);
    const ConfinedTree::UndoResult restored = ConfinedTree::RestoreLeftOvers(root);
    EXPECT_EQ(restored.restored, 1u);
    EXPECT_EQ(restored.failed, 1u) << "the link kept aside is not moved back";
    EXPECT_EQ(ReadFile(At("a.txt")), "old a");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(PathOf(At("link")))))
        << "the run's own link goes, as its record says";
    EXPECT_EQ(ConfinedTree::LeftOvers(root).kept, 0u) << "what stayed is not offered again";
    bool linkKept = false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(PathOf(root)))
        linkKept = linkKept || (entry.is_symlink() && entry.path().filename() == "link" &&
                                entry.path().string().find(".setup-kept-") != std::string::npos);
    EXPECT_TRUE(linkKept) << "the user's link stays where the run kept it";
}

TEST_F(ConfinedTreeTest, HardLinksAndCopiesComeOnlyFromFilesItPlaced) {
    WriteFile(At("theirs.txt"), "theirs");
    ConfinedTree tree(root);
    ASSERT_EQ(Put(tree, "a.txt", "data"), Status::Ok);
    ASSERT_EQ(tree.MakeFolder(PartsOf("made")), Status::Ok);

    // The folder "links" doesn't exist yet; it is made on the way, as it would be for a file.
    EXPECT_EQ(tree.MakeHardLink(PartsOf("a.txt"), PartsOf("links/hard.txt")), Status::Ok);
    EXPECT_EQ(ReadFile(At("links/hard.txt")), "data");
    EXPECT_EQ(tree.MakeCopy(PartsOf("a.txt"), PartsOf("copy.txt")), Status::Ok);
    EXPECT_EQ(ReadFile(At("copy.txt")), "data");
    EXPECT_EQ(std::filesystem::last_write_time(PathOf(At("copy.txt"))),
              std::filesystem::last_write_time(PathOf(At("a.txt"))));
    // A file of the user's, a missing one, a folder the tree made and a path that leads out of the
    // root: all fail with the same ENOENT, as none is a file the tree placed.
    for (const char* source : {"theirs.txt", "missing.txt", "made", "../outside/victim.txt"}) {
        const auto hard = tree.MakeHardLink(PartsOf(source), PartsOf("from-hard"));
        EXPECT_EQ(hard, Status::Failed) << source;
        EXPECT_EQ(hard.error, ENOENT) << source;
        const auto copy = tree.MakeCopy(PartsOf(source), PartsOf("from-copy"));
        EXPECT_EQ(copy, Status::Failed) << source;
        EXPECT_EQ(copy.error, ENOENT) << source;
    }

    tree.Finish();
    EXPECT_EQ(tree.Undo().failed, 0u);
    // Undo takes back the hard link, the copy and both folders as well, so only the file that was
    // there before remains.
    EXPECT_EQ(Snapshot(root), (std::map<std::string, std::string>{{"theirs.txt", "theirs"}}));
}

TEST_F(ConfinedTreeTest, NamesBeyondAsciiAndPathsBeyond260CharactersArePlacedAsGiven) {
    std::string deep;
    // Six folders of 60 letters and a slash each make 366 characters, though no single name comes
    // near the limit of 255.
    for (char c = 'a'; c < 'g'; ++c) deep += std::string(60, c) + "/";
    const char* names[] = {"日本語.txt", "Ünïcödé/Ünïcödé", "emoji 😀.txt"};
    ConfinedTree tree(root);
    // Each file holds its own path, so reading it back also shows that no two names ended up as
    // one file.
    for (const std::string& path : {std::string(names[0]), std::string(names[1]), std::string(names[2]), deep + "end"})
        ASSERT_EQ(Put(tree, path, path), Status::Ok) << path;
    EXPECT_GT(At(deep + "end").size(), 360u);
    EXPECT_EQ(FileSystem::ReadWholeFile(At(deep + "end"), 1000).bytes, deep + "end");
    for (const std::string path : {"日本語.txt", "Ünïcödé/Ünïcödé", "emoji 😀.txt"}) {
        EXPECT_EQ(ReadFile(At(path)), path);
        const auto found = FileSystem::FindFirst(At(path));
        ASSERT_TRUE(found) << path;
        // Reading by the given name would succeed even if the system had stored another form of
        // it, so the stored name is compared byte by byte.
        EXPECT_EQ(found->name, PartsOf(path).back()) << "the name as the system keeps it";
    }
    tree.Finish();
    EXPECT_EQ(tree.Undo().failed, 0u);
    EXPECT_TRUE(Snapshot(root).empty());
}

// Names Windows treats specially are refused there, before anything is
// made for them, each with its cause; on POSIX they are names like any
// other. The Windows rule is one table, judged on every system.
TEST_F(ConfinedTreeTest, NamesAreRefusedAsTheSystemTreatsThem) {
    struct {
        std::string name;
        const char* windowsCause;  // a part of the reason Windows refuses it; null: kept
    } names[] = {
        {"CON", "device"},
        {"con", "device"},
        {"con.txt", "device"},
        {"Aux.tar.gz", "device"},
        {"aux.txt", "device"},
        {"nul", "device"},
        {"NUL .txt", "device"},
        {"COM1", "device"},
        {"COM0", "device"},
        {"lpt9.log", "device"},
        {"COM\xC2\xB9", "device"},
        {"CONIN$", "device"},
        {"file:stream", "':'"},
        {"a:b.txt", "':'"},
        {"a.txt::$DATA", "':'"},
        {"trailing.", "ends with a dot or a blank"},
        {"Trail.", "ends with a dot or a blank"},
        {"dir.", "ends with a dot or a blank"},
        {"trailing ", "ends with a dot or a blank"},
        {"con.", "ends with a dot or a blank"},
        {"a<b", "does not allow"},
        {"a?b", "does not allow"},
        {"a*b", "does not allow"},
        {"a|b", "does not allow"},
        {"a\"b", "does not allow"},
        {"back\\slash.txt", "does not allow"},
        {"tab\tname", "does not allow"},
        {"bad\xFFutf8", "UTF-8"},
        {std::string(256, 'x'), "255"},
        {"COM10", nullptr},
        {"CONSOLE", nullptr},
        {"con-x.txt", nullptr},
        {".hidden", nullptr},
        {"a.b", nullptr},
        {" leading", nullptr},
        {"a_b.txt", nullptr},
        {std::string(255, 'x'), nullptr},
        {std::string(85, 'x') + "\xE2\x82\xAC", nullptr},  // 86 characters in 258 bytes
    };
    for (const auto& n : names) {
        const WindowsNames::Refusal windows = WindowsNames::Judge(n.name);
        EXPECT_EQ(static_cast<bool>(windows), n.windowsCause != nullptr) << n.name;
        if (n.windowsCause) {
            EXPECT_NE(windows.why.find(n.windowsCause), std::string::npos) << n.name << ": " << windows.why;
        }
        if (kWindows) {
            EXPECT_EQ(ConfinedTree::NameRefusal(n.name), windows.why) << n.name;
        }
    }
    ConfinedTree tree(root);
    std::map<std::string, std::string> expected;
    for (const auto& n : names) {
        const bool refused = kWindows && n.windowsCause != nullptr;
        // POSIX counts bytes, Windows UTF-16 characters.
        const bool tooLong = !kWindows && n.name.size() > 255;
        EXPECT_EQ(ConfinedTree::NameRefusal(n.name).empty(), !refused) << n.name;
        const auto put = Put(tree, "in/" + n.name, "x");
        const auto made = tree.MakeFolder({"above", n.name, "below"});
        EXPECT_EQ(put, refused || tooLong ? Status::Failed : Status::Ok) << n.name;
        EXPECT_EQ(made, refused || tooLong ? Status::Failed : Status::Ok) << n.name;
        if (refused || tooLong) {
            const int error = refused ? WindowsNames::Judge(n.name).error : ENAMETOOLONG;
            EXPECT_EQ(put.error, error) << n.name;
            EXPECT_EQ(made.error, error) << n.name;
            continue;
        }
        expected["in"] = "<folder>";
        expected["in/" + n.name] = "x";
        expected["above"] = "<folder>";
        expected["above/" + n.name] = "<folder>";
        expected["above/" + n.name + "/below"] = "<folder>";
    }
    for (const std::string bad : {"", ".", "..", "a/b"}) {
        EXPECT_FALSE(ConfinedTree::NameRefusal(bad).empty()) << bad;
        EXPECT_EQ(tree.BeginFile({"in", bad}), Status::Failed) << bad;
    }
    // One past what a folder entry may hold: the system's refusal or ours.
    const auto tooLong = Put(tree, std::string(256, 'x'), "x");
    EXPECT_EQ(tooLong, Status::Failed);
    EXPECT_EQ(tooLong.error, ENAMETOOLONG);
    tree.Finish();
    tree.Keep();
    EXPECT_EQ(Snapshot(root), expected) << "a refused name leaves nothing behind";
}

// The tree writes every byte itself, into a file it created; what it is
// given as a stamp is what the file keeps, less the bits a release must not
// set.
TEST_F(ConfinedTreeTest, AFileIsWrittenStampedAndDroppedByTheTreeAlone) {
    ConfinedTree tree(root);
    WriteFile(At("old/keep.txt"), "theirs");
    struct {
        const char* path;
        std::uint32_t mode;
        std::uint32_t expected;
    } files[] = {
        {"new/run.sh", 04755, 0755},       // a folder the run makes: made at its place
        {"new/deep/setgid", 02775, 0775},  //
        {"old/sticky.txt", 01644, 0644},   // a folder of the user's: through staging
        {"top.txt", 0444, 0444},
    };
    const std::pair<std::int64_t, long> time{1000000000, 123456700};
    for (const auto& f : files) {
        ASSERT_EQ(Put(tree, f.path, f.path, {.mtime = time, .mode = f.mode}), Status::Ok) << f.path;
        EXPECT_EQ(ReadFile(At(f.path)), f.path);
        if (kWindows) continue;
        const auto perms = std::filesystem::symlink_status(PathOf(At(f.path))).permissions();
        EXPECT_EQ(static_cast<std::uint32_t>(perms) & 07777, f.expected) << f.path;
        const auto since1970 =
            std::chrono::file_clock::to_sys(std::filesystem::last_write_time(PathOf(At(f.path)))).time_since_epoch();
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::nanoseconds>(since1970).count(),
                  time.first * 1000000000 + time.second)
            << f.path;
    }
    // A file dropped half-written leaves nothing, wherever it was begun.
    for (const char* path : {"new/dropped.bin", "old/dropped.bin", "fresh/dropped.bin"}) {
        ASSERT_EQ(tree.BeginFile(PartsOf(path)), Status::Ok) << path;
        ASSERT_EQ(tree.Append("part", 4), Status::Ok) << path;
        tree.DropFile();
        EXPECT_FALSE(std::filesystem::exists(PathOf(At(path)))) << path;
    }
    const auto ended = tree.EndFile({});
    EXPECT_EQ(ended, Status::Failed) << "nothing is being written";
    EXPECT_EQ(ended.error, EBADF);
    tree.Finish();
    EXPECT_EQ(ReadFile(At("old/keep.txt")), "theirs");
    const ConfinedTree::UndoResult undone = tree.Undo();
    EXPECT_EQ(undone.removed, 4u);
    EXPECT_EQ(undone.failed, 0u);
    EXPECT_EQ(Snapshot(root), (std::map<std::string, std::string>{{"old", "<folder>"}, {"old/keep.txt", "theirs"}}));
}

// Something appears at a file's place in a folder the run made while the
// run goes on: it is kept aside like any file of someone else's, never
// written through or lost.
TEST_F(ConfinedTreeTest, AFileThatAppearedInAFolderOfTheRunIsKeptAside) {
    ConfinedTree tree(root);
    ASSERT_EQ(Put(tree, "game/a.txt", "a"), Status::Ok);
    // Written past the tree, which therefore can't have it on record, although it made the folder
    // itself.
    WriteFile(At("game/b.txt"), "theirs");
    ASSERT_EQ(Put(tree, "game/b.txt", "new b"), Status::Ok);
    EXPECT_EQ(ReadFile(At("game/b.txt")), "new b");
    EXPECT_EQ(tree.KeptCount(), 1u);
    // A second entry of the same name replaces the first.
    ASSERT_EQ(Put(tree, "game/a.txt", "a again"), Status::Ok);
    EXPECT_EQ(ReadFile(At("game/a.txt")), "a again");
    // Still one: the first a.txt was the run's own, so it is replaced without being kept.
    EXPECT_EQ(tree.KeptCount(), 1u);
    tree.Finish();
    const ConfinedTree::UndoResult undone = tree.Undo();
    EXPECT_EQ(undone.restored, 1u);
    EXPECT_EQ(undone.failed, 0u);
    // The run made "game", yet Undo has to leave it, because the file it puts back lives there.
    EXPECT_EQ(Snapshot(root), (std::map<std::string, std::string>{{"game", "<folder>"}, {"game/b.txt", "theirs"}}));
}

// A hard link or a copy is made only from the very file the tree placed:
// one put at its name afterwards, by anyone, is no source.
TEST_F(ConfinedTreeTest, ASwappedSourceMakesNoHardLinkOrCopy) {
    ConfinedTree tree(root);
    ASSERT_EQ(Put(tree, "data/a.txt", "ours"), Status::Ok);
    ASSERT_EQ(Put(tree, "b.txt", "ours too"), Status::Ok);
    for (const char* source : {"data/a.txt", "b.txt"}) {
        WriteFile(At("swap.tmp"), "planted");
        // The rename puts a different file at the very same path, so a tree that compared only
        // names would take it for its own.
        std::filesystem::rename(PathOf(At("swap.tmp")), PathOf(At(source)));
        const auto hard = tree.MakeHardLink(PartsOf(source), PartsOf("hard.txt"));
        EXPECT_EQ(hard, Status::Failed) << source;
        EXPECT_EQ(hard.error, ENOENT) << source;
        const auto copy = tree.MakeCopy(PartsOf(source), PartsOf("copy.txt"));
        EXPECT_EQ(copy, Status::Failed) << source;
        EXPECT_EQ(copy.error, ENOENT) << source;
    }
    // The refusal has to come before the destination is made, so neither name may exist, not even
    // as an empty file.
    EXPECT_FALSE(std::filesystem::exists(PathOf(At("hard.txt"))));
    EXPECT_FALSE(std::filesystem::exists(PathOf(At("copy.txt"))));
    tree.Finish();
}

// A folder the tree holds open is swapped for a link to a folder outside
// while the run goes on: what follows lands in the folder the tree holds,
// wherever that now is below the root, and a walk that starts afresh meets
// the link and refuses.
TEST_F(ConfinedTreeTest, AFolderSwappedForALinkLeadsNoWriteOutside) {
    if (kWindows) GTEST_SKIP() << "the swap needs a symbolic link, which Wine makes none of";
    const auto outsideBefore = Snapshot(outside);
    ConfinedTree tree(root);
    ASSERT_EQ(Put(tree, "game/a.txt", "a"), Status::Ok);
    // The folder moves but stays below the root, and its old name now leads outside. A tree that
    // looked the path up again by name would meet the link.
    std::filesystem::rename(PathOf(At("game")), PathOf(At("moved")));
    std::filesystem::create_directory_symlink(PathOf(outside + "/folder"), PathOf(At("game")));
    ASSERT_EQ(Put(tree, "game/b.txt", "b"), Status::Ok);
    EXPECT_EQ(ReadFile(At("moved/b.txt")), "b");
    // Placing something in another folder makes the tree let go of "game", so the next path
    // through it is walked afresh from the root.
    ASSERT_EQ(Put(tree, "elsewhere.txt", "x"), Status::Ok);
    EXPECT_EQ(Put(tree, "game/c.txt", "c"), Status::LinkOnTheWay);
    tree.Finish();
    EXPECT_EQ(Snapshot(outside), outsideBefore);
}

}  // namespace
