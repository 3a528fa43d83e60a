#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/MountTable.h"

namespace md {

// One mounted file system with its size figures in bytes.
struct MountPoints {
    std::string deviceNode;
    std::string directory;
    std::int64_t usedBytes = 0;
    std::int64_t availableBytes = 0;
    std::int64_t freeBytes = 0;
    std::int64_t totalBytes = 0;
};

// Storage space for the files pane's footer. Reads the mount table afresh on every call; any
// thread.
class DiskInfo {
  public:
    // Every mount in table order; one whose figures cannot be read has zeros. Empty when the
    // table cannot be read.
    static std::vector<MountPoints> diskInfo(const MountTable& table);
    // The file system that holds `path`: its figures, with the mount (the longest mount point
    // containing the path's real location) as device and directory. Nothing when unreadable.
    static std::optional<MountPoints> mountFor(const MountTable& table, const std::string& path);
    // "Remaining space: %.2f GB (%.0f%%)" over the given mounts, summed in single precision as
    // the footer always was; empty when their total size is 0, so nothing divides by zero.
    static std::string footerText(const std::vector<MountPoints>& mounts);
    // The footer for the folder the pane shows: the file system holding it.
    static std::string footerText(const MountTable& table, const std::string& folder);
};

}  // namespace md
