#pragma once

#include "platform/MountTable.h"

namespace md {

// The mounts of /proc/self/mounts (getmntent) and statvfs figures in f_frsize units. Automount
// points ("autofs") are never asked for figures, so reading the table mounts nothing.
class ProcMountTable final : public MountTable {
  public:
    ProcMountTable() = default;
    // Another table in the same format, for tests.
    explicit ProcMountTable(std::string tableFile) : tableFile_(std::move(tableFile)) {}

    std::optional<std::vector<Mount>> mounts() const override;
    std::optional<Statistics> statistics(const Mount& mount) const override;
    std::optional<Statistics> statistics(const std::string& path) const override;

  private:
    std::string tableFile_ = "/proc/self/mounts";
};

}  // namespace md
