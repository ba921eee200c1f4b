// Symbolic links as packagers' archives hold them: in whatever order rar
// took them from a folder listing, in chains, through folder links, in
// loops. Each must install as `unrar x` makes it, each link told with its
// OnBegin and OnEnd side by side; where the system makes no symbolic links
// of its own, a link to a file stands as a hard link to it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/UnRAR.h"
#include "archive/UnRARTestSupport.h"
#include "support/Rar5Writer.h"
#include "support/RarFixtures.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using rarfixtures::ReadTree;
using unrartest::Recorder;

namespace {

rar5::Entry File(std::string name, std::string data, std::optional<std::uint32_t> mtime = std::nullopt) {
    return {.kind = rar5::Kind::File, .name = std::move(name), .data = std::move(data), .mtime = mtime};
}
rar5::Entry Folder(std::string name) { return {.kind = rar5::Kind::Folder, .name = std::move(name)}; }
rar5::Entry Link(std::string name, std::string target, std::optional<std::uint32_t> mtime = std::nullopt) {
    return {.kind = rar5::Kind::UnixSymlink, .name = std::move(name), .target = std::move(target), .mtime = mtime};
}

// A library's chain of names as a packager's folder holds it.
const rarfixtures::Tree kLibraryChain = {
    {"lib/libfoo.so.1.2", "ELF"}, {"lib/libfoo.so.1", "->libfoo.so.1.2"}, {"lib/libfoo.so", "->libfoo.so.1"}};

struct LinkRun {
    testsupport::TempDir tmp;
    std::string dest = tmp.file("dest");
    std::string archive = tmp.file("links.rar");
    std::string reference = tmp.file("reference");
    TUnRAR unrar{nullptr};
    Recorder rec;

    explicit LinkRun(const std::vector<rar5::Entry>& entries)
        : LinkRun([&entries](const LinkRun& run) { rar5::Write(run.archive, entries); }) {}
    // The archive as make writes it.
    explicit LinkRun(const std::function<void(const LinkRun&)>& make) {
        fs::create_directories(dest);
        make(*this);
        rec.prefix = dest + "/";
        rec.Attach(unrar);
        unrar.SetArchiveFile(archive);
        unrar.SetExtractDir(dest);
        unrar.Extract();
    }
    // What unrar x makes of the same archive.
    rarfixtures::Tree Reference() {
        rarfixtures::UnrarX(archive, reference);
        return ReadTree(reference);
    }
};

// Every OnBegin is followed by its own OnEnd before anything else begins.
void ExpectBeginAndEndTogether(const std::vector<std::string>& events) {
    std::string open;
    for (const std::string& e : events) {
        if (e.starts_with("Begin|")) {
            EXPECT_EQ(open, "") << "began before " << open << " ended: " << testing::PrintToString(events);
            open = e.substr(6, e.rfind('|') - 6);
        } else if (e.starts_with("End|")) {
            EXPECT_EQ(e.substr(4, e.rfind('|') - 4), open) << testing::PrintToString(events);
            open.clear();
        }
    }
}

struct Case {
    const char* what;
    std::vector<rar5::Entry> entries;
    // Where no symbolic link can be made: the tree with hard links and
    // copies standing in; none when nothing can stand in (a loop).
    std::optional<rarfixtures::Tree> standIn{};
    // Links that lead inside and that `unrar x` leaves out all the same: its
    // own check reads a target's ".." by the text alone.
    rarfixtures::Tree beyondUnrarX{};
};

const std::vector<Case> kOrders = {
    {"a library's chain, links before the file, as rar lists them",
     {Link("lib/libfoo.so", "libfoo.so.1"), Link("lib/libfoo.so.1", "libfoo.so.1.2"), File("lib/libfoo.so.1.2", "ELF")},
     rarfixtures::Tree{{"lib/libfoo.so", "ELF"}, {"lib/libfoo.so.1", "ELF"}, {"lib/libfoo.so.1.2", "ELF"}}},
    {"the same chain, file first",
     {File("lib/libfoo.so.1.2", "ELF"), Link("lib/libfoo.so.1", "libfoo.so.1.2"), Link("lib/libfoo.so", "libfoo.so.1")},
     rarfixtures::Tree{{"lib/libfoo.so", "ELF"}, {"lib/libfoo.so.1", "ELF"}, {"lib/libfoo.so.1.2", "ELF"}}},
    {"an alias before the link it names",
     {Link("alias", "data2"), Link("data2", "real"), File("real", "r")},
     rarfixtures::Tree{{"alias", "r"}, {"data2", "r"}, {"real", "r"}}},
    // The folder link stands as a folder of hard links.
    {"a link through a folder link made after it",
     {Link("bin/run", "../current/run.sh"), Link("current", "v1"), File("v1/run.sh", "#!/bin/sh\n")},
     rarfixtures::Tree{{"bin/run", "#!/bin/sh\n"}, {"current/run.sh", "#!/bin/sh\n"}, {"v1/run.sh", "#!/bin/sh\n"}}},
    {"a '..' through a folder link made after it",
     {Link("x", "s/../f"), Link("s", "d"), File("d/g", "g"), File("f", "f")},
     rarfixtures::Tree{{"x", "f"}, {"s/g", "g"}, {"d/g", "g"}, {"f", "f"}},
     {{"x", "->s/../f"}}},
    {"two links naming each other", {Link("loop1", "loop2"), Link("loop2", "loop1")}},
    {"a link to itself beside a link to its folder",
     {Folder("emptydir"), Link("link", "emptydir"), Link("emptydir/link", "link")}},
};

}  // namespace

