/*
 * Lists mounts from a mount table file and asks statvfs for their space figures. A caller can pass
 * an entry from mounts() to statistics(), which filters by type before querying its directory.
 */
#include "platform/posix/ProcMountTable.h"

#include <mntent.h>
#include <sys/statvfs.h>

#include <cstdio>

namespace md {

std::optional<std::vector<MountTable::Mount>> ProcMountTable::mounts() const {
    FILE* table = setmntent(tableFile_.c_str(), "re");
    if (!table) return std::nullopt;
    std::vector<Mount> result;
    struct mntent entry {};
    char buffer[4096];
    // The entry's strings lie in the buffer and last only until the next call.
    while (getmntent_r(table, &entry, buffer, sizeof buffer)) {
        result.push_back({entry.mnt_fsname, entry.mnt_dir, entry.mnt_type});
    }
    endmntent(table);
    return result;
}

std::optional<MountTable::Statistics> ProcMountTable::statistics(const Mount& mount) const {
    // Asking an automount point for figures would mount what it stands for.
    if (mount.type == "autofs") return std::nullopt;
    return statistics(mount.directory);
}

std::optional<MountTable::Statistics> ProcMountTable::statistics(const std::string& path) const {
    struct statvfs figures {};
    if (statvfs(path.c_str(), &figures) != 0) return std::nullopt;
    // Block counts are in units of f_frsize: 1000 blocks of 4096 make 4096000 bytes.
    return Statistics{figures.f_frsize, figures.f_blocks, figures.f_bfree, figures.f_bavail};
}

}  // namespace md
