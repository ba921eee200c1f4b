#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>

#include "platform/ConfinedTree.h"
#include "platform/ConfinedTreeFixture.h"
#include "platform/FileSystem.h"
#include "platform/PathStyle.h"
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

constexpr bool kWindows = NativePathStyle == PathStyle::Windows;

class ConfinedTreeLinks : public ConfinedTreeTest, public testing::WithParamInterface<LinkKind> {
protected:
    // A link at path below the root to what lies at target below the test's
    // folder: relative for a symbolic link, absolute for a junction.
    testsupport::MadeLink Link(const std::string& path, const std::string& target, bool folder) {
        std::string relative = "../";  // the root's parent is the test's folder
        for (char c : path)
            if (c == '/') relative += "../";
        const bool junction = GetParam() == LinkKind::Junction;
        return testsupport::MakeLink(At(path), junction ? dir.file(target) : relative + target, folder, GetParam());
    }
};

TEST_P(ConfinedTreeLinks, AFolderOnTheWayThatIsALinkRefusesEveryWrite) {
    const testsupport::MadeLink link = Link("sub", "outside", true);
    if (!link.made) GTEST_SKIP() << link.why;
    const auto outsideBefore = Snapshot(outside);

    ConfinedTree tree(root);
    ASSERT_EQ(Put(tree, "mine.txt", "mine"), Status::Ok);
    EXPECT_EQ(tree.Inspect(PartsOf("sub")).kind, Kind::Link);
    EXPECT_EQ(tree.Inspect(PartsOf("sub/victim.txt")).status, Status::LinkOnTheWay);
    struct {
        const char* what;
        std::function<Status()> write;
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
    EXPECT_EQ(undone.removed, 1u);
    EXPECT_EQ(undone.failed, 0u);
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
    std::filesystem::create_directories(PathOf(At("deeper")));
    bool followedAnyway = false;
    std::size_t made = 0;
    for (const auto& p : places) {
        if (GetParam() == LinkKind::Junction && !p.folder) continue;
        const testsupport::MadeLink link = Link(p.entry, p.target, p.folder);
        if (!link.made) GTEST_SKIP() << link.why;
        followedAnyway = link.followedAnyway;
        ++made;
    }
    const auto outsideBefore = Snapshot(outside);
    const auto rootBefore = Snapshot(root);

    ConfinedTree tree(root);
    for (const auto& p : places) {
        if (GetParam() == LinkKind::Junction && !p.folder) continue;
        const Status placed = Put(tree, p.entry, std::string("new ") + p.entry);
        if (followedAnyway) {
            // The system opens what such a link leads to however it is
            // asked, so renaming it aside would move the thing outside.
            EXPECT_EQ(placed, Status::Failed) << p.entry;
            EXPECT_EQ(tree.Error(), ELOOP) << p.entry;
            continue;
        }
        EXPECT_EQ(placed, Status::Ok) << p.entry;
        EXPECT_EQ(tree.Inspect(PartsOf(p.entry)).kind, Kind::File) << p.entry;
        EXPECT_EQ(ReadFile(At(p.entry)), std::string("new ") + p.entry);
    }
    EXPECT_EQ(Snapshot(outside), outsideBefore);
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
    EXPECT_EQ(ConfinedTree::LeftOvers(root), 2u) << "what was replaced waits aside until the run ends";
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

TEST_F(ConfinedTreeTest, WhatARunThatNeverEndedKeptAsideIsPutBack) {
    WriteFile(At("a.txt"), "old a");
    WriteFile(At("sub/b.txt"), "old b");
    auto expected = Snapshot(root);
    {
        // Neither undone nor kept: the program was killed.
        ConfinedTree tree(root);
        for (const char* path : {"a.txt", "sub/b.txt", "new.txt"}) ASSERT_EQ(Put(tree, path, "new"), Status::Ok);
        tree.Finish();
    }
    WriteFile(At(".setup-staging-0123456789abcdef/s1"), "half of an entry");
    EXPECT_EQ(ConfinedTree::LeftOvers(root), 2u);

    const ConfinedTree::UndoResult restored = ConfinedTree::RestoreLeftOvers(root);
    EXPECT_EQ(restored.restored, 2u);
    EXPECT_EQ(restored.failed, 0u);
    EXPECT_EQ(ConfinedTree::LeftOvers(root), 0u);
    expected["new.txt"] = "new";  // what that run placed stays
    EXPECT_EQ(Snapshot(root), expected) << "no kept-aside or staging folder is left either";
}

TEST_F(ConfinedTreeTest, HardLinksAndCopiesComeOnlyFromFilesItPlaced) {
    WriteFile(At("theirs.txt"), "theirs");
    ConfinedTree tree(root);
    ASSERT_EQ(Put(tree, "a.txt", "data"), Status::Ok);
    ASSERT_EQ(tree.MakeFolder(PartsOf("made")), Status::Ok);

    EXPECT_EQ(tree.MakeHardLink(PartsOf("a.txt"), PartsOf("links/hard.txt")), Status::Ok);
    EXPECT_EQ(ReadFile(At("links/hard.txt")), "data");
    EXPECT_EQ(tree.MakeCopy(PartsOf("a.txt"), PartsOf("copy.txt")), Status::Ok);
    EXPECT_EQ(ReadFile(At("copy.txt")), "data");
    EXPECT_EQ(std::filesystem::last_write_time(PathOf(At("copy.txt"))),
              std::filesystem::last_write_time(PathOf(At("a.txt"))));
    for (const char* source : {"theirs.txt", "missing.txt", "made", "../outside/victim.txt"}) {
        EXPECT_EQ(tree.MakeHardLink(PartsOf(source), PartsOf("from-hard")), Status::Failed) << source;
        EXPECT_EQ(tree.Error(), ENOENT) << source;
        EXPECT_EQ(tree.MakeCopy(PartsOf(source), PartsOf("from-copy")), Status::Failed) << source;
        EXPECT_EQ(tree.Error(), ENOENT) << source;
    }

    tree.Finish();
    EXPECT_EQ(tree.Undo().failed, 0u);
    EXPECT_EQ(Snapshot(root), (std::map<std::string, std::string>{{"theirs.txt", "theirs"}}));
}

TEST_F(ConfinedTreeTest, NamesBeyondAsciiAndPathsBeyond260CharactersArePlacedAsGiven) {
    std::string deep;
    for (char c = 'a'; c < 'g'; ++c) deep += std::string(60, c) + "/";
    const char* names[] = {"日本語.txt", "Ünïcödé/Ünïcödé", "emoji 😀.txt"};
    ConfinedTree tree(root);
    for (const std::string& path : {std::string(names[0]), std::string(names[1]), std::string(names[2]), deep + "end"})
        ASSERT_EQ(Put(tree, path, path), Status::Ok) << path;
    EXPECT_GT(At(deep + "end").size(), 360u);
    EXPECT_EQ(FileSystem::ReadWholeFile(At(deep + "end"), 1000).bytes, deep + "end");
    for (const std::string path : {"日本語.txt", "Ünïcödé/Ünïcödé", "emoji 😀.txt"}) {
        EXPECT_EQ(ReadFile(At(path)), path);
        const auto found = FileSystem::FindFirst(At(path));
        ASSERT_TRUE(found) << path;
        EXPECT_EQ(found->name, PartsOf(path).back()) << "the name as the system keeps it";
    }
    tree.Finish();
    EXPECT_EQ(tree.Undo().failed, 0u);
    EXPECT_TRUE(Snapshot(root).empty());
}

// Names Windows treats specially are refused there, before anything is
// made for them; on POSIX they are names like any other.
TEST_F(ConfinedTreeTest, NamesAreRefusedAsTheSystemTreatsThem) {
    struct {
        std::string name;
        bool windowsRefuses;
    } names[] = {
        {"CON", true},          {"con.txt", true},
        {"Aux.tar.gz", true},   {"nul", true},
        {"NUL .txt", true},     {"COM1", true},
        {"lpt9.log", true},     {"COM\xC2\xB9", true},
        {"CONIN$", true},       {"file:stream", true},
        {"a.txt::$DATA", true}, {"trailing.", true},
        {"trailing ", true},    {"a<b", true},
        {"a?b", true},          {"a*b", true},
        {"a|b", true},          {"a\"b", true},
        {"tab\tname", true},    {"COM0", false},
        {"COM10", false},       {"CONSOLE", false},
        {"con-x.txt", false},   {".hidden", false},
        {"a.b", false},         {std::string(255, 'x'), false},
    };
    ConfinedTree tree(root);
    std::map<std::string, std::string> expected;
    for (const auto& n : names) {
        const bool refused = kWindows && n.windowsRefuses;
        EXPECT_EQ(ConfinedTree::NameRefusal(n.name).empty(), !refused) << n.name;
        EXPECT_EQ(Put(tree, "in/" + n.name, "x"), refused ? Status::Failed : Status::Ok) << n.name;
        EXPECT_EQ(tree.MakeFolder({"above", n.name, "below"}), refused ? Status::Failed : Status::Ok) << n.name;
        if (refused) {
            EXPECT_EQ(tree.Error(), EINVAL) << n.name;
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
        EXPECT_EQ(tree.Place(tree.NewStagingFile(), {"in", bad}), Status::Failed) << bad;
    }
    // One past what a folder entry may hold: the system's refusal or ours.
    EXPECT_EQ(Put(tree, std::string(256, 'x'), "x"), Status::Failed);
    EXPECT_EQ(tree.Error(), ENAMETOOLONG);
    tree.Finish();
    EXPECT_EQ(Snapshot(root), expected) << "a refused name leaves nothing behind";
}


// A file of a folder the run makes, written where the tree says: straight
// into that folder while it is built in staging. Empty when the file must
// come the usual way.
std::string AddNew(ConfinedTree& tree, const std::string& path, const std::string& bytes) {
    std::string at;
    EXPECT_EQ(tree.NewFolderPath(PartsOf(path), at), Status::Ok) << path;
    if (at.empty()) return at;
    EXPECT_TRUE(at.starts_with(tree.StagingFolderPath())) << at;
    WriteFile(at, bytes);
    EXPECT_EQ(tree.Added(PartsOf(path)), Status::Ok) << path;
    return at;
}

TEST_F(ConfinedTreeTest, AFolderTheRunMakesIsBuiltInStagingAndMovedInWhole) {
    if (kWindows) GTEST_SKIP() << "there every file comes under a staging name of ours";
    ConfinedTree tree(root);
    ASSERT_EQ(tree.Prepare(), Status::Ok);
    ASSERT_FALSE(AddNew(tree, "game/data/a.bin", "a").empty());
    ASSERT_FALSE(AddNew(tree, "game/b.txt", "b").empty());
    EXPECT_FALSE(std::filesystem::exists(PathOf(At("game")))) << "the folder appears once it is whole";
    EXPECT_EQ(tree.Inspect(PartsOf("game/data/a.bin")).kind, Kind::File) << "yet the tree sees what it holds";
    EXPECT_EQ(tree.Inspect(PartsOf("game")).kind, Kind::Folder) << "and the folder where it will be";
    EXPECT_EQ(Put(tree, "game", "a file where the folder goes"), Status::NotAFolder);

    // A second entry of the same name, a hard link and a copy in it come the
    // usual way, into the folder where it is.
    EXPECT_TRUE(AddNew(tree, "game/data/a.bin", "again").empty());
    ASSERT_EQ(Put(tree, "game/data/a.bin", "a again"), Status::Ok);
    ASSERT_EQ(tree.MakeHardLink(PartsOf("game/b.txt"), PartsOf("game/hard.txt")), Status::Ok);
    ASSERT_EQ(tree.MakeCopy(PartsOf("game/b.txt"), PartsOf("game/copy.txt")), Status::Ok);

    // A file of another new folder moves the first one in.
    ASSERT_FALSE(AddNew(tree, "other/x.txt", "x").empty());
    EXPECT_EQ(ReadFile(At("game/data/a.bin")), "a again");
    EXPECT_EQ(std::filesystem::hard_link_count(PathOf(At("game/hard.txt"))), 2u);
    EXPECT_FALSE(std::filesystem::exists(PathOf(At("other"))));
    tree.Finish();
    const std::map<std::string, std::string> expected{
        {"game", "<folder>"},          {"game/b.txt", "b"},       {"game/copy.txt", "b"}, {"game/data", "<folder>"},
        {"game/data/a.bin", "a again"}, {"game/hard.txt", "b"},   {"other", "<folder>"},  {"other/x.txt", "x"},
    };
    EXPECT_EQ(Snapshot(root), expected) << "no staging folder is left either";
    const ConfinedTree::UndoResult undone = tree.Undo();
    EXPECT_EQ(undone.removed, 5u);
    EXPECT_EQ(undone.failed, 0u);
    EXPECT_TRUE(Snapshot(root).empty());
}

// The writer retries a failed create under a rewritten path, and turns the
// path into wide characters and back: a name either might change, and a
// path its interface might cut, never goes to it.
TEST_F(ConfinedTreeTest, NamesTheWriterMightChangeComeTheUsualWay) {
    if (kWindows) GTEST_SKIP() << "there every file comes under a staging name of ours";
    ConfinedTree tree(root);
    ASSERT_EQ(tree.Prepare(), Status::Ok);
    std::string long_ = "long";
    for (char c = 'a'; c < 'f'; ++c) long_ += "/" + std::string(220, c);
    const std::string usual[] = {
        "a:b.txt",   "a?b.txt",        "a*b.txt",          "a\"b.txt",    "a<b>.txt",     "a|b.txt",
        "a\\b.txt",  "tab\t.txt",      "dot./a.txt",       "blank /a.txt", "\xff.txt",     "\xc0\xaf",
        "\xed\xa0\x80", long_,
    };
    std::map<std::string, std::string> expected;
    // Each in a folder of its own, new to the tree.
    int folder = 0;
    const auto fresh = [&](const std::string& path) { return "f" + std::to_string(++folder) + "/" + path; };
    EXPECT_TRUE(AddNew(tree, "top.txt", "x").empty()) << "a file at the root comes the usual way";
    ASSERT_EQ(Put(tree, "top.txt", "top.txt"), Status::Ok);
    expected["top.txt"] = "top.txt";
    for (const std::string& name : usual) {
        const std::string path = fresh(name);
        EXPECT_TRUE(AddNew(tree, path, "x").empty()) << path;
        ASSERT_EQ(Put(tree, path, path), Status::Ok) << path;
        expected[path] = path;
    }
    for (const std::string name : {"plain.txt", "Übung/ä ö.txt", "dot.in.name/trailing.", "trailing "}) {
        const std::string path = fresh(name);
        EXPECT_FALSE(AddNew(tree, path, path).empty()) << path;
        expected[path] = path;
    }
    tree.Finish();
    auto placed = Snapshot(root);
    std::erase_if(placed, [](const auto& entry) { return entry.second == "<folder>"; });
    EXPECT_EQ(placed, expected);
}

// Something appears where the folder being built is to go: its files join
// what is there, and what they replace is kept aside as always.
TEST_F(ConfinedTreeTest, AFolderThatAppearedMeanwhileIsJoinedNotReplaced) {
    if (kWindows) GTEST_SKIP() << "there every file comes under a staging name of ours";
    ConfinedTree tree(root);
    ASSERT_EQ(tree.Prepare(), Status::Ok);
    ASSERT_FALSE(AddNew(tree, "game/a.txt", "new a").empty());
    ASSERT_FALSE(AddNew(tree, "game/sub/b.txt", "new b").empty());
    WriteFile(At("game/a.txt"), "theirs");
    WriteFile(At("game/keep.txt"), "keep");
    const std::map<std::string, std::string> before{
        {"game", "<folder>"}, {"game/a.txt", "theirs"}, {"game/keep.txt", "keep"}};

    ASSERT_EQ(tree.PlaceNewFolder(), Status::Ok);
    EXPECT_EQ(ReadFile(At("game/a.txt")), "new a");
    EXPECT_EQ(ReadFile(At("game/sub/b.txt")), "new b");
    EXPECT_EQ(ReadFile(At("game/keep.txt")), "keep");
    EXPECT_EQ(tree.KeptCount(), 1u);
    tree.Finish();
    const ConfinedTree::UndoResult undone = tree.Undo();
    EXPECT_EQ(undone.restored, 1u);
    EXPECT_EQ(undone.failed, 0u);
    EXPECT_EQ(Snapshot(root), before) << "their folder stays, with what it held";
}

// The staging folder's real path is what the writer gets only when it would
// not rewrite it: a folder of the destination's own path ending in a dot
// or a blank would turn into a folder beside it.
TEST_F(ConfinedTreeTest, AStagingPathTheWriterWouldRewriteIsNotGiven) {
    if (kWindows) GTEST_SKIP() << "there the writer gets the path as it is, in UTF-16";
    for (const std::string folder : {"Games./Demo", "Games /Demo", "Ga:mes/Demo", "Games/Demo"}) {
        ConfinedTree tree(dir.file(folder));
        ASSERT_EQ(tree.Prepare(), Status::Ok) << folder;
        const bool real = folder == "Games/Demo";
        EXPECT_EQ(tree.StagingFolderPath().starts_with("/proc/self/fd/"), !real) << folder;
        tree.Finish();
    }
}

}  // namespace
