// The extraction dialog's overall figures and its space warning, on real
// releases: the figures read during a run, the survey failing, a destination
// volume too small.

#include <QAccessible>
#include <QtTest/QTest>

#include "DialogFixture.h"
#include "app/Install.h"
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
    EXPECT_TRUE(boxes.Shown.empty()) << boxes.Texts().front();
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
    EXPECT_TRUE(boxes.Shown.empty()) << boxes.Texts().front();
    EXPECT_TRUE(ReadTree(dest) == tree);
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
