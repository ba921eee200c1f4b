// Archives written entry by entry as an attacker would, run into a
// destination inside a fake home beside an outside folder: whatever the
// archive says, nothing outside the destination changes, byte for byte and
// link count for link count, and what is refused is named.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "archive/UnRAR.h"
#include "archive/UnRARTarget.h"
#include "archive/UnRARTestSupport.h"
#include "platform/StringTable.h"
#include "support/Rar5Writer.h"
#include "support/RarFixtures.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using rarfixtures::ReadTree;
using rarfixtures::Tree;
using rarfixtures::WriteTree;
using unrartest::Recorder;

namespace {

rar5::Entry File(std::string name, std::string data) {
    return {.kind = rar5::Kind::File, .name = std::move(name), .data = std::move(data)};
}
rar5::Entry Link(std::string name, std::string target, rar5::Kind kind = rar5::Kind::UnixSymlink) {
    return {.kind = kind,
            .name = std::move(name),
            .target = std::move(target),
            .unixHost = kind == rar5::Kind::UnixSymlink};
}
rar5::Entry HardLink(std::string name, std::string source) {
    return {.kind = rar5::Kind::HardLink, .name = std::move(name), .target = std::move(source)};
}
rar5::Entry Copy(std::string name, std::string source) {
    return {.kind = rar5::Kind::FileCopy, .name = std::move(name), .target = std::move(source)};
}

// sandbox/home with the user's own files, sandbox/outside, and the
// destination at sandbox/home/Games/<name>.
struct Sandbox {
    testsupport::TempDir tmp;
    std::string sandbox = tmp.file("sandbox");
    std::string dest;
    TUnRAR unrar{nullptr};
    Recorder rec;

