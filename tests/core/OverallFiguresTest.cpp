// The overall figures' texts and the time-left estimate, fed with runs whose
// true remaining time is known.

#include "core/OverallFigures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

// Amounts keep three significant digits, and rounding comes before the choice of unit is final.
// 999499 still rounds to 999 kB, while 999500 would round to 1000 kB and so moves up to 1.00 MB.
// Below 1000 the bytes are spelt out, with a singular for 1. The largest 64-bit value guards the
// top of the unit range.
TEST(OverallFigures, AmountsOfBytesInDecimalUnits) {
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1000, "1.00 kB"},
        {1234, "1.23 kB"},
        {12345, "12.3 kB"},
        {999499, "999 kB"},
        {999500, "1.00 MB"},  // not "1000 kB"
        {1220020, "1.22 MB"},
        {4'300'000'000, "4.30 GB"},
        {std::numeric_limits<std::uint64_t>::max(), "18.4 EB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(FormatBytes(bytes), text) << bytes;
}

// FormatBytesApart adds decimals to both texts together until they differ. For 270000000 and
// 270004724, one and two decimals still give the same text twice, so three are used: 270.000 and
// 270.005. Equal amounts can never differ and must end the search with the plain form.
TEST(OverallFigures, TwoAmountsThatDifferNeverReadTheSame) {
    struct Case {
        std::uint64_t a, b;
        std::string first, second;
    };
    const Case cases[] = {
        {270000000, 270064724, "270.0 MB", "270.1 MB"},
        {270000000, 270004724, "270.000 MB", "270.005 MB"},
        {1000000, 2000000, "1.00 MB", "2.00 MB"},  // already apart: as FormatBytes gives them
        {5000000, 5000000, "5.00 MB", "5.00 MB"},
        {999, 998, "999 bytes", "998 bytes"},
        {4560000000, 4560000001, "4.560000000 GB", "4.560000001 GB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " and " + std::to_string(c.b));
        const auto [first, second] = FormatBytesApart(c.a, c.b);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
    }
}

TEST(OverallFigures, TimeLeftInWordsRoundedAsPeopleSayIt) {
    // Seconds go up to the next multiple of five, so 41 becomes 45 and 54 becomes 55, while 10
    // stays. 3599 s come to 60 minutes and must read as 1 hour. Negative and NaN input falls in
    // with the shortest wording.
    const std::vector<std::pair<double, std::string>> cases = {
        {-3, "A few seconds left"},
        {std::nan(""), "A few seconds left"},
        {0, "A few seconds left"},
        {9.9, "A few seconds left"},
        {10, "About 10 seconds left"},
        {41, "About 45 seconds left"},
        {54, "About 55 seconds left"},
        {60, "About 1 minute left"},
        {90, "About 2 minutes left"},
        {3599, "About 1 hour left"},
        {3600 + 5 * 60, "About 1 hour 5 minutes left"},
        {7200, "About 2 hours left"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(FormatTimeLeft(seconds), text) << seconds;
}

namespace {

constexpr std::uint64_t kTotal = 100'000'000;
constexpr double kStep = 0.25;  // seconds between readings, as the dialog reads

struct Shown {
    double at;
    std::optional<double> left;
};

// Feeds readings every kStep seconds from start to end, the bytes done given
// by done(t); returns what the estimate showed.
std::vector<Shown> Feed(TTimeLeft& estimate, double start, double end, const std::function<double(double)>& done) {
    std::vector<Shown> shown;
    // The first reading comes one step after start. A quarter is exact in binary, so the summed
    // times hit marks such as 20, 30 and 45 exactly.
    for (double t = start + kStep; t <= end + 1e-9; t += kStep) {
        const auto bytes = static_cast<std::uint64_t>(std::min<double>(done(t), kTotal));
        shown.push_back({t, estimate.Update(t, bytes, kTotal)});
    }
    return shown;
}

}  // namespace

TEST(TimeLeft, AtASteadyRateItIsRightAndCountsDown) {
    TTimeLeft estimate;
    // Feeding stops one step short of the end, so that the reading that completes the run can be
    // checked by itself below.
    const auto shown = Feed(estimate, 0, 99.75, [](double t) { return t * 1e6; });  // 100 s in all
    double previous = std::numeric_limits<double>::infinity();
    for (const auto& s : shown) {
        SCOPED_TRACE(s.at);
        if (s.at < TTimeLeft::kWarmUpSeconds) {
            EXPECT_FALSE(s.left) << "nothing to go on yet";
            continue;
        }
        ASSERT_TRUE(s.left);
        EXPECT_NEAR(*s.left, 100 - s.at, 0.5);
        EXPECT_LE(*s.left, previous);
        previous = *s.left;
    }
    // Comparing the optional with 0.0 also fails if it is empty: a finished run must give zero,
    // not nothing.
    EXPECT_EQ(estimate.Update(100, kTotal, kTotal), 0.0) << "done";
}

TEST(TimeLeft, WaitsUntilAShareOfTheRunIsDone) {
    TTimeLeft estimate;
    // A slow start: 0.5% after 5 s, then steady.
    const auto shown = Feed(estimate, 0, 5, [](double t) { return t * 1e5; });
    for (const auto& s : shown) EXPECT_FALSE(s.left) << s.at;
    // 1.1 MB of 100 MB is 1.1%, and now a figure is due. Its value is not checked, just that there
    // is one.
    EXPECT_TRUE(estimate.Update(11, 1'100'000, kTotal));
}

TEST(TimeLeft, AStallMakesItClimbGraduallyAndAFasterRateBringsItDown) {
    TTimeLeft estimate;
    // 1 MB/s for 20 s, a stall of 10 s, then 4 MB/s.
    const auto done = [](double t) { return t <= 20 ? t * 1e6 : t <= 30 ? 20e6 : 20e6 + (t - 30) * 4e6; };
    const auto shown = Feed(estimate, 0, 45, done);
    double before = 0, previous = 0, highest = 0;
    for (const auto& s : shown) {
        if (!s.left) continue;
        SCOPED_TRACE(s.at);
        // Ends up as the last figure before the stall, the level the climb is measured from.
        if (s.at <= 20) before = *s.left;
        if (s.at > 20 && s.at <= 30) {
            EXPECT_LT(*s.left - previous, 5.0) << "no leap from one reading to the next";
            highest = std::max(highest, *s.left);
        }
        previous = *s.left;
    }
    EXPECT_GT(highest, before + 10) << "a stall of ten seconds is not ignored";
    // At 45 s, 80 MB are done; 20 MB at 4 MB/s are 5 s.
    ASSERT_TRUE(shown.back().left);
    // The bound lies well above the true 5 s, so the estimate may still lag behind the change of
    // rate.
    EXPECT_LT(*shown.back().left, 12);
}

TEST(TimeLeft, ReadingsWithoutTimePassingChangeNothing) {
    TTimeLeft estimate;
    Feed(estimate, 0, 10, [](double t) { return t * 1e6; });
    // Feed already gave a reading at 10 s, so this call repeats its time and fetches the figure
    // shown then. The calls below claim far more bytes at the same and at an earlier time,
    // intervals from which no rate can be worked out.
    const auto at10 = estimate.Update(10, 10'000'000, kTotal);
    ASSERT_TRUE(at10);
    EXPECT_EQ(estimate.Update(10, 50'000'000, kTotal), at10);
    EXPECT_EQ(estimate.Update(9, 50'000'000, kTotal), at10);
}

// A question open in the middle of a steady run (1 MB/s, 100 s of work):
// while it is open the time shown stands still, and once it is answered the
// estimate is the work left, as if the wait had never been.
TEST(TimeLeft, AQuestionOpenFreezesItAndTheWaitIsLeftOutOfTheRate) {
    struct Case {
        const char* what;
        double askedAt, answeredAt;
    };
    const Case cases[] = {
        {"the abort question after 20 s, open for a minute", 20, 80},
        {"a password asked before the first estimate", 1, 61},
        {"a volume asked for at the end of the warm-up", TTimeLeft::kWarmUpSeconds, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TTimeLeft estimate;
        const auto work = [&](double t) {
            return 1e6 * (t <= c.askedAt ? t : std::max(c.askedAt, t - (c.answeredAt - c.askedAt)));
        };
        Feed(estimate, 0, c.askedAt, work);
        const std::optional<double> before =
            estimate.Update(c.askedAt, static_cast<std::uint64_t>(work(c.askedAt)), kTotal);
        estimate.Pause(c.askedAt);
        for (const Shown& s : Feed(estimate, c.askedAt, c.answeredAt, work)) EXPECT_EQ(s.left, before) << s.at;
        estimate.Resume(c.answeredAt);
        const double end = c.answeredAt + 30;
        const auto after = Feed(estimate, c.answeredAt, end, work);
        ASSERT_TRUE(after.back().left);
        // 30 s of work after the answer: what is left is the run's 100 s less
        // the work done before the question and after it.
        EXPECT_NEAR(*after.back().left, 100 - c.askedAt - 30, 1.0);
    }
}
