#pragma once

#include <map>

#include "platform/MountTable.h"

namespace md::test {

// A mount table as data: the mounts in order and the figures per mount point (and per path).
class FakeMountTable final : public MountTable {
  public:
    std::optional<std::vector<Mount>> mounts() const override { return table; }
    std::optional<Statistics> statistics(const Mount& mount) const override {
        return statistics(mount.directory);
    }
    std::optional<Statistics> statistics(const std::string& path) const override {
        auto it = figures.find(path);
        if (it == figures.end()) return std::nullopt;
        return it->second;
    }

    std::optional<std::vector<Mount>> table = std::vector<Mount>{};
    std::map<std::string, Statistics> figures;
};

}  // namespace md::test
