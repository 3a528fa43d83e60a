/*
 * Turns the mount table into size figures and formats them for the footer. The footer path runs
 * from a folder through mountFor, which reads the figures for the path itself and uses the table
 * just to name the mount, and on into footerText. Nothing is cached, and a failed look-up shows as
 * zeros, an empty optional or an empty text.
 */
#include "files/DiskInfo.h"

#include <cstdio>
#include <filesystem>

namespace md {
namespace {

// Used space is counted from the free blocks, not the available ones, which may be fewer because
// of reserved space. With 1000 blocks of 4096 bytes, 300 free and 250 available, used is 700 *
// 4096 = 2867200, so used and available need not add up to the total.
void fill(MountPoints& point, const MountTable::Statistics& s) {
    auto bytes = [&](std::uint64_t blocks) {
        return static_cast<std::int64_t>(blocks * s.blockSize);
    };
    point.totalBytes = bytes(s.blocks);
    point.freeBytes = bytes(s.freeBlocks);
    point.availableBytes = bytes(s.availableBlocks);
    point.usedBytes = bytes(s.blocks >= s.freeBlocks ? s.blocks - s.freeBlocks : 0);
}

// The slash test keeps /mnt/a from claiming /mnt/ab. Indexing at mountPoint.size() stays in range
// because equality was ruled out first.
bool contains(const std::string& mountPoint, const std::string& path) {
    if (mountPoint == "/") return true;
    return path == mountPoint || (path.starts_with(mountPoint) && path[mountPoint.size()] == '/');
}

}  // namespace

std::vector<MountPoints> DiskInfo::diskInfo(const MountTable& table) {
    std::vector<MountPoints> result;
    auto mounts = table.mounts();
    if (!mounts) return result;
    for (const MountTable::Mount& mount : *mounts) {
        MountPoints point;
        point.deviceNode = mount.source;
        point.directory = mount.directory;
        if (auto figures = table.statistics(mount)) fill(point, *figures);
        result.push_back(std::move(point));
    }
    return result;
}

std::optional<MountPoints> DiskInfo::mountFor(const MountTable& table, const std::string& path) {
    auto figures = table.statistics(path);
    if (!figures) return std::nullopt;
    MountPoints point;
    fill(point, *figures);
    std::error_code ec;
    // The table is matched by text, so links in the path are resolved first; otherwise a link into
    // another mount would be credited to the mount holding the link.
    std::string real = std::filesystem::weakly_canonical(path, ec).string();
    if (ec) real = path;
    if (auto mounts = table.mounts()) {
        // The last of equally long matches is the mount on top.
        size_t best = 0;
        for (const MountTable::Mount& mount : *mounts) {
            if (contains(mount.directory, real) && mount.directory.size() >= best) {
                best = mount.directory.size();
                point.deviceNode = mount.source;
                point.directory = mount.directory;
            }
        }
    }
    return point;
}

std::string DiskInfo::footerText(const std::vector<MountPoints>& mounts) {
    float available = 0;
    float total = 0;
    for (const MountPoints& m : mounts) {
        available += static_cast<float>(m.availableBytes);
        total += static_cast<float>(m.totalBytes);
    }
    // Written as a negated comparison so that a NaN total is turned away along with zero.
    if (!(total > 0)) return {};
    char text[96];
    // The divisor is 2^30: 53687091200 bytes available of 107374182400 give "Remaining space:
    // 50.00 GB (50%)".
    std::snprintf(text, sizeof text, "Remaining space: %.2f GB (%.0f%%)",
                  static_cast<double>(available / 1073741824.0f),
                  static_cast<double>(available * 100.0f / total));
    return text;
}

std::string DiskInfo::footerText(const MountTable& table, const std::string& folder) {
    auto point = mountFor(table, folder);
    if (!point) return {};
    return footerText(std::vector<MountPoints>{*point});
}

}  // namespace md
