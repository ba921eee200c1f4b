// The extraction dialog's overall figures and its space warning, on real
// releases: the figures read during a run, the survey failing, a destination
// volume too small.

#include <QAccessible>
#include <QtTest/QTest>

#include "DialogFixture.h"
#include "app/Install.h"
#include "controls/VolumePrompt.h"
#include "core/OverallFigures.h"
#include "platform/FileSystem.h"

using rarfixtures::ReadTree;

namespace {

// 20,000 + 900,000 + 300,000 + 20 bytes.
constexpr std::uint64_t kReleaseBytes = 1220020;

// What the dialog showed at one moment of the run.
struct Reading {
    bool shown = false;
    int gauge = 0;
    std::string files, timeLeft;
    std::string gaugeName, timeLeftName;
};

Reading Read() {
    Reading r;
    r.shown = frm_Install->OverallGauge->isVisible();
    r.gauge = frm_Install->OverallGauge->Progress();
    r.files = frm_Install->lbl_Files->text().toStdString();
    r.timeLeft = frm_Install->lbl_TimeLeft->text().toStdString();
    r.gaugeName =
        QAccessible::queryAccessibleInterface(frm_Install->OverallGauge)->text(QAccessible::Name).toStdString();
    r.timeLeftName =
        QAccessible::queryAccessibleInterface(frm_Install->lbl_TimeLeft)->text(QAccessible::Name).toStdString();
    return r;
}

// A tmpfs of the given size (none when empty) mounted on a folder for the
// test's lifetime.
class SmallVolume {
public:
    SmallVolume(const std::string& Folder, const std::string& Size) : folder_(Folder) {
        mounted_ = !Size.empty() && testsupport::IsRoot() &&
                   testsupport::Run("mount -t tmpfs -o size=" + Size + " tmpfs " + rarfixtures::Quote(Folder) +
                                    " 2>/dev/null") == 0;
    }
    ~SmallVolume() {
        if (mounted_) testsupport::Run("umount " + rarfixtures::Quote(folder_));
    }
    bool Mounted() const { return mounted_; }

private:
    std::string folder_;
    bool mounted_ = false;
};

}  // namespace

class Overall : public DialogTest {};

TEST_F(Overall, FiguresAreReadDuringTheRunAndEndAtTheTotals) {
    MakeRelease();
    // Let the dialog's timer read the figures once the big entry is done
    // (bin/tool.sh comes first, then data/level1.dat).
    std::vector<Reading> during;
    const auto end = frm_Install->UnRAR->OnEnd;
    frm_Install->UnRAR->OnEnd = [&](TObject* s, const std::string& fn, bool ok) {
        end(s, fn, ok);
        if (fn.ends_with("level1.dat")) {
            QTest::qWait(300);
            during.push_back(Read());
        }
    };
    Reading last;
    frm_Install->UnRAR->OnDeactivate = [&](TObject*) { last = Read(); };
    Install();

    ASSERT_EQ(during.size(), 1u);
    const Reading& mid = during.front();
    EXPECT_TRUE(mid.shown);
    EXPECT_EQ(mid.gauge, 900020 * 1000 / kReleaseBytes);
    EXPECT_EQ(mid.files, "2 files done, 2 to do · " + FormatBytes(900020) + " of " + FormatBytes(kReleaseBytes));
    EXPECT_EQ(mid.timeLeft, "Estimating the time left…") << "no estimate in the first seconds";
    EXPECT_EQ(mid.gaugeName, "Overall progress");
    EXPECT_EQ(mid.timeLeftName, "Time left");
    EXPECT_TRUE(last.shown);

    // The last figures, as the dialog showed them before it closed.
    const std::string total = FormatBytes(kReleaseBytes);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{Confirmation(4, dest)});
    EXPECT_EQ(frm_Install->OverallGauge->Progress(), 1000);
    EXPECT_EQ(frm_Install->lbl_Files->text().toStdString(), "4 files done, 0 to do · " + total + " of " + total);
    EXPECT_TRUE(ReadTree(dest) == tree);
    EXPECT_FALSE(frm_Install->OverallGauge->isVisible()) << "hidden again for the next run";
}