TEST(UnRARLinks, EveryOrderInstallsAsUnrarXMakesIt) {
    const bool own = testsupport::MakesOwnLinks();
    std::vector<std::string> notRun;
    for (const Case& c : kOrders) {
        SCOPED_TRACE(c.what);
        if (!own && !c.standIn) {
            notRun.push_back(c.what);
            continue;
        }
        LinkRun run(c.entries);
        EXPECT_THAT(run.rec.Only("Error"), testing::IsEmpty()) << testing::PrintToString(run.rec.events);
        rarfixtures::Tree expected = own ? run.Reference() : *c.standIn;
        if (own) expected.insert(c.beyondUnrarX.begin(), c.beyondUnrarX.end());
        EXPECT_EQ(ReadTree(run.dest), expected);
        ExpectBeginAndEndTogether(run.rec.events);
        const auto links = std::count_if(c.entries.begin(), c.entries.end(),
                                         [](const rar5::Entry& e) { return e.kind == rar5::Kind::UnixSymlink; });
        EXPECT_EQ(run.unrar.LinksStoodIn(), own ? 0u : static_cast<std::uint64_t>(links));
    }
    if (!notRun.empty())
        GTEST_SKIP() << "links that lead nowhere need symbolic links, which this system (Wine) makes none of: "
                     << testing::PrintToString(notRun);
}

// Links stand where every other entry already is, each after the links it
// resolves through, so that a hard link standing in has its file.
TEST(UnRARLinks, ALinkIsMadeAfterTheLinksItResolvesThrough) {
    LinkRun run({Link("a", "b"), Link("b", "c"), Link("c", "file"), File("file", "data")});
    std::vector<std::string> begun;
    for (const std::string& e : run.rec.Only("Begin")) begun.push_back(e.substr(6, e.rfind('|') - 6));
    EXPECT_EQ(begun, (std::vector<std::string>{"file", "c", "b", "a"}));
    EXPECT_EQ(ReadTree(run.dest), run.Reference());
}

TEST(UnRARLinks, LinksKeepTheirStoredTimes) {
#ifdef _WIN32
    GTEST_SKIP() << "this system (Wine) makes no symbolic links of its own to read a time from";
#else
    const std::uint32_t stored = 1234567890;
    LinkRun run({File("f", "f", stored + 100), Link("l", "f", stored)});
    ASSERT_THAT(run.rec.Only("Error"), testing::IsEmpty());
    struct stat st {};
    ASSERT_EQ(lstat((run.dest + "/l").c_str(), &st), 0);
    ASSERT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(st.st_mtim.tv_sec, stored);
#endif
}

// A release made by the real rar from a folder with links in it (-ol keeps
// them as links), in whatever order rar read them.
TEST(UnRARLinks, AReleasePackedWithLinksInstallsAsUnrarXMakesIt) {
    if (!testsupport::MakesOwnLinks()) GTEST_SKIP() << "the release is made with the host's links, which Wine follows";
    LinkRun run([](const LinkRun& r) {
        const std::string source = r.tmp.file("source");
        rarfixtures::Tree tree = kLibraryChain;
        tree.insert({{"v1/run.sh", "#!/bin/sh\n"},
                     {"current", "->v1"},
                     {"bin/run", "->../current/run.sh"},
                     {"Снег/雪/Χιόνι.txt", "snow"},
                     {"Снег/alias", "->雪/Χιόνι.txt"}});
        rarfixtures::WriteTree(source, tree);
        fs::create_directories(source + "/empty/nested");
        rarfixtures::RarAdd(source, r.archive, "-r -ol", {"*"});
    });
    EXPECT_THAT(run.rec.Only("Error"), testing::IsEmpty()) << testing::PrintToString(run.rec.events);
    EXPECT_EQ(ReadTree(run.dest), run.Reference());
    EXPECT_EQ(rarfixtures::ListAll(run.dest), rarfixtures::ListAll(run.reference));
}

// RAR 4 keeps a link's target as the entry's data, read before the link is
// made with the others.
TEST(UnRARLinks, OldArchivesInstallTheirLinksAsUnrarXMakesThem) {
    if (!testsupport::MakesOwnLinks()) GTEST_SKIP() << "the release is made with the host's links, which Wine follows";
    LinkRun run([](const LinkRun& r) {
        const std::string source = r.tmp.file("source");
        rarfixtures::Tree tree = kLibraryChain;
        tree.insert({{"link", "->emptydir"}, {"emptydir/link", "->link"}});
        rarfixtures::WriteTree(source, tree);
        testsupport::WriteFile(r.archive, rarfixtures::kEmptyRar4);
        // In this order, each link before what it names.
        rarfixtures::RarAdd(source, r.archive, "-ol",
                            {"lib/libfoo.so", "lib/libfoo.so.1", "lib/libfoo.so.1.2", "link", "emptydir/link"});
    });
    EXPECT_THAT(run.rec.Only("Error"), testing::IsEmpty()) << testing::PrintToString(run.rec.events);
    EXPECT_EQ(ReadTree(run.dest), run.Reference());
    ExpectBeginAndEndTogether(run.rec.events);
}
