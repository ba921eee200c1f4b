// setup --unattended killed at every call that changes a name in the
// destination (strace kills it as the call begins), then put back as the
// next run offers: the destination is what it was before the run, or what
// the finished run left, never a mix, and nothing of the user's is lost.
// Also what the next runs do with what a killed run left, and with a
// staging folder that is not this user's alone.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "CliFixture.h"
#include "platform/ConfinedTree.h"

using namespace clitest;

namespace {

// The calls that make, move or remove a name, and statx, which comes right
// after a folder or file is made (before the record has its identity).
const std::vector<std::string> kNameCalls = {"rename",    "renameat", "renameat2", "link",  "linkat",
                                             "symlink",   "symlinkat", "unlink",   "unlinkat", "rmdir",
                                             "mkdir",     "mkdirat",  "statx"};

struct KillCase {
    const char* what;
    bool undo;  // the run fails and is undone
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.what; }

class KillPoints : public CliTest, public testing::WithParamInterface<KillCase> {
protected:
    // The files, links and folders of the destination.
    std::pair<rarfixtures::Tree, std::vector<std::string>> State() const {
        return {rarfixtures::ReadTree(dest), rarfixtures::ListAll(dest)};
    }

    void WriteBefore() {
        fs::remove_all(dest);
        rarfixtures::WriteTree(dest, before);
        // The user's folder where the archive has a file: that entry fails.
        if (GetParam().undo) testsupport::WriteFile(dest + "/zz/block.txt/inner.txt", "the user's inner");
    }

    std::vector<std::string> SetupArgs() const {
        std::vector<std::string> args = {Program(), "--unattended"};
        if (GetParam().undo) args.push_back("--undo-on-failure");
        return args;
    }

    // How often the run makes each call, run whole under strace.
    std::map<std::string, int> CallsMade() {
        WriteBefore();
        const std::string trace = dir.file("calls.trace");
        std::string set;
        for (const std::string& call : kNameCalls) set += (set.empty() ? "" : ",") + call;
        std::vector<std::string> args = {"-f", "-qq", "-o", trace, "-e", "trace=" + set};
        for (std::string& a : SetupArgs()) args.push_back(std::move(a));
        Start("/usr/bin/strace", args, dir.str(), dir.file("count")).Finish();
        std::map<std::string, int> calls;
        for (const std::string& line : Lines(testsupport::ReadFile(trace))) {
            // "PID call(...": the pid first with -f.
            const std::size_t name = line.find_first_not_of("0123456789 ");
            const std::size_t open = line.find('(', name);
            if (name != std::string::npos && open != std::string::npos) ++calls[line.substr(name, open - name)];
        }
        return calls;
    }

    rarfixtures::Tree before = {{"d0/f0.txt", "the user's f0"}, {"d1/f1.txt", "the user's f1"},
                                {"d2/own.txt", "the user's own"}, {"mine.txt", "untouched"}};
};

TEST_P(KillPoints, AKillAtAnyCallLeavesBeforeOrAfterOncePutBack) {
    if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is missing (scripts/install-deps.sh)";
    tree.clear();
    for (int i = 0; i < 12; ++i) tree["d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".txt"] = "release";
    tree["top.txt"] = "release top";
    // Folders the run makes, with files made in them at their places.
    tree["new/a.txt"] = "release new a";
    tree["new/deep/b.txt"] = "release new b";
    if (GetParam().undo) tree["zz/block.txt"] = "release, in the way of the user's folder";
    MakeRelease();

    WriteBefore();
    const auto beforeState = State();
    const std::vector<std::string> setup = SetupArgs();
    const Outcome whole = Start(setup.front(), {setup.begin() + 1, setup.end()}, dir.str(), dir.file("whole")).Finish();
    EXPECT_EQ(whole.code, GetParam().undo ? 1 : 0) << whole.err;
    const auto afterState = State();
    if (GetParam().undo) {
        EXPECT_EQ(afterState, beforeState) << "the undo, not killed, leaves the folder as before";
    }

    const std::map<std::string, int> calls = CallsMade();
    int points = 0, held = 0;
    for (const auto& [call, count] : calls)
        for (int n = 1; n <= count; ++n) {
            SCOPED_TRACE(call + " #" + std::to_string(n));
            WriteBefore();
            std::vector<std::string> args = {"-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call,
                                             "-e", "inject=" + call + ":signal=SIGKILL:when=" + std::to_string(n)};
            for (std::string& a : SetupArgs()) args.push_back(std::move(a));
            Start("/usr/bin/strace", args, dir.str(), dir.file("killed")).Finish();
            FileSystem::ConfinedTree::RestoreLeftOvers(dest);
            const auto state = State();
            ++points;
            if (state == beforeState || state == afterState)
                ++held;
            else
                ADD_FAILURE() << "a mixed folder: " << testing::PrintToString(state.second);
        }
    EXPECT_GT(points, 20) << "the run makes that many calls at least";
    EXPECT_EQ(held, points);
    std::cout << GetParam().what << ": " << held << " of " << points << " kill points held\n";
}

INSTANTIATE_TEST_SUITE_P(Unattended, KillPoints,
                         testing::Values(KillCase{"a run that replaces the user's files", false},
                                         KillCase{"a run that fails and is undone", true}));

}  // namespace

namespace {

// A run killed while it fills a fresh folder, then one that ends well over
// it, unattended both: nothing of the killed run is left, its staging
// folder neither.
TEST_F(CliTest, AKilledFreshRunLeavesNothingOnceARunOverItEnds) {
    if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is missing (scripts/install-deps.sh)";
    ManyFiles(40);
    MakeRelease();
    Start("/usr/bin/strace",
          {"-f", "-qq", "-o", "/dev/null", "-e", "trace=renameat2,linkat", "-e",
           "inject=renameat2,linkat:signal=SIGKILL:when=20", Program(), "--unattended"},
          dir.str(), dir.file("killed"))
        .Finish();
    bool staging = false;
    for (const std::string& path : rarfixtures::ListAll(dest)) staging = staging || path.starts_with(".setup-staging-");
    ASSERT_TRUE(staging) << "the run was to be killed in the middle";
    const Outcome run = Setup({"--unattended"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(rarfixtures::ReadTree(dest), tree);
    for (const std::string& path : rarfixtures::ListAll(dest)) EXPECT_FALSE(path.starts_with(".setup-")) << path;
}

}  // namespace

namespace {

// A staging folder another account could have written is no killed run of
// ours: the run says so once and leaves it as it is.
TEST_F(CliTest, AStagingFolderNotThisUsersAloneIsToldOnceAndLeft) {
    MakeRelease();
    const std::string planted = dest + "/.setup-staging-0000000000000000";
    testsupport::WriteFile(planted + "/added", "F 1 2 0 0 9:mine.txt\n");
    testsupport::WriteFile(dest + "/mine.txt", "the user's");
    fs::permissions(planted, fs::perms(0777));
    const Outcome run = Setup({"--unattended"});
    EXPECT_EQ(run.code, 0) << run.err;
    std::size_t told = 0;
    for (const std::string& line : Lines(run.err)) told += line.find("not yours alone") != std::string::npos;
    EXPECT_EQ(told, 1u) << run.err;
    EXPECT_EQ(testsupport::ReadFile(planted + "/added"), "F 1 2 0 0 9:mine.txt\n") << "left as it is";
    EXPECT_EQ(testsupport::ReadFile(dest + "/mine.txt"), "the user's");
}

}  // namespace