TEST_F(Overall, WhenTheSurveyFailsOnlyTheFileGaugeShowsAndTheReleaseInstalls) {
    // Encrypted headers cannot be listed before the password is known.
    rarSwitches = "-ma5 -hpSECRET";
    MakeRelease();
    prompts.Answers = {std::string("SECRET")};
    std::vector<bool> shown;
    const auto end = frm_Install->UnRAR->OnEnd;
    frm_Install->UnRAR->OnEnd = [&](TObject* s, const std::string& fn, bool ok) {
        end(s, fn, ok);
        shown.push_back(frm_Install->OverallGauge->isVisible() || frm_Install->lbl_TimeLeft->isVisible());
    };
    Install();
    EXPECT_EQ(shown, std::vector<bool>(4, false));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{Confirmation(4, dest)});
    EXPECT_TRUE(ReadTree(dest) == tree);
}

// A volume prompt that stays open for a while, as a person looking for the
// disk keeps it; it looks at the time left meanwhile.
class SlowVolumePrompt : public TVolumePromptRecorder {
public:
    std::function<void()> WhileOpen;
    std::optional<std::string> Ask(const std::string& Caption, const std::string& Text,
                                   const std::string& Start) override {
        if (WhileOpen) WhileOpen();
        return TVolumePromptRecorder::Ask(Caption, Text, Start);
    }
};

// A question open in the middle of a run: the run waits on the person, and
// the time left stands still rather than climbing with every second of the
// wait (from "About 3 minutes" to "About 4" in eight seconds).
TEST_F(Overall, TheTimeLeftStandsStillWhileAQuestionIsOpen) {
    // The first file, 1.6% of the whole, then a stall of the disk long enough
    // for a first estimate; the second file spans the volumes.
    tree = {{"a.dat", rarfixtures::Incompressible(20000, 41)}, {"b.dat", rarfixtures::Incompressible(1200000, 42)}};
    struct Case {
        const char* what;
        bool volumeElsewhere;  // else the abort question, answered No
    };
    for (const Case& c : {Case{"the abort question", false}, Case{"the next volume asked for", true}}) {
        StartCase(c.volumeElsewhere ? "volume" : "abort");
        MakeRelease();
        const std::string volumes = dir.file(std::string("volumes-") + (c.volumeElsewhere ? "moved" : "kept"));
        rarfixtures::MakeArchive(volumes, "set.rar", tree, "-ma5 -m0 -v400k");
        std::vector<std::string> later;  // the volumes after the first
        for (const auto& e : std::filesystem::directory_iterator(volumes)) {
            const std::string name = e.path().filename().string();
            if (!name.starts_with("set.part")) continue;
            std::filesystem::copy_file(e.path(), release + "/" + name);
            if (name != "set.part1.rar") later.push_back(name);
        }
        ASSERT_FALSE(later.empty());
        std::string ini = testsupport::ReadFile(release + "/install.ini");
        ini.replace(ini.find("sRarFile=pack.rar"), 17, "sRarFile=set.part1.rar");
        testsupport::WriteFile(release + "/install.ini", ini);
        FreeForms();
        CreateForms();
        // The rest of the set goes to another disk once the run is under way.
        const std::string disk = dir.file(std::string("disk-") + (c.volumeElsewhere ? "moved" : "kept"));
        std::filesystem::create_directories(disk);

        std::vector<std::string> whileOpen;
        const auto watch = [&] {
            whileOpen.push_back(frm_Install->lbl_TimeLeft->text().toStdString());
            for (int second = 0; second < 8; ++second) {
                QTest::qWait(1000);
                whileOpen.push_back(frm_Install->lbl_TimeLeft->text().toStdString());
            }
        };
        SlowVolumePrompt prompt;
        prompt.Answers = {disk};
        prompt.WhileOpen = watch;
        boxes.Answers = {mrNo};
        boxes.OnShow = [&](const TMessageBoxRecorder::Box& box) {
            if (box.Text == kAbortQuestion) watch();
        };
        const auto end = frm_Install->UnRAR->OnEnd;
        frm_Install->UnRAR->OnEnd = [&](TObject* s, const std::string& fn, bool ok) {
            end(s, fn, ok);
            if (!fn.ends_with("a.dat")) return;
            QTest::qWait(3500);
            if (!c.volumeElsewhere) return Click(frm_Install->btn_Cancel);
            for (const std::string& name : later) std::filesystem::rename(release + "/" + name, disk + "/" + name);
        };
        Install();
        boxes.OnShow = nullptr;

        ASSERT_EQ(whileOpen.size(), 9u) << "the question was asked";
        EXPECT_TRUE(whileOpen.front().starts_with("About ")) << whileOpen.front() << ": an estimate before it";
        for (const std::string& text : whileOpen) EXPECT_EQ(text, whileOpen.front());
        EXPECT_TRUE(ReadTree(dest) == tree) << "the run went on after the answer";
    }
}

