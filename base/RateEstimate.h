#pragma once

#include <optional>

namespace md {

// The time a job still needs, from how fast it advanced over a measuring window: the amount
// done since the window started, over the seconds since then. The download rows count bytes and
// the conversion panel fractions of the whole; both estimate this way, so both texts behave
// alike. Each owner decides when a window ends (nextWindow). One owner's thread only.
class RateEstimate {
  public:
    // A window no longer than this has measured too little to estimate from.
    static constexpr double kShortestWindowSeconds = 5;

    // When the current window started; none before the first start.
    std::optional<double> windowStart() const { return start_; }
    // The amount done when the current window started.
    double doneAtWindowStart() const { return doneAtStart_; }

    // The window's clock starts at `now`; the amount it counts from stays.
    void startClock(double now) { start_ = now; }
    // The window counts from `done`; its clock stays.
    void countFrom(double done) { doneAtStart_ = done; }
    // The next window starts at `now` from `done`.
    void nextWindow(double now, double done);

    // Seconds since the window started, whichever way the clock moved; 0 before any start.
    double elapsed(double now) const;
    // True once the window has run longer than kShortestWindowSeconds.
    bool measurable(double now) const;
    // The amount per second over the window so far; only when measurable.
    double rate(double now, double done) const;

    // Seconds to do `left` at `rate` per second, at least 1: an estimate under a second still
    // reads as one second, never as nothing.
    static double secondsLeft(double left, double rate);

  private:
    std::optional<double> start_;
    double doneAtStart_ = 0;
};

}  // namespace md
