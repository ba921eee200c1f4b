// The header survey and the overall figures of a run: the survey totals what
// the run really extracts, and the run's figures climb to those totals and
// never past them.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "archive/UnRAR.h"
#include "archive/UnRARTestSupport.h"
#include "platform/FileSystem.h"
#include "support/RarFixtures.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace rarfixtures;

namespace {

// A component with folders of its own, made anew for each case, so what lies in dest after a run
// came from that run alone. tmp stands first because work and dest are built from it in
// declaration order.
struct Survey {
    testsupport::TempDir tmp;
    std::string work = tmp.file("work");
    std::string dest = tmp.file("dest");
    TUnRAR unrar{nullptr};

    Survey() {
        fs::create_directories(work);
        fs::create_directories(dest);
    }
    void Use(const std::string& archive, const std::string& spec = "") {
        unrar.SetArchiveFile(archive);
        unrar.SetExtractDir(dest);
        if (!spec.empty()) unrar.SetFileSpec(spec);
    }
    // Bytes and files that the run really wrote.
    TRarTotals Landed() const {
        TRarTotals t;
        for (const auto& [name, bytes] : ReadTree(dest)) {
            t.Bytes += bytes.size();
            ++t.Files;
        }
        return t;
    }
};

// Every value Overall() showed during a run, read from inside its events.
struct Samples {
    std::vector<TOverallProgress> seen;

    void Attach(TUnRAR& unrar) {
        // The lambda keeps this and a reference to unrar, so the Samples object must stay where it
        // is and outlive the run.
        const auto take = [this, &unrar] { seen.push_back(unrar.Overall()); };
        unrar.OnBegin = [take](TObject*, const std::string&, int, bool&) { take(); };
        unrar.OnProgress = [take](TObject*, const std::string&, std::uint8_t) { take(); };
        unrar.OnEnd = [take](TObject*, const std::string&, bool) { take(); };
    }
    // The bytes never go back and never pass the total.
    void ExpectClimbing() const {
        // Equal readings pass: an entry's end and the next entry's begin may show the same bytes,
        // while one byte less fails.
        std::uint64_t last = 0;
        for (const auto& s : seen) {
            EXPECT_GE(s.BytesDone, last);
            EXPECT_LE(s.BytesDone, s.BytesTotal);
            EXPECT_LE(s.FilesDone, s.FilesTotal);
            last = s.BytesDone;
        }
    }
};

}  // namespace

