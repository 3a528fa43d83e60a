/*
 * Derives a job's speed and remaining time from a movable starting time and amount.
 */
#include "base/RateEstimate.h"

#include <algorithm>
#include <cmath>

namespace md {

void RateEstimate::nextWindow(double now, double done) {
    start_ = now;
    doneAtStart_ = done;
}

double RateEstimate::elapsed(double now) const { return start_ ? std::fabs(now - *start_) : 0; }

bool RateEstimate::measurable(double now) const {
    return start_ && elapsed(now) > kShortestWindowSeconds;
}

// From 100 at second 10 to 400 at second 20 gives 30 per second; zero elapsed time would divide by
// zero.
double RateEstimate::rate(double now, double done) const {
    return (done - doneAtStart_) / elapsed(now);
}

double RateEstimate::secondsLeft(double left, double rate) { return std::max(left / rate, 1.0); }

}  // namespace md
