// A cancelled or failed installation can be undone: the destination is then
// what it was before, byte for byte, mode for mode, time for time; kept, it
// holds what was installed and nothing kept aside remains. A run that never
// ends leaves what it replaced recognisable, and a later run puts it back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "archive/UnRAR.h"
#include "archive/UnRARTestSupport.h"
#include "support/RarFixtures.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace rarfixtures;
using testing::IsEmpty;

namespace {

// The files a run has put aside, by their paths in the destination.
std::vector<std::string> KeptAside(const std::string& dest) {
    std::vector<std::string> kept;
    for (const auto& e : fs::directory_iterator(dest))
        if (e.path().filename().string().starts_with(".setup-kept-"))
            for (const auto& path : ListAll(e.path().string() + "/files"))
                if (!path.ends_with("/")) kept.push_back(path);
    return kept;
}

std::vector<std::string> KeptFolders(const std::string& dest) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dest))
        if (e.path().filename().string().starts_with(".setup-")) found.push_back(e.path().filename().string());
    return found;
}

// An archive of n small files, some of whose names are already in the
// destination with other contents, beside a link of the user's.
struct Release {
    testsupport::TempDir tmp;
    std::string work = tmp.file("work");
    std::string dest = tmp.file("dest");
    Tree before;  // what the destination holds before the run
    Tree archived;

    explicit Release(int files) {
        fs::create_directories(work);
        for (int i = 0; i < files; ++i)
            archived["d" + std::to_string(i % 30) + "/f" + std::to_string(i) + ".txt"] = "new " + std::to_string(i);
        archived["top.txt"] = "new top";
        before = {{"top.txt", "the user's own top"}, {"d1/f1.txt", "the user's f1"}, {"mine.txt", "untouched"}};
        std::string touched = Quote(dest + "/top.txt") + " " + Quote(dest + "/d1/f1.txt");
        // Under Wine a link can only be the host's, which Wine follows however
        // it is opened, so a placement refuses to move it: the user's link
        // takes part where the system makes links of its own.
        if (testsupport::MakesOwnLinks()) {
            archived["mine-link"] = "archived over the user's link";
            before["mine-link"] = "->mine.txt";
            touched += " " + Quote(dest + "/mine-link");
        }
        WriteTree(dest, before);
        // Times that differ from whatever a run would give them.
        testsupport::Run("touch -h -d '2001-02-03 04:05:06' " + touched + " " + Quote(dest + "/d1") + " " +
                         Quote(dest));
    }
    std::string Pack(const std::string& switches = "") { return MakeArchive(work, "r.rar", archived, switches); }
};

struct Extraction {
    TUnRAR unrar{nullptr};
    unrartest::Recorder rec;
    explicit Extraction(const std::string& archive, const std::string& dest) {
        rec.Attach(unrar);
        unrar.SetArchiveFile(archive);
        unrar.SetExtractDir(dest);
    }
};

TEST(UnRARUndo, AFailedOrCancelledRunIsUndoneOrKept) {
    struct Case {
        const char* what;
        int files;
        std::function<void(Release&, const std::string& archive)> damage;  // may be empty
        std::function<void(Extraction&)> arm;                              // may be empty
    };
    const std::vector<Case> cases = {
        {"cancelled in the middle of 3,000 files", 3000, nullptr,
         [](Extraction& run) {
             run.rec.begin = [&run](const std::string&, bool&) {
                 if (run.unrar.RecordCounter == 1500) run.unrar.SetAbort(true);
             };
         }},
        {"a damaged entry", 40,
         [](Release&, const std::string& archive) { Overwrite(archive, Find(archive, "new 39"), "XXXXXX"); }, nullptr},
    };
    for (const auto& c : cases) {
        for (const bool undo : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (undo ? ", undone" : ", kept"));
            Release release(c.files);
            const std::string archive = release.Pack("-m0");
            if (c.damage) c.damage(release, archive);
            const auto before = Snapshot(release.dest, "");
            Extraction run(archive, release.dest);
            if (c.arm) c.arm(run);
            run.unrar.Extract();
            ASSERT_TRUE(run.unrar.CanUndo()) << testing::PrintToString(run.rec.Only("Error"));
            ASSERT_THAT(KeptFolders(release.dest),
                        testing::UnorderedElementsAre(testing::StartsWith(".setup-kept-"),
                                                      testing::StartsWith(".setup-staging-")))
                << "what the run replaced waits aside, its record in staging until the owner decides";
            const auto kept = KeptAside(release.dest);
            EXPECT_THAT(kept, testing::Not(IsEmpty()));
            if (undo) {
                std::vector<std::pair<std::uint64_t, std::uint64_t>> steps;
                const TUndoResult result = run.unrar.UndoLastRun(
                    [&](std::uint64_t done, std::uint64_t total) { steps.emplace_back(done, total); });
                EXPECT_EQ(result.failed, 0u);
                EXPECT_EQ(result.restored, kept.size());
                // A step for every file and link removed or put back, counted up to a total known at the start.
                ASSERT_EQ(steps.size(), result.removed + result.restored);
                for (std::size_t i = 0; i < steps.size(); ++i)
                    EXPECT_EQ(steps[i], (std::pair<std::uint64_t, std::uint64_t>(i + 1, steps.size()))) << i;
                EXPECT_EQ(Snapshot(release.dest, ""), before) << "the destination is what it was";
            } else {
                run.unrar.KeepLastRun();
                EXPECT_THAT(KeptFolders(release.dest), IsEmpty());
                const Tree now = ReadTree(release.dest);
                for (const std::string& path : kept) EXPECT_EQ(now.at(path), release.archived.at(path)) << path;
                EXPECT_EQ(now.at("mine.txt"), "untouched");
            }
            EXPECT_FALSE(run.unrar.CanUndo());
        }
    }
}