TEST(UnRARSurvey, TotalsWhatARunWithTheSamePatternExtracts) {
    const Tree tree = {
        {"a/b/c.txt", Compressible(1000, 1)},
        {"a/empty.txt", ""},
        {"a/sub/", ""},
        {"top.bin", Incompressible(50000, 2)},
        {"z.txt", Compressible(70000, 3)},
    };
    struct Case {
        const char* what;
        std::string switches;
        std::string spec;
        std::uint64_t bytes, files;
    };
    // The whole tree holds 1000 + 0 + 50000 + 70000 = 121000 bytes in four files, the folder
    // a/sub/ not counted. "*.txt" drops top.bin and leaves 71000 in three, reaching into
    // subfolders.
    const std::vector<Case> cases = {
        {"folders are left out", "-ma5", "", 121000, 4},
        {"a pattern", "-ma5", "*.txt", 71000, 3},
        {"a name without wildcards: its first match only", "-ma5", "z.txt", 70000, 1},
        {"a name that matches nothing", "-ma5", "none.bin", 0, 0},
        {"split over volumes", "-ma5 -m0 -v20k", "", 121000, 4},
        {"encrypted entries, plain headers", "-ma5 -psecret", "", 121000, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Survey s;
        const std::string archive = MakeArchive(s.work, "t.rar", tree, c.switches);
        // With -v the packer writes t.part1.rar and its followers, not t.rar, so the first volume
        // is named by hand.
        s.Use(c.switches.find("-v") != std::string::npos ? s.work + "/t.part1.rar" : archive, c.spec);
        // The encrypted case needs it for Extract; its headers are readable without it, and the
        // cases without encryption must come out the same with a password set.
        s.unrar.Password = "secret";
        const auto totals = s.unrar.Survey();
        ASSERT_TRUE(totals.has_value());
        EXPECT_EQ(totals->Bytes, c.bytes);
        EXPECT_EQ(totals->Files, c.files);
        // Survey and Extract run on the same component, one after the other, so this also shows
        // that a survey leaves archive, spec and destination fit for the run.
        s.unrar.Extract();
        EXPECT_EQ(s.Landed().Bytes, totals->Bytes) << "what the run wrote";
        EXPECT_EQ(s.Landed().Files, totals->Files);
    }
}

TEST(UnRARSurvey, AnArchiveThatCannotBeListedToItsEndGivesNoTotals) {
    const Tree tree = {{"one.bin", Incompressible(60000, 4)}, {"two.bin", Incompressible(60000, 5)}};
    struct Case {
        const char* what;
        std::string switches;
        std::function<void(const std::string& work, const std::string& archive)> damage;
        std::string password;
        bool totals;
    };
    // Both entries hold 60000 bytes. With part 2 missing, the header of one.bin still stands in
    // part 1, yet the answer must be no totals and not a partial 60000.
    const std::vector<Case> cases = {
        {"sound", "-ma5", nullptr, "", true},
        {"encrypted headers, no password", "-ma5 -hpsecret", nullptr, "", false},
        {"encrypted headers, the password", "-ma5 -hpsecret", nullptr, "secret", true},
        {"encrypted headers, a wrong password", "-ma5 -hpsecret", nullptr, "wrong", false},
        {"a volume missing", "-ma5 -m0 -v40k",
         [](const std::string& work, const std::string&) { fs::remove(work + "/t.part2.rar"); }, "", false},
        {"its start overwritten", "-ma5",
         [](const std::string&, const std::string& archive) { Overwrite(archive, 0, "XXXXXXXX"); }, "", false},
        {"gone", "-ma5",
         [](const std::string& work, const std::string& archive) { fs::rename(archive, work + "/elsewhere.rar"); }, "",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Survey s;
        std::string archive = MakeArchive(s.work, "t.rar", tree, c.switches);
        if (c.switches.find("-v") != std::string::npos) archive = s.work + "/t.part1.rar";
        s.Use(archive);
        // Recognised while sound; only then damaged.
        if (c.damage) c.damage(s.work, archive);
        s.unrar.Password = c.password;
        const auto totals = s.unrar.Survey();
        EXPECT_EQ(totals.has_value(), c.totals);
        if (totals) {
            EXPECT_EQ(totals->Bytes, 120000u);
        }
    }
}

TEST(UnRARSurvey, AnArchiveOfAnotherKindGivesNoTotals) {
    Survey s;
    // The file carries the name of a RAR archive and the first bytes of a ZIP one; the space after
    // \x04 ends the hex escape.
    testsupport::WriteFile(s.work + "/t.rar", "PK\x03\x04 not a RAR archive at all");
    s.Use(s.work + "/t.rar");
    EXPECT_FALSE(s.unrar.Survey().has_value());
}

TEST(UnRAROverall, ReachesTheTotalsExactlyAndNeverPassesThem) {
    const Tree tree = {
        {"a/", ""},      {"a/one.bin", Incompressible(300000, 6)},  {"a/two.txt", Compressible(500000, 7)},
        {"b/empty", ""}, {"b/three.bin", Incompressible(80000, 8)}, {"z.txt", Compressible(1000, 9)},
    };
    struct Case {
        const char* what;
        std::string switches;
        const char* veto;     // an entry that OnBegin declines
        const char* hostile;  // an entry renamed to climb out, refused by the run
    };
    // An entry that is declined or refused still counts as done. Were a/two.txt left out, the run
    // would end at 381000 of 881000 bytes and the equality with the totals would fail. Over
    // volumes, an entry that runs on into the next one must be counted once.
    const std::vector<Case> cases = {
        {"every entry extracted", "-ma5", nullptr, nullptr},
        {"split over volumes", "-ma5 -m0 -v300k", nullptr, nullptr},
        {"an entry declined", "-ma5", "a/two.txt", nullptr},
        {"an entry refused", "-ma5", nullptr, "z.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Survey s;
        std::string archive = MakeArchive(s.work, "t.rar", tree, c.switches);
        if (c.switches.find("-v") != std::string::npos) archive = s.work + "/t.part1.rar";
        // Renamed before the survey, so the hostile entry is part of the totals with its 1000
        // bytes.
        if (c.hostile) RarRename(archive, c.hostile, "../escaped.txt");
        s.Use(archive);
        s.unrar.ProgressNotify = Five;  // many readings along the way
        // Totals must be handed over before Extract; a run without them leaves Known false, as the
        // test after this one shows.
        s.unrar.SetRunTotals(s.unrar.Survey());
        Samples samples;
        samples.Attach(s.unrar);
        // This replaces the OnBegin that Attach set, so the handler takes its own reading before
        // it decides.
        if (c.veto)
            s.unrar.OnBegin = [&, veto = std::string(c.veto)](TObject*, const std::string& fn, int, bool& extract) {
                samples.seen.push_back(s.unrar.Overall());
                extract = !fn.ends_with(veto);
            };
        s.unrar.Extract();

        const TOverallProgress end = s.unrar.Overall();
        ASSERT_TRUE(end.Known);
        // 300000 + 500000 + 0 + 80000 + 1000; the five files include b/empty but not the folder
        // a/.
        EXPECT_EQ(end.BytesTotal, 881000u);
        EXPECT_EQ(end.FilesTotal, 5u);
        EXPECT_EQ(end.BytesDone, end.BytesTotal);
        EXPECT_EQ(end.FilesDone, end.FilesTotal);
        samples.ExpectClimbing();
        EXPECT_FALSE(fs::exists(s.tmp.file("escaped.txt")));
    }
}

TEST(UnRAROverall, WithoutTotalsTheDoneFiguresStillCount) {
    Survey s;
    s.Use(MakeArchive(s.work, "t.rar", {{"x.bin", Incompressible(1000, 1)}, {"y.bin", Incompressible(2000, 2)}}));
    s.unrar.Extract();
    const TOverallProgress end = s.unrar.Overall();
    EXPECT_FALSE(end.Known);
    EXPECT_EQ(end.BytesDone, 3000u);
    EXPECT_EQ(end.FilesDone, 2u);
}

// An entry of more than 4 GiB: the figures must not wrap at 32 bits. Sparse,
// it packs small; extracting it writes the whole size, so it needs the room.
TEST(UnRAROverall, AnEntryOfMoreThan4GiB) {
    // Makes 4298113029 bytes: big.bin with all but the last five, and small.txt with those five.
    // Cut to 32 bits the sum would read 3145733.
    constexpr std::uint64_t kSize = (std::uint64_t{4} << 30) + (std::uint64_t{3} << 20) + 5;
    testsupport::TempDir tmp;
    // value_or(0) turns an unknown amount of free space into a skip. The spare gibibyte leaves
    // room beside the extracted entry.
    if (FileSystem::FreeBytes(tmp.str()).value_or(0) < kSize + (1ull << 30))
        GTEST_SKIP() << "less than 5 GiB free in " << tmp.str() << " for the extracted entry";
    const std::string archive = CachedArchive("sparse-4GiB-plus.rar", [&](const std::string& path) {
        const std::string source = tmp.file("source");
        fs::create_directories(source);
        const std::string big = source + "/big.bin";
        testsupport::WriteFile(big, "");
        fs::resize_file(testsupport::PathOf(big), kSize - 5);
        testsupport::WriteFile(source + "/small.txt", "small");
        RarAdd(source, path, "-ma5 -m1", {"big.bin", "small.txt"});
    });

    Survey s;
    s.Use(archive);
    const auto totals = s.unrar.Survey();
    ASSERT_TRUE(totals.has_value());
    EXPECT_EQ(totals->Bytes, kSize);
    s.unrar.SetRunTotals(totals);
    Samples samples;
    samples.Attach(s.unrar);
    std::uint64_t pastFourGiB = 0;
    // Set after Attach, whose OnProgress it replaces; the reading goes into samples here so that
    // ExpectClimbing still sees it.
    s.unrar.OnProgress = [&](TObject*, const std::string&, std::uint8_t percent) {
        const TOverallProgress now = s.unrar.Overall();
        samples.seen.push_back(now);
        if (now.BytesDone > (std::uint64_t{1} << 32)) ++pastFourGiB;
        // Within the big entry the figure follows the per-file percentage.
        if (percent > 0 && percent < 100) {
            // Dividing first rounds the bound down: 42981130 bytes per percent, so 50 percent asks
            // for at least 2149056500.
            EXPECT_GE(now.BytesDone, (kSize - 5) / 100 * percent);
        }
    };
    s.unrar.Extract();
    const TOverallProgress end = s.unrar.Overall();
    EXPECT_EQ(end.BytesDone, kSize);
    EXPECT_EQ(end.FilesDone, 2u);
    // Without a reading beyond 4294967296 the climbing check would not have met the range this
    // test is for.
    EXPECT_GT(pastFourGiB, 0u);
    samples.ExpectClimbing();
    EXPECT_EQ(fs::file_size(s.dest + "/big.bin"), kSize - 5);
}
