#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace md {

// The operating system's table of mounted file systems and their size figures. Any thread; no
// state is kept between calls.
class MountTable {
  public:
    struct Mount {
        std::string source;     // the device or source it was mounted from
        std::string directory;  // the mount point
        std::string type;       // file system type ("ext4", "autofs", …)
    };
    // Block counts, all in units of `blockSize` bytes.
    struct Statistics {
        std::uint64_t blockSize = 0;
        std::uint64_t blocks = 0;
        std::uint64_t freeBlocks = 0;
        std::uint64_t availableBlocks = 0;  // free blocks an unprivileged process may use
    };

    virtual ~MountTable() = default;
    // The mounts in the order the system reports them; nothing when the table cannot be read.
    virtual std::optional<std::vector<Mount>> mounts() const = 0;
    // Figures of the file system holding `path`; nothing when they cannot be read. Never waits
    // for a file system that is not mounted yet (an automount point is not triggered).
    virtual std::optional<Statistics> statistics(const Mount& mount) const = 0;
    virtual std::optional<Statistics> statistics(const std::string& path) const = 0;
};

}  // namespace md
