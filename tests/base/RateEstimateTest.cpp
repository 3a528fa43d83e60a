#include "base/RateEstimate.h"

#include <gtest/gtest.h>

namespace md {
namespace {

TEST(RateEstimateTest, AWindowMeasuresOnlyOnceItIsLongerThanFiveSeconds) {
    RateEstimate estimate;
    EXPECT_FALSE(estimate.measurable(100)) << "no window started yet";
    EXPECT_EQ(estimate.elapsed(100), 0);
    estimate.startClock(10);
    struct Case {
        double now;
        bool measurable;
    } cases[] = {
        {10, false},
        {15, false},
        {15.001, true},
        {40, true},
        // A clock set back still counts the time between.
        {4, true},
    };
    for (const auto& c : cases) EXPECT_EQ(estimate.measurable(c.now), c.measurable) << c.now;
}

TEST(RateEstimateTest, TheRateCountsWhatWasDoneSinceTheWindowStarted) {
    RateEstimate estimate;
    estimate.startClock(0);
    estimate.countFrom(1'000'000);
    // 1 200 000 bytes more in 6 s.
    EXPECT_DOUBLE_EQ(estimate.rate(6, 2'200'000), 200'000);
    // Starting the clock again keeps the amount; counting from another amount keeps the clock.
    estimate.startClock(2);
    EXPECT_DOUBLE_EQ(estimate.rate(6, 2'200'000), 300'000);
    estimate.countFrom(0);
    EXPECT_EQ(estimate.windowStart(), 2);
    EXPECT_DOUBLE_EQ(estimate.rate(6, 2'000'000), 500'000);
    // The next window starts from where the job is now.
    estimate.nextWindow(10, 0.25);
    EXPECT_EQ(estimate.windowStart(), 10);
    EXPECT_DOUBLE_EQ(estimate.doneAtWindowStart(), 0.25);
    EXPECT_DOUBLE_EQ(estimate.rate(20, 0.5), 0.025);
}

TEST(RateEstimateTest, TheTimeLeftIsTheRestOverTheRateAndAtLeastOneSecond) {
    struct Case {
        double left;
        double rate;
        double seconds;
    } cases[] = {
        {9'000'000, 200'000, 45},
        {0.5, 0.025, 20},          // half of a conversion, a quarter done every 10 s
        {80, 200'000, 1},          // under a second still reads as one
        {0, 1, 1},                 // done
        {-1'000'001, 200'000, 1},  // an unknown length (-1) leaves a negative rest
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(RateEstimate::secondsLeft(c.left, c.rate), c.seconds)
            << c.left << " at " << c.rate;
}

}  // namespace
}  // namespace md