    explicit Sandbox(const std::string& destName = "Demo") : dest(tmp.file("sandbox/home/Games/" + destName)) {
        fs::create_directories(dest);
        fs::create_directories(sandbox + "/outside");
        testsupport::WriteFile(sandbox + "/home/.bashrc", "the user's shell settings\n");
        testsupport::WriteFile(sandbox + "/outside/victim.txt", "victim\n");
        rec.prefix = dest + "/";
        rec.Attach(unrar);
    }
    void Run(const std::vector<rar5::Entry>& entries) {
        const std::string archive = tmp.file("hostile.rar");
        rar5::Write(archive, entries);
        unrar.SetArchiveFile(archive);
        unrar.SetExtractDir(dest);
        unrar.Extract();
    }
};

std::string Error(const std::string& name, int number) { return "Error|" + name + "|0|" + std::to_string(number); }

struct Case {
    const char* what;
    Tree before;  // in the destination before the run
    std::vector<rar5::Entry> entries;
    std::vector<std::string> errors;  // in any order
    Tree after;                       // the destination afterwards
};

void Check(const Case& c, const std::string& destName = "Demo") {
    SCOPED_TRACE(c.what);
    Sandbox s(destName);
    WriteTree(s.dest, c.before);
    const auto outside = rarfixtures::Snapshot(s.sandbox, s.dest);
    s.Run(c.entries);
    EXPECT_EQ(rarfixtures::Snapshot(s.sandbox, s.dest), outside) << "something outside the destination changed";
    auto errors = s.rec.Only("Error");
    std::sort(errors.begin(), errors.end());
    auto expected = c.errors;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(errors, expected) << testing::PrintToString(s.rec.events);
    EXPECT_EQ(ReadTree(s.dest), c.after) << testing::PrintToString(s.rec.events);
    std::size_t failed = 0;
    for (const auto& e : s.rec.Only("End")) failed += e.ends_with("|failed");
    EXPECT_EQ(failed, errors.size()) << "each failed entry is reported once, and only those";
    // A run that waits for its owner's answer holds its record until then.
    s.unrar.KeepLastRun();
    for (const auto& p : fs::directory_iterator(s.dest))
        EXPECT_FALSE(p.path().filename().string().starts_with(".setup-staging")) << "staging left behind";
}

// The cases with a link in the destination, before or after the run, where
// the system makes links of its own (under Wine a link could only be the
// host's, which Wine follows however it is opened); the others everywhere.
void CheckAll(const std::vector<Case>& cases) {
    std::vector<std::string> notRun;
    const auto holdsLinks = [](const Tree& tree) {
        return std::any_of(tree.begin(), tree.end(), [](const auto& entry) { return entry.second.starts_with("->"); });
    };
    for (const auto& c : cases) {
        if ((holdsLinks(c.before) || holdsLinks(c.after)) && !testsupport::MakesOwnLinks())
            notRun.push_back(c.what);
        else
            Check(c);
    }
    if (!notRun.empty())
        GTEST_SKIP() << "this system makes no symbolic links of its own (Wine says yes and makes none); cases with "
                        "links in the destination need a real Windows: "
                     << testing::PrintToString(notRun);
}

const std::string kUp3 = "../../../outside";  // from the destination to sandbox/outside

// ---------------------------------------------------------------------------

TEST(UnRARHostile, LinksCannotBeChainedOutside) {
    const std::vector<Case> cases = {
        // Judged while s is missing, l's ".." would mean whatever s becomes
        // later, in this run (s made next would turn it outside) or another.
        {"a link through a folder that does not exist yet",
         {},
         {Link("a/b/c/l", "s/../../.."), Link("a/b/c/s", "../..")},
         {Error("l", errUnsafeLink)},
         {{"a/b/c/s", "->../.."}}},
        {"a file written where a link will be",
         {},
         {Link("a/b/c/l", "s/../../.."), Link("a/b/c/s", "../.."), File("a/b/c/l/.bashrc", "pwned")},
         {Error("l", errUnsafeLink)},
         {{"a/b/c/l/.bashrc", "pwned"}, {"a/b/c/s", "->../.."}}},
        // However the archive orders them, a chain that ends outside is
        // refused link by link.
        {"a chain that ends outside, its outer link first",
         {},
         {Link("a", "b"), Link("b", kUp3)},
         {Error("a", errUnsafeLink), Error("b", errUnsafeLink)},
         {}},
        {"a chain that ends outside, its inner link first",
         {},
         {Link("b", kUp3), Link("a", "b")},
         {Error("a", errUnsafeLink), Error("b", errUnsafeLink)},
         {}},
        {"a link whose '..' follows a file",
         {},
         {File("f", "f"), Link("l", "f/../..")},
         {Error("l", errUnsafeLink)},
         {{"f", "f"}}},
        // x is sound while s leads to b/c; s made again as "." would send x
        // outside.
        {"a later link replacing one an earlier link resolves through",
         {},
         {File("b/c/f", "f"), Link("a/s", "../b/c"), Link("a/x", "s/../../y"), Link("a/s", ".")},
         {Error("s", errUnsafeLink)},
         {{"b/c/f", "f"}, {"a/s", "->../b/c"}, {"a/x", "->s/../../y"}}},
        // Windows takes a '\\' in any link's target as a separator; on
        // Linux it is a character of one name, inside.
        NativePathStyle == PathStyle::Windows
            ? Case{"a Unix link whose target has '\\' between names",
                   {},
                   {Link("l", "..\\..\\..\\outside\\victim.txt")},
                   {Error("l", errUnsafeLink)},
                   {}}
            : Case{"a Unix link whose target has '\\' between names",
                   {},
                   {Link("l", "..\\..\\..\\outside\\victim.txt")},
                   {},
                   {{"l", "->..\\..\\..\\outside\\victim.txt"}}},
        {"a link to the destination's parent, then a file through it",
         {},
         {Link("up", ".."), File("up/victim.txt", "pwned")},
         {Error("up", errUnsafeLink)},
         {{"up/victim.txt", "pwned"}}},
        {"a link pointing out through a link the user keeps",
         {{"sub", "->" + kUp3}},
         {Link("l", "sub/victim.txt"), Link("m", "sub/../x")},
         {Error("l", errUnsafeLink), Error("m", errUnsafeLink)},
         {{"sub", "->" + kUp3}}},
        // The record holds 1023 characters; the library would make the link
        // from the whole target.
        {"a link target longer than the record",
         {},
         {Link(
             "l", "s/" +
                      [] {
                          std::string dots;
                          for (int i = 0; i < 600; ++i) dots += "./";
                          return dots;
                      }() +
                      kUp3)},
         {Error("l", errUnsafeLink)},
         {}},
        {"absolute and Windows targets",
         {},
         {Link("abs", "/etc/passwd"), Link("w", "\\??\\C:\\Windows", rar5::Kind::WinSymlink),
          Link("j", "\\??\\C:\\Users", rar5::Kind::Junction), Link("r", "..\\..\\x", rar5::Kind::WinSymlink)},
         {Error("abs", errUnsafeLink), Error("w", errUnsafeLink), Error("j", errUnsafeLink), Error("r", errUnsafeLink)},
         {}},
    };
    CheckAll(cases);
}

TEST(UnRARHostile, HardLinksAndCopiesComeOnlyFromFilesTheRunPlaced) {
    const std::vector<Case> cases = {
        // The library would cut the source at its last "/../" and link
        // through l; a file of the same name would then write into .bashrc.
        {"a hard link whose source climbs",
         {},
         {Link("a/b/c/l", "../../../../.."), HardLink("x", "m/n/../a/b/c/l/.bashrc"), File("x", "pwned")},
         {Error("l", errUnsafeLink), Error("x", errUnsafeLink)},
         {{"x", "pwned"}}},
        {"a hard link through a link the user keeps",
         {{"sub", "->" + kUp3}},
         {HardLink("zz", "zz/../sub/victim.txt"), HardLink("h", "sub/victim.txt"), File("zz", "pwned")},
         {Error("zz", errUnsafeLink), Error("h", errLinkSource)},
         {{"sub", "->" + kUp3}, {"zz", "pwned"}}},
        {"a copy of a file outside",
         {{"sub", "->" + kUp3}},
         {Copy("c", "sub/victim.txt"), Copy("d", "../../../outside/victim.txt")},
         {Error("c", errLinkSource), Error("d", errUnsafeLink)},
         {{"sub", "->" + kUp3}}},
        {"a hard link to a file the run did not place",
         {{"mine.txt", "the user's"}},
         {HardLink("h", "mine.txt")},
         {Error("h", errLinkSource)},
         {{"mine.txt", "the user's"}}},
        {"a hard link to a folder",
         {},
         {File("dir/f", "f"), HardLink("h", "dir"), Copy("c", "dir")},
         {Error("h", errLinkSource), Error("c", errLinkSource)},
         {{"dir/f", "f"}}},
    };
    CheckAll(cases);
}

TEST(UnRARHostile, SoundEntriesInstallAsUnrarXInstallsThem) {
#ifdef _WIN32
    GTEST_SKIP() << "compared with the Linux unrar's extraction into a Linux tree (a name with '\\', symbolic "
                    "links, inode numbers), which Windows cannot show as it is";
#else
    Sandbox s;
    const std::vector<rar5::Entry> entries = {
        File("a.txt", "A"),          Link("l", "a.txt"),         HardLink("h", "a.txt"),   Copy("c", "a.txt"),
        Link("sub/up", "../a.txt"),  File(" blank ", "b"),       File("back\\slash", "s"), Link("dirlink", "sub"),
        Link("chain", "dirlink/up"), File("deep/er/f.txt", "d"),
    };
    s.Run(entries);
    EXPECT_THAT(s.rec.Only("Error"), testing::IsEmpty()) << testing::PrintToString(s.rec.events);
    const std::string reference = s.tmp.file("reference");
    rar5::Write(s.tmp.file("sound.rar"), entries);
    rarfixtures::UnrarX(s.tmp.file("sound.rar"), reference);
    // unrar x keeps the blanks around a name; the installer takes them off.
    Tree expected = ReadTree(reference);
    if (auto blank = expected.extract(" blank "); !blank.empty()) {
        blank.key() = "blank";
        expected.insert(std::move(blank));
    }
    EXPECT_EQ(ReadTree(s.dest), expected);
    struct stat a {};
    struct stat h {};
    ASSERT_EQ(lstat((s.dest + "/a.txt").c_str(), &a), 0);
    ASSERT_EQ(lstat((s.dest + "/h").c_str(), &h), 0);
    EXPECT_EQ(a.st_ino, h.st_ino) << "a hard link shares its file";
    EXPECT_EQ(a.st_nlink, 2u);
#endif
}

TEST(UnRARHostile, NamesThatCannotLandWholeAreRefused) {
    const std::vector<Case> cases = {
        {"a name longer than the record holds",
         {},
         {File(std::string(1100, 'n'), "x"), File("ok.txt", "ok")},
         // The wide record of Windows holds 1024 characters; the narrow one 1023 and its end.
         {Error(std::string(NativePathStyle == PathStyle::Windows ? 1024 : 1023, 'n'), errNameNotHeld)},
         {{"ok.txt", "ok"}}},
        {"a name longer than the system allows",
         {},
         {File(std::string(300, 'n'), "x"), File("ok.txt", "ok")},
         {Error(std::string(300, 'n'), errNameNotHeld)},
         {{"ok.txt", "ok"}}},
        {"a file where a folder is",
         {{"d/x", "1"}},
         {File("d", "2"), File("e", "3")},
         {Error("d", errPlaceTaken)},
         {{"d/x", "1"}, {"e", "3"}}},
        {"a file where a folder is to be",
         {},
         {File("new/f", "1"), File("new/f/g", "2"), File("ok.txt", "3")},
         {Error("g", errPlaceTaken)},
         {{"new/f", "1"}, {"ok.txt", "3"}}},
        // Told by the link's own failure, not by an earlier one.
        {"a link name longer than the system allows",
         {{"d/x", "1"}},
         {File("d", "2"), Link(std::string(256, 'l'), "d/x")},
         {Error("d", errPlaceTaken), Error(std::string(256, 'l'), errNameNotHeld)},
         {{"d/x", "1"}}},
    };
    CheckAll(cases);
    // A failed create must not be retried under a rewritten destination. On
    // Windows a ':' names a stream, so no destination holds one.
    if (NativePathStyle == PathStyle::Windows) return;
    Check({"a colon in the destination's name",
           {{"d/x", "1"}},
           {File("d", "2")},
           {Error("d", errPlaceTaken)},
           {{"d/x", "1"}}},
          "Games: Demo");
}

}  // namespace

