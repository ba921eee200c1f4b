// Archives written entry by entry as an attacker would, run into a
// destination inside a fake home beside an outside folder: whatever the
// archive says, nothing outside the destination changes, byte for byte and
// link count for link count, and what is refused is named.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "archive/UnRAR.h"
#include "archive/UnRARTestSupport.h"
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
    for (const auto& p : fs::directory_iterator(s.dest))
        EXPECT_FALSE(p.path().filename().string().starts_with(".setup-staging")) << "staging left behind";
}

const std::string kUp3 = "../../../outside";  // from the destination to sandbox/outside

// ---------------------------------------------------------------------------

TEST(UnRARHostile, LinksCannotBeChainedOutside) {
    const std::vector<Case> cases = {
        // Judged while s is missing, l would look inside; s made next would
        // turn it outside. s may not be made where l's judgement looked.
        {"a link through a folder that does not exist yet",
         {},
         {Link("a/b/c/l", "s/../../.."), Link("a/b/c/s", "../..")},
         {Error("s", errUnsafeLink)},
         {{"a/b/c/l", "->s/../../.."}}},
        {"a file written where a link will be",
         {},
         {Link("a/b/c/l", "s/../../.."), Link("a/b/c/s", "../.."), File("a/b/c/l/.bashrc", "pwned")},
         {Error("l", errCreate), Error("s", errUnsafeLink)},
         {{"a/b/c/l/.bashrc", "pwned"}}},
        // x is sound while s leads to b/c; s made again as "." would send x
        // outside.
        {"a later link replacing one an earlier link resolves through",
         {},
         {File("b/c/f", "f"), Link("a/s", "../b/c"), Link("a/x", "s/../../y"), Link("a/s", ".")},
         {Error("s", errUnsafeLink)},
         {{"b/c/f", "f"}, {"a/s", "->../b/c"}, {"a/x", "->s/../../y"}}},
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
    for (const auto& c : cases) Check(c);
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
    for (const auto& c : cases) Check(c);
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
    EXPECT_EQ(ReadTree(s.dest), ReadTree(reference));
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
         {Error(std::string(1023, 'n'), errNameTooLong)},
         {{"ok.txt", "ok"}}},
        {"a name longer than the system allows",
         {},
         {File(std::string(300, 'n'), "x"), File("ok.txt", "ok")},
         {Error(std::string(300, 'n'), errNameTooLong)},
         {{"ok.txt", "ok"}}},
        {"a file where a folder is",
         {{"d/x", "1"}},
         {File("d", "2"), File("e", "3")},
         {Error("d", errCreate)},
         {{"d/x", "1"}, {"e", "3"}}},
    };
    for (const auto& c : cases) Check(c);
    // A failed create must not be retried under a rewritten destination.
    Check({"a colon in the destination's name",
           {{"d/x", "1"}},
           {File("d", "2")},
           {Error("d", errCreate)},
           {{"d/x", "1"}}},
          "Games: Demo");
}

}  // namespace

namespace {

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
