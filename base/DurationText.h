#pragma once

#include <string>

namespace md {

// The short remaining-time text of progress rows and the conversion panel: "45s" up to a minute,
// then whole minutes ("2m") below an hour, then whole hours ("2hr"). Callable from any thread.
class DurationText {
  public:
    // `seconds` must be positive; the thresholds compare the exact value, the figure shown is of
    // whole seconds.
    static std::string compact(double seconds);
};

}  // namespace md