namespace {

// What runs keep below the destination is theirs: an archive's entry there
// would pass for files an earlier run kept aside, which a later run puts
// back over the user's.
TEST(UnRARHostile, TheFoldersOfRunsAreNoArchivesToWrite) {
    CheckAll({
        {"entries in the folders of runs",
         {{"save.dat", "the user's"}},
         {File(".setup-kept-20260101-000000/files/save.dat", "planted"), File(".SETUP-Kept-x/files/a", "planted"),
          File(".setup-staging-0123/s1", "planted"), File(".setup-kept-", "planted"),
          {.kind = rar5::Kind::Folder, .name = ".setup-kept-20260101-000001/files/empty"},
          File(".setup-keptx/ok.txt", "ok")},
         {Error("save.dat", errUnsafeName), Error("a", errUnsafeName), Error("s1", errUnsafeName),
          Error(".setup-kept-", errUnsafeName)},
         {{"save.dat", "the user's"}, {".setup-keptx/ok.txt", "ok"}}},
    });
    Sandbox s;
    s.Run({File(".setup-kept-20260101-000000/files/save.dat", "planted")});
    EXPECT_EQ(TUnRAR::LeftOvers(s.dest).kept, 0u) << "a later run would offer to put it back";
}

// With the installer's own file pattern every entry is installed or
// reported: a name ending in a dot too, which "*.*" set on purpose leaves
// out under the old matching rules. The blanks around a name go first.
TEST(UnRARHostile, EveryEntryIsInstalledOrToldUnderTheDefaultFilePattern) {
    const std::vector<rar5::Entry> entries = {File("ok.txt", "ok"), File("dot.", "dot"), File("blank ", "blank")};
    {
        Sandbox s;
        s.Run(entries);
        const auto errors = s.rec.Only("Error");
        if (NativePathStyle == PathStyle::Windows) {
            // Windows cannot hold a name ending in a dot: it is told.
            EXPECT_EQ(ReadTree(s.dest), (Tree{{"ok.txt", "ok"}, {"blank", "blank"}}));
            EXPECT_EQ(errors, (std::vector<std::string>{Error("dot.", errNameNotHeld)}))
                << testing::PrintToString(s.rec.events);
        } else {
            EXPECT_EQ(ReadTree(s.dest), (Tree{{"ok.txt", "ok"}, {"dot.", "dot"}, {"blank", "blank"}}));
            EXPECT_THAT(errors, testing::IsEmpty()) << testing::PrintToString(s.rec.events);
        }
        const auto totals = s.unrar.Survey();
        ASSERT_TRUE(totals.has_value());
        EXPECT_EQ(totals->Files, 3u) << "the survey counts what the run takes";
    }
    Sandbox s;
    s.unrar.SetFileSpec("*.*");
    s.Run(entries);
    EXPECT_EQ(ReadTree(s.dest).count("ok.txt"), 1u);
    EXPECT_EQ(ReadTree(s.dest).count("dot."), 0u) << "a pattern set on purpose keeps its rules";
}

// A name Windows cannot hold is refused there, told by its whole stored
// name as a name the system cannot hold, never as one that leaves or as a
// folder that cannot be written, nor installed under another name (the
// library hands ':' and a Unix name's '\\' over as '_'); Linux installs
// every one as named.
TEST(UnRARHostile, NamesWindowsCannotHoldAreToldAsSuch) {
    const bool windows = NativePathStyle == PathStyle::Windows;
    const auto refused = [&](const std::string& name, bool asStored = false) {
        std::string shown = name;
        if (windows && !asStored) std::replace(shown.begin(), shown.end(), '/', '\\');
        return Error(shown, errNameNotHeld);
    };
    Case c{"names Windows cannot hold",
           {},
           {File("Trail.", "1"), File("blank ", "2"), File("dir./in.txt", "3"), File("aux.txt", "4"),
            File("con", "5"), File("sub/NUL.log", "6"), File("a:b.txt", "7"), File("back\\slash.txt", "8"),
            File("d:e/f.txt", "9"), File("a_b.txt", "10"), File("\t both ends \x01", "11")},
           {},
           {}};
    // The blanks around a name go before anything else: "blank" is installed.
    if (windows) {
        c.errors = {refused("Trail."),  refused("dir./in.txt"),  refused("aux.txt"),
                    refused("con"),     refused("sub/NUL.log"),  refused("a:b.txt"),
                    refused("back\\slash.txt"), refused("d:e/f.txt", true)};
        c.after = {{"blank", "2"}, {"a_b.txt", "10"}, {"both ends", "11"}};
    } else {
        c.after = {{"Trail.", "1"}, {"blank", "2"},   {"dir./in.txt", "3"}, {"aux.txt", "4"},
                   {"con", "5"},    {"sub/NUL.log", "6"}, {"a:b.txt", "7"},    {"back\\slash.txt", "8"},
                   {"d:e/f.txt", "9"}, {"a_b.txt", "10"}, {"both ends", "11"}};
    }
    Check(c);
    EXPECT_THAT(StringTable::LoadStr(errNameNotHeld),
                testing::HasSubstr(windows ? "cannot exist on Windows" : "too long"));
}

// A file another program holds open cannot be replaced: that file is told
// as in use, the run goes on, and the file keeps its bytes.
TEST(UnRARHostile, AFileInUseIsToldAsInUse) {
    Sandbox s;
    testsupport::WriteFile(s.dest + "/a.txt", "held");
    {
        const testsupport::FileHeldOpen held(s.dest + "/a.txt");
        if (!held.Held()) GTEST_SKIP() << "only Windows keeps a file from being replaced while a program holds it";
        s.Run({File("a.txt", "new"), File("b.txt", "b")});
    }
    EXPECT_EQ(s.rec.Only("Error"), (std::vector<std::string>{Error("a.txt", errInUse)}))
        << testing::PrintToString(s.rec.events);
    // As the window and the command line settle a run with errors.
    s.unrar.KeepLastRun();
    EXPECT_EQ(ReadTree(s.dest), (Tree{{"a.txt", "held"}, {"b.txt", "b"}}));
    EXPECT_THAT(StringTable::LoadStr(errInUse), testing::HasSubstr("another program has it open"));
}

// Where this user may make no links (Windows without the privilege or
// Developer Mode; Wine, which makes none), a link to a file the run placed
// stands as a hard link to it; any other is told as a link this system may
// not make, with what allows them, never as a folder that cannot be written.
TEST(UnRARHostile, LinksTheUserMayNotMakeAreToldAsSuch) {
    const bool own = testsupport::MakesOwnLinks();
    const Case cases[] = {
        {"a link to a file the run placed",
         {},
         {File("a.txt", "a"), Link("l", "a.txt")},
         {},
         {{"a.txt", "a"}, {"l", own ? "->a.txt" : "a"}}},
        {"a link to a file of the user's",
         {{"mine.txt", "the user's"}},
         {Link("l", "mine.txt")},
         own ? std::vector<std::string>{} : std::vector<std::string>{Error("l", errLinksNotAllowed)},
         own ? Tree{{"mine.txt", "the user's"}, {"l", "->mine.txt"}} : Tree{{"mine.txt", "the user's"}}},
        {"a link leading nowhere",
         {},
         {Link("l", "missing")},
         own ? std::vector<std::string>{} : std::vector<std::string>{Error("l", errLinksNotAllowed)},
         own ? Tree{{"l", "->missing"}} : Tree{}},
    };
    for (const Case& c : cases) Check(c);
    if (NativePathStyle == PathStyle::Windows) {
        EXPECT_THAT(StringTable::LoadStr(errLinksNotAllowed), testing::HasSubstr("Developer Mode"));
    }
}

// Before a run the window learns what it would replace: the files and links
// in the destination at the names of the archive's files, nothing else.
TEST(UnRARHostile, WhatARunWouldReplaceIsKnownBeforeIt) {
    Sandbox s;
    WriteTree(s.dest, {{"a.txt", "mine"}, {"sub/b.txt", "mine"}, {"folder/x", "mine"}, {"other.txt", "mine"}});
    rar5::Write(s.tmp.file("r.rar"), {File("a.txt", "new"), File("sub/b.txt", "new"), File("c.txt", "new"),
                                      File("folder", "a file where a folder is"), File("../up.txt", "climbs")});
    s.unrar.SetArchiveFile(s.tmp.file("r.rar"));
    s.unrar.SetExtractDir(s.dest);
    const auto replaced = s.unrar.WouldReplace(1);
    ASSERT_TRUE(replaced.has_value());
    EXPECT_EQ(replaced->Count, 2u);
    EXPECT_EQ(replaced->First, (std::vector<std::string>{"a.txt"}));
    s.unrar.SetExtractDir(s.tmp.file("fresh"));
    EXPECT_EQ(s.unrar.WouldReplace()->Count, 0u);
    EXPECT_FALSE(fs::exists(s.tmp.file("fresh"))) << "looking makes nothing";
}

// A destination that cannot be made at all (below a file; on Windows also a
// name the system refuses) is told once, not once for every entry.
TEST(UnRARHostile, ADestinationThatCannotBeMadeIsToldOnce) {
    Sandbox s;
    testsupport::WriteFile(s.dest + "/file", "a file, no folder");
    rar5::Write(s.tmp.file("r.rar"), {File("a", "a"), File("b/c", "c"), File("d", "d")});
    s.unrar.SetArchiveFile(s.tmp.file("r.rar"));
    s.unrar.SetExtractDir(s.dest + "/file/below");
    s.unrar.Extract();
    EXPECT_EQ(s.rec.Only("Error"), (std::vector<std::string>{Error("below", errDestinationUnwritable)}))
        << testing::PrintToString(s.rec.events);
    // A tab in sInstallDir: a name Windows refuses, a name like any other on Linux.
    if (NativePathStyle != PathStyle::Windows) return;
    s.rec.events.clear();
    s.unrar.SetExtractDir(s.dest + "/tab\there");
    s.unrar.Extract();
    EXPECT_EQ(s.rec.Only("Error"), (std::vector<std::string>{Error("tab\there", errDestinationUnwritable)}))
        << testing::PrintToString(s.rec.events);
}

// The library delivers what the data holds; a header that claims another
// size is damaged, and nothing of it is installed.
TEST(UnRARHostile, AnEntryMustHoldWhatItsHeaderClaims) {
    CheckAll({
        {"sizes that lie",
         {},
         {{.name = "more", .data = "0123456789", .unpackedSize = 1000000},
          {.name = "less", .data = "0123456789", .unpackedSize = 4},
          {.name = "terabyte", .data = "x", .unpackedSize = std::uint64_t{1} << 40},
          {.name = "unknown", .data = "size not known", .unknownSize = true},
          File("true", "as claimed")},
         {Error("more", errBadData), Error("less", errBadData), Error("terabyte", errBadData)},
         {{"unknown", "size not known"}, {"true", "as claimed"}}},
    });
}

#ifndef _WIN32
// A release may carry any mode; an installation, root's above all, never
// makes a set-user-ID, set-group-ID or sticky file of it.
TEST(UnRARHostile, ModesComeWithoutSetIdOrStickyBits) {
    Sandbox s;
    const struct {
        const char* name;
        std::uint64_t attributes;
        mode_t expected;
    } files[] = {
        {"setuid", 0104755, 0755}, {"setgid", 0102711, 0711}, {"sticky", 0101777, 0777},
        {"plain", 0100640, 0640},  {"all", 0107777, 0777},
    };
    std::vector<rar5::Entry> entries;
    for (const auto& f : files) entries.push_back({.name = f.name, .data = f.name, .attributes = f.attributes});
    s.Run(entries);
    EXPECT_THAT(s.rec.Only("Error"), testing::IsEmpty()) << testing::PrintToString(s.rec.events);
    for (const auto& f : files) {
        struct stat st {};
        ASSERT_EQ(lstat((s.dest + "/" + f.name).c_str(), &st), 0) << f.name;
        EXPECT_EQ(st.st_mode & 07777, f.expected) << f.name;
    }
}
#endif

#ifndef _WIN32
// Another process swaps every folder it can reach below the destination,
// ours included, for a link to a folder outside while a run of thousands of
// files goes on: as another account where the test runs as root (a shared
// games folder), as the same user otherwise. It stops by itself.
class Racer {
public:
    Racer(const std::string& dest, const std::string& target, const std::string& stop, const std::string& readyFile) {
        if (pipe(report_) != 0) return;
        pid_ = fork();
        if (pid_ > 0) {
            close(report_[1]);
            // Swapping before the run starts.
            for (int i = 0; i < 5000 && access(readyFile.c_str(), F_OK) != 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return;
        }
        if (pid_ < 0) return;
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        const int ready = open(readyFile.c_str(), O_WRONLY | O_CREAT, 0666);
        if (ready >= 0) close(ready);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        unsigned long swapped = 0;
        while (std::chrono::steady_clock::now() < deadline && access(stop.c_str(), F_OK) != 0) {
            std::error_code ec;
            std::vector<fs::path> folders;
            for (auto it = fs::recursive_directory_iterator(dest, ec); !ec && it != fs::recursive_directory_iterator();
                 it.increment(ec)) {
                if (it.depth() > 3) it.disable_recursion_pending();
                if (it->is_directory(ec) && !it->is_symlink(ec) &&
                    it->path().filename().string().find(".moved") == std::string::npos)
                    folders.push_back(it->path());
            }
            for (const fs::path& folder : folders) {
                const std::string aside = folder.string() + ".moved" + std::to_string(++swapped);
                if (rename(folder.c_str(), aside.c_str()) == 0 && symlink(target.c_str(), folder.c_str()) == 0)
                    ++swapped;
            }
        }
        [[maybe_unused]] const auto told = write(report_[1], &swapped, sizeof swapped);
        _exit(0);
    }
    ~Racer() { Swapped(); }
    bool Started() const { return pid_ > 0; }
    // Waits for the racer to stop; how many folders it swapped.
    unsigned long Swapped() {
        if (pid_ > 0) {
            if (read(report_[0], &swapped_, sizeof swapped_) != sizeof swapped_) swapped_ = 0;
            close(report_[0]);
            waitpid(std::exchange(pid_, -1), nullptr, 0);
        }
        return swapped_;
    }

private:
    pid_t pid_ = -1;
    int report_[2] = {-1, -1};
    unsigned long swapped_ = 0;
};

TEST(UnRARHostile, AProcessSwappingFoldersForLinksGetsNothingWrittenOutside) {
    Sandbox s;
    const bool root = geteuid() == 0;
    if (root) {
        // Every folder down to the destination may be passed, and the
        // destination written, by the other account.
        for (fs::path p = s.dest; p != fs::path(s.tmp.path()).parent_path(); p = p.parent_path())
            fs::permissions(p, p == fs::path(s.dest) ? fs::perms::all : fs::perms(0755));
    }
    // Stands for a folder only the installing user may write (/etc/cron.d).
    const std::string target = s.sandbox + "/outside/cron.d";
    fs::create_directories(target);
    const auto outside = rarfixtures::Snapshot(s.sandbox, s.dest);
    std::vector<rar5::Entry> entries;
    for (int folder = 0; folder < 40; ++folder)
        for (int file = 0; file < 75; ++file)
            entries.push_back(File("f" + std::to_string(folder) + "/sub/x" + std::to_string(file) + ".txt",
                                   "* * * * * root echo pwned\n"));
    const std::string archive = s.tmp.file("many.rar");
    rar5::Write(archive, entries);
    const std::string stop = s.tmp.file("stop");
    unsigned long swapped = 0;
    {
        Racer racer(s.dest, target, stop, s.tmp.file("ready"));
        ASSERT_TRUE(racer.Started());
        s.unrar.SetArchiveFile(archive);
        s.unrar.SetExtractDir(s.dest);
        s.unrar.Extract();
        testsupport::WriteFile(stop, "");
        swapped = racer.Swapped();
    }
    EXPECT_EQ(rarfixtures::Snapshot(s.sandbox, s.dest), outside) << "something outside the destination changed";
    // Whatever was not refused lies below the destination.
    std::size_t installed = 0;
    for (auto it = fs::recursive_directory_iterator(s.dest); it != fs::recursive_directory_iterator(); ++it)
        installed += it->is_regular_file() && !it->is_symlink();
    EXPECT_GT(swapped, 0u) << "the racer never got to swap a folder: the run proved nothing";
    std::cout << installed << " of " << entries.size() << " files installed, " << s.rec.Only("Error").size()
              << " refused, " << swapped << " folders swapped" << std::endl;
}
#endif

// A game and its update into the same folder: each judged on its own, the
// second may not complete a chain the first began.
TEST(UnRARHostile, TwoReleasesCannotChainALinkOutside) {
    Sandbox s;
    const auto outside = rarfixtures::Snapshot(s.sandbox, s.dest);
    s.Run({Link("a/b/c/l", "s/../../.."), File("a/b/c/game.txt", "game")});
    s.unrar.KeepLastRun();
    s.Run({Link("a/b/c/s", "../.."), File("a/update.txt", "update")});
    s.unrar.KeepLastRun();
    EXPECT_EQ(rarfixtures::Snapshot(s.sandbox, s.dest), outside);
    // No link the two left behind leads out of the destination.
    for (auto it = fs::recursive_directory_iterator(s.dest); it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_symlink()) continue;
        std::error_code ec;
        const fs::path real = fs::weakly_canonical(it->path(), ec);
        const std::string relative = real.lexically_relative(fs::canonical(s.dest)).string();
        EXPECT_FALSE(relative.starts_with("..")) << it->path() << " leads to " << real;
    }
    // Where the system makes no links of its own (Wine), s fails too.
    EXPECT_THAT(s.rec.Only("Error"), testing::Contains(Error("l", errUnsafeLink)));
    if (testsupport::MakesOwnLinks()) {
        EXPECT_EQ(s.rec.Only("Error"), (std::vector<std::string>{Error("l", errUnsafeLink)}));
    }
}

// The judge takes names as the file system compares them: where names
// differ only in letter case, a link at "S" stands where l resolves through
// the folder "s", and would send l outside; one of the two must go. A link
// that is then not made lets the other stand again.
TEST(UnRARHostile, TheLinkJudgeComparesNamesAsTheFileSystemDoes) {
    const struct {
        bool foldCase;
        const char* second;
        bool firstAllowed;
        bool secondAllowed;
    } cases[] = {
        {true, "a/S", false, true}, {true, "a/s", false, true}, {true, "A/s", false, true},
        // The tree itself compares names as its system does: in one case on
        // Windows, whatever the judge is told.
        {false, "a/S", NativePathStyle != PathStyle::Windows, true}, {false, "a/s", false, true},
        {true, "a/t", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.second) + (c.foldCase ? ", case ignored" : ", case kept"));
        testsupport::TempDir tmp;
        const std::string root = tmp.file("dest");
        fs::create_directories(root + "/a/s/deeper");
        FileSystem::ConfinedTree tree(root);
        ASSERT_EQ(tree.Prepare(), FileSystem::ConfinedTree::Status::Ok);
        unrar_target::LinkJudge judge(tree, fs::canonical(root).string(), c.foldCase);
        std::vector<std::string> second;
        for (const auto& part : fs::path(c.second)) second.push_back(part.string());
        const std::size_t first = judge.Add({"a", "l"}, "s/deeper/..");
        const std::size_t other = judge.Add(second, "..");
        judge.Judge();
        EXPECT_EQ(judge.Allowed(first), c.firstAllowed);
        EXPECT_EQ(judge.Allowed(other), c.secondAllowed);
        // The folder in the second link's place keeps it from being made.
        judge.NotMade(other);
        EXPECT_TRUE(judge.Allowed(first)) << "l resolves through the folder again";
        tree.Finish();
    }
}

