/*
 * Exercises the extractor base class through a small concrete subclass, without any archive. The
 * tests cover its initial values, the abort flag, progress and error events, the start of a run
 * and the conversion of DOS times. The message pump hook and the output mode are state outside the
 * component, so tests that change them either restore the old value or set a known one first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "archive/AwkMain.h"
#include "platform/MessagePump.h"
#include "platform/StringTable.h"

namespace {

// A concrete extractor whose run only records that it happened.
class ProbeExtractor : public TUnBase {
public:
    using TUnBase::TUnBase;
    // Notes the output mode at the moment of the run, which shows what was set up before it and
    // not only what holds afterwards.
    void Activate() override {
        ++runs;
        outputModeSeen = OutputMode();
    }
    int runs = 0;
    int outputModeSeen = -1;
};

// Counts message-pump calls while alive.
class PumpCounter {
public:
    PumpCounter() {
        // SetHook hands back the hook it replaces. The destructor puts that one back, so counters
        // can nest as long as they end in reverse order. The hook captures this, so the counter
        // must stay where it is while installed.
        previous_ = MessagePump::SetHook([this] { ++calls; });
    }
    ~PumpCounter() { MessagePump::SetHook(previous_); }
    int calls = 0;

private:
    std::function<void()> previous_;
};

TEST(ComponentBase, InitialValues) {
    ProbeExtractor c(nullptr);
    EXPECT_EQ(c.ArcType(), atNA);
    EXPECT_EQ(c.ProgressNotify, Ten);
    EXPECT_EQ(c.FileSpec(), "*.*");
    EXPECT_TRUE(c.UseStoredDirs);
    EXPECT_FALSE(c.Abort());
    EXPECT_TRUE(c.ExtractDir().empty());
    EXPECT_TRUE(c.CurrentFile.empty());
    EXPECT_EQ(c.ArcOffset, 0);
    EXPECT_EQ(c.ArcSize, 0);
    EXPECT_EQ(c.CpuType, cptAuto);
    EXPECT_EQ(c.RecordCounter, 0);
    EXPECT_FALSE(c.OnBegin || c.OnEnd || c.OnError || c.OnProgress || c.OnGetPassword || c.OnNextVolume);
    EXPECT_TRUE(c.FileAttr().ftArchive);
    EXPECT_TRUE(c.FileAttr().ftReadOnly);
    EXPECT_FALSE(c.FileAttr().ftHidden || c.FileAttr().ftSysFile || c.FileAttr().ftVolumeID ||
                 c.FileAttr().ftDirectory);
}

TEST(ComponentBase, AboutIgnoresWrites) {
    ProbeExtractor c(nullptr);
    c.SetAbout("anything");
    EXPECT_EQ(c.About(), "(DWO)");
}

TEST(ComponentBase, ProgressStepsArePercentages) {
    EXPECT_EQ(ProgressStep(Five), 5);
    EXPECT_EQ(ProgressStep(Ten), 10);
    EXPECT_EQ(ProgressStep(TwentyFive), 25);
}

TEST(ComponentBase, AttributeFlagsAssign) {
    TqpxFileAttr a, b;
    a.ftHidden = true;
    a.ftArchive = false;
    b.Assign(a);
    EXPECT_TRUE(b.ftHidden);
    EXPECT_FALSE(b.ftArchive);
    EXPECT_TRUE(b.ftReadOnly);
}

TEST(ComponentBase, OwnerFreesTheComponent) {
    TComponent owner(nullptr);
    // There is no delete here, as the component belongs to its owner; the check itself sees only
    // that it was entered in the owner's list.
    auto* c = new ProbeExtractor(&owner);
    EXPECT_EQ(owner.Components().front(), c);
}

TEST(ComponentBase, LoadedRestoresAnEmptyFileSpecOnly) {
    // Reaches the protected field directly, so that an empty value can be planted just before
    // Loaded runs.
    struct Access : ProbeExtractor {
        using ProbeExtractor::ProbeExtractor;
        void Put(const std::string& s) { fileSpec_ = s; }
    } c(nullptr);
    c.Put("");
    c.Loaded();
    EXPECT_EQ(c.FileSpec(), "*.*");
    c.Put("*.dat");
    c.Loaded();
    EXPECT_EQ(c.FileSpec(), "*.dat");
}

TEST(AbortFlag, WritingLetsPendingMessagesRun) {
    ProbeExtractor c(nullptr);
    PumpCounter pump;
    c.SetAbort(true);
    EXPECT_TRUE(c.Abort());
    EXPECT_EQ(pump.calls, 1);
}

TEST(AbortFlag, ReadingArchiveFileClearsIt) {
    ProbeExtractor c(nullptr);
    c.SetAbort(true);
    // Created after the flag is set, so that it counts only the pump call caused by the clearing.
    PumpCounter pump;
    // This read has a side effect: it resets the abort flag, so code that needs the flag has to
    // look at it first.
    EXPECT_EQ(c.ArchiveFile(), "");
    EXPECT_FALSE(c.Abort());
    EXPECT_EQ(pump.calls, 1) << "the clear goes through the write access, with its message processing";
}

TEST(AbortFlag, HandlerRunningInsideThePumpCanSetIt) {
    ProbeExtractor c(nullptr);
    PumpCounter outer;
    // What the cancel button does while messages run inside a progress step.
    auto previous = MessagePump::SetHook([&] {
        // The hook removes itself first, because writing the flag pumps messages again and would
        // otherwise call this hook without end.
        MessagePump::SetHook(nullptr);
        c.SetAbort(true);
    });
    c.DoProgress(10);
    EXPECT_TRUE(c.Abort());
    // Puts the counter's hook back, so that the counter's destructor then restores the one from
    // before the test.
    MessagePump::SetHook(previous);
}

TEST(DoProgress, FiresOnProgressWithCurrentFileThenPumps) {
    ProbeExtractor c(nullptr);
    std::vector<std::string> log;
    PumpCounter pump;
    c.CurrentFile = "/dest/data/map.dat";
    c.OnProgress = [&](TObject* sender, const std::string& fn, std::uint8_t p) {
        EXPECT_EQ(sender, &c);
        // The pump count goes into the log entry: "pump0" means that no message had been processed
        // when the event fired.
        log.push_back(fn + ":" + std::to_string(p) + ":pump" + std::to_string(pump.calls));
    };
    c.DoProgress(30);
    EXPECT_EQ(log, (std::vector<std::string>{"/dest/data/map.dat:30:pump0"})) << "the event comes before the pump";
    EXPECT_EQ(pump.calls, 1);
}

TEST(DoProgress, PumpsEvenWithoutHandler) {
    ProbeExtractor c(nullptr);
    PumpCounter pump;
    c.DoProgress(50);
    EXPECT_EQ(pump.calls, 1);
}

struct ErrorCase {
    PathStyle style;
    const char* path;
    const char* fn;
};

TEST(ErrorReporting, OnErrorSeesTheFileNamePartThenE_RAISE) {
    // The style decides what separates folders, whichever system the test runs on; a path without
    // a separator is passed on whole.
    const ErrorCase cases[] = {
        {PathStyle::Windows, "C:\\Games\\data\\map.dat", "map.dat"},
        {PathStyle::Posix, "/games/data/map.dat", "map.dat"},
        {PathStyle::Posix, "map.dat", "map.dat"},
    };
    for (const auto& ec : cases) {
        ProbeExtractor c(nullptr);
        c.Style = ec.style;
        std::vector<std::string> log;
        c.OnError = [&](TObject* sender, const std::string& fn, const std::string& vol, int code) {
            EXPECT_EQ(sender, &c);
            log.push_back(fn + "|" + vol + "|" + std::to_string(code));
        };
        try {
            // The handler has to run before the exception leaves, and the order of the log entries
            // shows it. FailWithError must not return, so reaching the next line is a failure.
            c.FailWithError(ec.path, "0", errBadArchive);
            ADD_FAILURE() << "FailWithError returned";
        } catch (const E_RAISE& e) {
            log.push_back(std::string("raised ") + std::to_string(e.Number()));
            EXPECT_EQ(std::string(e.what()), StringTable::LoadStr(errBadArchive));
        }
        EXPECT_EQ(log, (std::vector<std::string>{std::string(ec.fn) + "|0|25142", "raised 25142"})) << ec.path;

        log.clear();
        // Same event, but no exception: the caller carries on after it.
        c.ReportError(ec.path, "0", errCreate);
        EXPECT_EQ(log, (std::vector<std::string>{std::string(ec.fn) + "|0|25115"})) << "ReportError returns";
    }
}

TEST(ErrorReporting, WithoutHandler) {
    ProbeExtractor c(nullptr);
    // The handler is optional in both calls; without one the exception is still raised.
    EXPECT_THROW(c.FailWithError("x.rar", "0", errNoLibrary), E_RAISE);
    EXPECT_NO_THROW(c.ReportError("x.rar", "0", errNoLibrary));
}

TEST(Extract, SetsOutputModeNormalisesCpuTypeAndRuns) {
    const struct {
        // Values up to the 80386 are kept, while the 80486 falls back to automatic choice.
        TCpuType in, out;
    } cases[] = {{cptAuto, cptAuto}, {cpt80286, cpt80286}, {cpt80386, cpt80386}, {cpt80486, cptAuto}};
    for (const auto& cc : cases) {
        ProbeExtractor c(nullptr);
        // The mode is not part of the component, so it is set to 0 for each case; otherwise a 1
        // left by the previous run would hide a missing call.
        SetOutputMode(0);
        c.CpuType = cc.in;
        c.Extract();
        EXPECT_EQ(c.CpuType, cc.out) << int(cc.in);
        EXPECT_EQ(c.runs, 1);
        EXPECT_EQ(c.outputModeSeen, 1) << "output goes to files before the run starts";
    }
}

// DOS date and time fields packed as the file headers store them.
std::int32_t Dos(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    // The day takes bits 0 to 4, the month bits 5 to 8 and the year since 1980 the bits above: 1
    // January 1980 is (1 << 5) | 1 = 0x0021. Fields are not checked, which lets the table build
    // impossible dates.
    const std::uint32_t date = static_cast<std::uint32_t>(((year - 1980) << 9) | (month << 5) | day);
    // Seconds are stored in steps of two, so an odd second is lost and 60 becomes the field value
    // 30.
    const std::uint32_t time = static_cast<std::uint32_t>((hour << 11) | (minute << 5) | (second / 2));
    // The date fills the upper half. Years from 2044 on set its top bit and make the signed result
    // negative, so the shift is done on unsigned values.
    return static_cast<std::int32_t>((date << 16) | time);
}

// Results are days counted from 30 December 1899 with the time as a fraction: 1 January 2000 is
// 36526, so noon that day is 36526.5. An invalid date or time gives 29221.0, which is 1 January
// 1980.
TEST(FileTimeToDate, Table) {
    ProbeExtractor c(nullptr);
    const struct {
        const char* what;
        std::int32_t dos;
        double expected;
    } cases[] = {
        {"zero", 0, 29221.0},
        {"1 January 1980 midnight (date field 0x0021)", 0x00210000, 29221.0},
        {"month field 0", Dos(1999, 0, 10), 29221.0},
        {"month 13", Dos(1999, 13, 10), 29221.0},
        {"day 0", Dos(1999, 5, 0), 29221.0},
        {"30 February", Dos(2000, 2, 30), 29221.0},
        {"29 February of a non-leap year", Dos(2001, 2, 29), 29221.0},
        {"hour 24", Dos(2001, 1, 1, 24), 29221.0},
        {"minute 60", Dos(2001, 1, 1, 0, 60), 29221.0},
        {"seconds field 30 (60 s)", Dos(2001, 1, 1, 0, 0, 60), 29221.0},
        {"29 February 2000", Dos(2000, 2, 29), 36585.0},
        {"1 January 2000 12:00", Dos(2000, 1, 1, 12), 36526.5},
        {"31 December 2107 23:59:58", Dos(2107, 12, 31, 23, 59, 58), 75971.0 + (23 * 3600 + 59 * 60 + 58) / 86400.0},
        {"time only (date field 0)", 0x00000001, 29221.0},
    };
    // The tolerance is far below one second (about 0.0000116 of a day), so the last case also
    // proves that its two seconds are dropped along with the invalid date.
    for (const auto& tc : cases) EXPECT_NEAR(c.FileTimeToDate(tc.dos), tc.expected, 1e-9) << tc.what;
}

}  // namespace