struct SpaceCase {
    const char* what;
    bool smallVolume;        // dest is a 1 MB tmpfs (as root only)
    std::int32_t required;   // nSpaceRequired, megabytes
    int answer;              // to the warning
    bool warned, installed;  // a warning shown; everything installed
};

void PrintTo(const SpaceCase& c, std::ostream* os) { *os << c.what; }

class SpaceWarning : public DialogTest, public testing::WithParamInterface<SpaceCase> {};

TEST_P(SpaceWarning, TooLittleFreeSpaceIsSaidWithBothFiguresAndTheUserDecides) {
    const SpaceCase& c = GetParam();
    spaceRequired = std::to_string(c.required);
    MakeRelease();
    const SmallVolume volume(dest, c.smallVolume ? "1m" : "");
    if (c.smallVolume && !volume.Mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    boxes.Answers = {c.answer};
    const std::uint64_t free = FileSystem::FreeBytes(dest).value_or(0);
    Install();

    ASSERT_EQ(!boxes.Shown.empty() && boxes.Shown.front().Kind == TMessageBoxKind::WarningYesNo, c.warned)
        << testing::PrintToString(boxes.Texts());
    if (c.warned) {
        const std::uint64_t needed = std::max<std::uint64_t>(kReleaseBytes, std::uint64_t(c.required) * 1000000);
        const std::string& text = boxes.Shown.front().Text;
        const std::string head = "There is not enough free space in " + dest + ": the installation needs " +
                                 FormatBytes(needed) + " and only ";
        EXPECT_TRUE(text.starts_with(head) && text.ends_with(" are free. Install anyway?")) << text;
        // Other programs write beside the test's folder, but not on its own volume.
        if (c.smallVolume) {
            EXPECT_EQ(text, head + FormatBytes(free) + " are free. Install anyway?");
        }
    }
    EXPECT_EQ(ReadTree(dest) == tree, c.installed);
    if (c.warned && c.answer == mrNo) {
        EXPECT_TRUE(ReadTree(dest).empty()) << "nothing is written";
        EXPECT_EQ(boxes.Shown.size(), 1u) << testing::PrintToString(boxes.Texts());
    }
    if (c.smallVolume && c.answer == mrYes) {
        // The run fails on writing, and says so as any failure does.
        const auto texts = boxes.Texts();
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
            return t.find(": error(") != std::string::npos;
        })) << testing::PrintToString(texts);
        EXPECT_TRUE(texts.back().starts_with("The installation ended with errors")) << texts.back();
    }
    EXPECT_FALSE(frm_Install->isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Install, SpaceWarning,
    testing::Values(SpaceCase{"room enough", false, 12, mrNo, false, true},
                    SpaceCase{"the release asks for more than the volume has", false, 2'000'000'000, mrNo, true, false},
                    SpaceCase{"the same, and the user goes on", false, 2'000'000'000, mrYes, true, true},
                    SpaceCase{"the archive is larger than the volume", true, 1, mrNo, true, false},
                    SpaceCase{"the same, and the user goes on into a write error", true, 1, mrYes, true, false}));