TEST(UnRARUndo, ARunWithoutErrorsKeepsItsFilesAtOnce) {
    Release release(10);
    Extraction run(release.Pack(), release.dest);
    run.unrar.Extract();
    EXPECT_THAT(run.rec.Only("Error"), IsEmpty());
    EXPECT_FALSE(run.unrar.CanUndo());
    EXPECT_THAT(KeptFolders(release.dest), IsEmpty()) << "nothing kept aside, no staging left";
    EXPECT_EQ(ReadTree(release.dest).at("top.txt"), "new top");
}

// A disk that fills up or a folder that cannot be written is said once, ends
// the run with the entry in work failed, and what was done can be undone.
TEST(UnRARUndo, TheDestinationFailingIsSaidOnce) {
#ifdef _WIN32
    GTEST_SKIP() << "a full and a read-only disk are a small tmpfs mounted by root; Windows mounts none";
#else
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    struct Case {
        const char* what;
        bool readOnly;
        int error;
    };
    for (const Case& c :
         {Case{"a full disk", false, errDiskFull}, Case{"a read-only disk", true, errDestinationUnwritable}}) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir tmp;
        const std::string mount = tmp.file("small");
        fs::create_directories(mount);
        if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
        struct Unmount {
            std::string path;
            ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
        } unmount{mount};
        const std::string dest = mount + "/dest";
        WriteTree(dest, {{"keep.txt", "the user's"}, {"f0.bin", "the user's f0"}});
        if (c.readOnly) {
            ASSERT_EQ(::mount("tmpfs", mount.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m"), 0);
        }
        const auto before = Snapshot(dest, "");
        Tree big;
        for (int i = 0; i < 12; ++i) big["f" + std::to_string(i) + ".bin"] = Incompressible(200000, i + 1);
        const std::string archive = MakeArchive(tmp.file("work"), "big.rar", big, "-m0");
        Extraction run(archive, dest);
        run.unrar.Extract();
        // The entry in work ends failed; the error names the file a full disk
        // could not take, or the folder that cannot be written.
        const auto ends = run.rec.Only("End");
        ASSERT_FALSE(ends.empty()) << testing::PrintToString(run.rec.events);
        for (std::size_t i = 0; i + 1 < ends.size(); ++i) EXPECT_TRUE(ends[i].ends_with("|ok")) << ends[i];
        const std::string& last = ends.back();
        EXPECT_TRUE(last.ends_with("|failed")) << last;
        // Errors name an entry by its file name, as every error does.
        const std::string failing = fs::path(last.substr(4, last.rfind('|') - 4)).filename().string();
        EXPECT_THAT(run.rec.Only("Error"),
                    testing::ElementsAre("Error|" + (c.readOnly ? std::string("dest") : failing) + "|0|" +
                                         std::to_string(c.error)))
            << testing::PrintToString(run.rec.events);
        if (run.unrar.CanUndo()) {
            EXPECT_EQ(run.unrar.UndoLastRun().failed, 0u);
        }
        EXPECT_EQ(Snapshot(dest, ""), before);
    }
#endif
}

#ifndef _WIN32
// Runs the extraction in a child that is killed with SIGKILL as entry
// `at` begins.
void KillDuring(const std::string& archive, const std::string& dest, int at) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TUnRAR unrar(nullptr);
        unrar.OnBegin = [&](TObject*, const std::string&, int, bool&) {
            if (unrar.RecordCounter == at) raise(SIGKILL);
        };
        unrar.SetArchiveFile(archive);
        unrar.SetExtractDir(dest);
        unrar.Extract();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the run was to be killed";
}
#endif

