/*
 * Formats a download's byte counts and remaining time as short row texts, and its progress as a
 * fraction. Units are binary, with one decimal.
 */
#include "downloads/DownloadRowText.h"

#include <cstdio>

#include "base/DurationText.h"

namespace md {
namespace {

// `pattern` must take a double and then two strings, in that order; text beyond 511 characters is
// cut off.
std::string format(const char* pattern, double value, const std::string& a, const std::string& b) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, pattern, value, a.c_str(), b.c_str());
    return buffer;
}

}  // namespace

std::string DownloadRowText::timeText(double timeRemaining) {
    return timeRemaining > 0 ? DurationText::compact(timeRemaining) : std::string();
}

std::string DownloadRowText::sizeText(std::int64_t bytes) {
    auto x = static_cast<float>(bytes);
    char buffer[64];
    // 1536 bytes give "1.5KB"; 1048576 is the first size shown in MB, as "1.0MB".
    if (x < 1048576.0f)
        std::snprintf(buffer, sizeof buffer, "%0.1fKB", x / 1024.0);
    else if (x < 1073741824.0f)
        std::snprintf(buffer, sizeof buffer, "%0.1fMB", x / 1048576.0);
    else
        std::snprintf(buffer, sizeof buffer, "%0.1fGB", x / 1073741824.0);
    return buffer;
}

std::string DownloadRowText::receivedText(std::int64_t received, std::int64_t total,
                                          const std::string& suffix) {
    auto y = static_cast<float>(received);
    // 524288 of 3145728 bytes with suffix "45s" reads "512.0KB/3.0MB 45s". The received part has
    // no GB step: 2147483648 bytes show as "2048.0MB".
    if (y < 1048576.0f) return format("%0.1fKB/%s %s", y / 1024.0, sizeText(total), suffix);
    return format("%0.1fMB/%s %s", y / 1048576.0, sizeText(total), suffix);
}

float DownloadRowText::progress(std::int64_t received, std::int64_t total) {
    return total == 0 ? 0.0f : static_cast<float>(received) / static_cast<float>(total);
}

}  // namespace md
