#pragma once

#include <cstdint>
#include <string>

namespace md {

// The texts of a download's row: the amount received against the total, and the time left.
// Stateless; callable from any thread.
class DownloadRowText {
  public:
    // "45s", "2m", "2hr"; empty for 0 (no estimate yet).
    static std::string timeText(double timeRemaining);
    // A size in KB below 1048576 bytes, MB below 1073741824, GB from there on.
    static std::string sizeText(std::int64_t bytes);
    // "<received>/<total> <suffix>", the received amount in KB below 1048576 bytes, else in MB.
    static std::string receivedText(std::int64_t received, std::int64_t total,
                                    const std::string& suffix);
    // The progress bar's value: received over total, 0 while the total is 0.
    static float progress(std::int64_t received, std::int64_t total);
};

}  // namespace md