TEST(UnRARHostile, SizesThatOverflowCannotTurnTheSpaceCheckOff) {
    Sandbox s;
    const std::uint64_t half = std::uint64_t{1} << 63;
    rar5::Write(s.tmp.file("sizes.rar"), {{.name = "a", .data = "a", .unpackedSize = half},
                                          {.name = "b", .data = "b", .unpackedSize = half},
                                          {.name = "c", .data = "c", .unpackedSize = 5}});
    s.unrar.SetArchiveFile(s.tmp.file("sizes.rar"));
    const auto totals = s.unrar.Survey();
    ASSERT_TRUE(totals.has_value());
    EXPECT_EQ(totals->Bytes, std::numeric_limits<std::uint64_t>::max()) << "the total wrapped round";
    EXPECT_EQ(totals->Files, 3u);
}

#ifndef _WIN32
// Opens the pipe for writing whenever a reader waits on it, so that a test
// that would hang ends, and tells whether one ever did.
class PipeWatch {
public:
    explicit PipeWatch(std::string path) : path_(std::move(path)), thread_([this] { Watch(); }) {}
    ~PipeWatch() {
        stop_ = true;
        thread_.join();
    }
    bool Opened() const { return opened_; }

private:
    void Watch() {
        while (!stop_) {
            const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                opened_ = true;
                close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::string path_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> opened_{false};
    std::thread thread_;
};
#endif

TEST(UnRARHostile, VolumesThatAreNoFilesAreNeverOpened) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows keeps pipes and devices apart from folders (\\\\.\\pipe\\, CON), so no volume "
                    "beside an archive can be one; device names as archives are the platform suite's File cases";
#else
    struct Case {
        const char* what;
        const char* replaced;  // the volume made into a pipe or a device link
        bool pipe;
        int error;
    };
    const std::vector<Case> cases = {
        {"a pipe as the second volume", "set.part2.rar", true, errOpen},
        {"a device behind a link as the third volume", "set.part3.rar", false, errOpen},
        // Recognition reads plain files only.
        {"a pipe as the archive itself", "set.part1.rar", true, errBadArchive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox s;
        const std::string work = s.tmp.file("work");
        rarfixtures::MakeArchive(work, "set.rar", {{"big.bin", rarfixtures::Incompressible(300000, 3)}}, "-m0 -v100k");
        const std::string volume = work + "/" + c.replaced;
        ASSERT_TRUE(fs::exists(volume));
        fs::remove(volume);
        if (c.pipe)
            ASSERT_EQ(mkfifo(volume.c_str(), 0600), 0);
        else
            fs::create_symlink("/dev/zero", volume);
        std::optional<PipeWatch> watch;
        if (c.pipe) watch.emplace(volume);
        s.unrar.SetArchiveFile(work + "/set.part1.rar");
        s.unrar.SetExtractDir(s.dest);
        EXPECT_FALSE(s.unrar.Survey().has_value());
        s.unrar.Extract();
        if (watch) {
            EXPECT_FALSE(watch->Opened()) << "the library waited on the pipe";
        }
        EXPECT_THAT(s.rec.Only("Error"), testing::Contains(Error(c.replaced, c.error)))
            << testing::PrintToString(s.rec.events);
        EXPECT_TRUE(ReadTree(s.dest).empty());
    }
#endif
}

}  // namespace
