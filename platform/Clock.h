#pragma once

namespace md {

// Wall-clock time in seconds since the Unix epoch. File dates are compared with it, and rate and
// time-remaining rules measure with it, so tests replace it with a settable clock.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
};

}  // namespace md