// The run is killed in the middle: what it replaced stays aside, named so a
// person can tell, and a later run puts the folder back as it was, removing
// what the killed run added.
TEST(UnRARUndo, AKilledRunIsPutBackWholeByTheNextRun) {
#ifdef _WIN32
    GTEST_SKIP() << "the run is killed in a child made by fork with SIGKILL; Windows has neither";
#else
    Release release(200);
    const std::string archive = release.Pack("-m0");
    KillDuring(archive, release.dest, 150);
    const auto hidden = KeptFolders(release.dest);
    const auto folder =
        std::find_if(hidden.begin(), hidden.end(), [](const std::string& n) { return n.starts_with(".setup-kept-"); });
    ASSERT_NE(folder, hidden.end());
    const std::string aside = release.dest + "/" + *folder;
    EXPECT_TRUE(fs::exists(aside + "/README.txt")) << "a note says what the folder is";
    const auto kept = KeptAside(release.dest);
    ASSERT_THAT(kept, testing::Not(IsEmpty()));
    for (const std::string& path : kept)
        EXPECT_EQ(ReadTree(aside + "/files").at(path), release.before.at(path)) << path << " lies aside as it was";
    const TLeftOvers left = TUnRAR::LeftOvers(release.dest);
    EXPECT_EQ(left.kept, kept.size());
    EXPECT_GE(left.added, 140u) << "the files it installed before it was killed";

    const TUndoResult restored = TUnRAR::RestoreLeftOvers(release.dest);
    EXPECT_EQ(restored.restored, kept.size());
    EXPECT_EQ(restored.removed, left.added);
    EXPECT_EQ(restored.failed, 0u);
    EXPECT_THAT(KeptFolders(release.dest), IsEmpty()) << "the hidden folders and the old staging are gone";
    EXPECT_EQ(ReadTree(release.dest), release.before) << "the folder is as it was before the run";
    EXPECT_FALSE(fs::exists(release.dest + "/d0")) << "the folders it made are gone too";
    EXPECT_EQ(TUnRAR::LeftOvers(release.dest).added + TUnRAR::LeftOvers(release.dest).kept, 0u);
#endif
}

// Two runs killed one after the other: the second kept aside what the first
// added and the user's files the first had not reached. Put back newest
// first, each over what it still owns, the folder is as it was.
TEST(UnRARUndo, TwoKilledRunsArePutBackNewestFirst) {
#ifdef _WIN32
    GTEST_SKIP() << "the run is killed in a child made by fork with SIGKILL; Windows has neither";
#else
    testsupport::TempDir tmp;
    const std::string work = tmp.file("work"), dest = tmp.file("dest");
    fs::create_directories(work);
    Tree before, archived;
    for (int i = 0; i < 300; ++i) {
        const std::string name = "u/f" + std::to_string(i) + ".txt";
        archived[name] = "release " + std::to_string(i);
        if (i < 100) before[name] = "the user's " + std::to_string(i);
    }
    WriteTree(dest, before);
    const std::string archive = MakeArchive(work, "r.rar", archived, "-m0");
    KillDuring(archive, dest, 50);
    KillDuring(archive, dest, 200);
    const TLeftOvers left = TUnRAR::LeftOvers(dest);
    EXPECT_EQ(left.added, 200u) << "what is at its place still: the second run's";
    EXPECT_GE(left.kept, 50u + 50u) << "what each run replaced, the first run's files among them";
    const TUndoResult restored = TUnRAR::RestoreLeftOvers(dest);
    EXPECT_EQ(restored.failed, 0u);
    EXPECT_EQ(ReadTree(dest), before) << "the user's 100 files, and no file of the release";
    EXPECT_THAT(KeptFolders(dest), IsEmpty());
#endif
}

// A killed installation into a fresh folder: nothing of the user's is
// involved, yet what it added is offered for removal; a later run that
// finds a killed run's staging with nothing recorded removes it silently.
TEST(UnRARUndo, AKilledFreshInstallationLeavesNothingBehindOnceRemoved) {
#ifdef _WIN32
    GTEST_SKIP() << "the run is killed in a child made by fork with SIGKILL; Windows has neither";
#else
    Release release(100);
    const std::string archive = release.Pack("-m0");
    const std::string fresh = release.tmp.file("fresh");
    KillDuring(archive, fresh, 50);
    const TLeftOvers left = TUnRAR::LeftOvers(fresh);
    EXPECT_EQ(left.kept, 0u);
    EXPECT_GE(left.added, 45u);
    const TUndoResult restored = TUnRAR::RestoreLeftOvers(fresh);
    EXPECT_EQ(restored.removed, left.added);
    EXPECT_EQ(restored.failed, 0u);
    EXPECT_THAT(fs::exists(fresh) ? KeptFolders(fresh) : std::vector<std::string>{}, IsEmpty());
    EXPECT_TRUE(ReadTree(fresh).empty());

    // Killed before it added anything: the next run cleans up on its own.
    const std::string other = release.tmp.file("other");
    KillDuring(archive, other, 0);
    EXPECT_EQ(TUnRAR::LeftOvers(other).added, 0u);
    TUnRAR unrar(nullptr);
    unrar.SetArchiveFile(archive);
    unrar.SetExtractDir(other);
    unrar.Extract();
    EXPECT_THAT(KeptFolders(other), IsEmpty()) << "no staging of either run is left";
    EXPECT_EQ(ReadTree(other), release.archived);

    // Killed with files in, then a run that ends well replaces them all:
    // nothing of the killed run is left to put back, and its staging goes.
    const std::string third = release.tmp.file("third");
    KillDuring(archive, third, 50);
    TUnRAR again(nullptr);
    again.SetArchiveFile(archive);
    again.SetExtractDir(third);
    again.Extract();
    EXPECT_THAT(KeptFolders(third), IsEmpty()) << "the killed run's staging is gone with the run that replaced it";
    EXPECT_EQ(ReadTree(third), release.archived);
#endif
}

}  // namespace
