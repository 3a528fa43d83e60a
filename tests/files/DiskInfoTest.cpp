/*
 * Checks how file system statistics become mount figures and the "Remaining space" line. A fake
 * table supplies block counts, so the byte sums and percentages can be worked out by hand, and the
 * real /proc-style table is then tried on a temporary folder and on a hand-written mounts file.
 * Missing data must end in zeros, an empty list or an empty text.
 */
#include "files/DiskInfo.h"

#include <gtest/gtest.h>

#include "platform/posix/ProcMountTable.h"
#include "tests/support/FakeMountTable.h"
#include "tests/support/TempDir.h"

namespace md {
namespace {

using Stats = MountTable::Statistics;

TEST(DiskInfoTest, ListsEveryMountWithItsFigures) {
    test::FakeMountTable table;
    table.table = std::vector<MountTable::Mount>{
        {"/dev/sda1", "/", "ext4"}, {"/dev/sda2", "/data", "ext4"}, {"gone", "/lost", "nfs"}};
    // The figures are block size, then total, free and available blocks. Used space is total minus
    // free, here 4096 * (1000 - 400), and does not depend on the available count.
    table.figures["/"] = Stats{4096, 1000, 400, 300};
    table.figures["/data"] = Stats{1024, 2000, 0, 0};  // full: size counts, nothing available
    auto mounts = DiskInfo::diskInfo(table);
    ASSERT_EQ(mounts.size(), 3u);
    EXPECT_EQ(mounts[0].deviceNode, "/dev/sda1");
    EXPECT_EQ(mounts[0].totalBytes, 4096000);
    EXPECT_EQ(mounts[0].freeBytes, 4096 * 400);
    EXPECT_EQ(mounts[0].availableBytes, 4096 * 300);
    EXPECT_EQ(mounts[0].usedBytes, 4096 * 600);
    EXPECT_EQ(mounts[1].availableBytes, 0);
    EXPECT_EQ(mounts[1].totalBytes, 2048000);
    EXPECT_EQ(mounts[2].totalBytes, 0);  // unreadable figures: zeros
    EXPECT_EQ(mounts[2].directory, "/lost");

    // An absent table, unlike a mount without figures, gives no entries.
    table.table.reset();
    EXPECT_TRUE(DiskInfo::diskInfo(table).empty());
}

TEST(DiskInfoTest, FooterText) {
    struct Case {
        const char* name;
        std::vector<MountPoints> mounts;
        std::string text;
    } cases[] = {
        {"nothing read", {}, ""},
        {"only zero sizes", {{"a", "/", 0, 0, 0, 0}}, ""},
        {"half free", {{"a", "/", 0, 1LL << 30, 0, 2LL << 30}}, "Remaining space: 1.00 GB (50%)"},
        {"two volumes",
         {{"a", "/", 0, 1LL << 30, 0, 3LL << 30}, {"b", "/d", 0, 2LL << 30, 0, 3LL << 30}},
         "Remaining space: 3.00 GB (50%)"},
        {"full", {{"a", "/", 0, 0, 0, 5LL << 30}}, "Remaining space: 0.00 GB (0%)"},
    };
    // Volumes are summed before the percentage is taken: 1 + 2 GB left of 3 + 3 GB is 3.00 GB and
    // 50%. A total of zero gives no text, while a full disk still prints 0%.
    for (const auto& c : cases) EXPECT_EQ(DiskInfo::footerText(c.mounts), c.text) << c.name;
}

TEST(DiskInfoTest, TheFooterShowsTheFileSystemOfTheFolder) {
    test::TempDir dir;
    test::FakeMountTable table;
    table.table = std::vector<MountTable::Mount>{{"root", "/", "ext4"}, {"tmp", "/tmp", "tmpfs"}};
    // The figures are stored under the folder itself, not under a mount point, so the text appears
    // only if the folder is what gets asked. 256 * 1024 available blocks of 1024 bytes are 0.25 GB
    // of 1 GB; the larger free count must not be used.
    table.figures[dir.path()] = Stats{1024, 1024 * 1024, 512 * 1024, 256 * 1024};
    EXPECT_EQ(DiskInfo::footerText(table, dir.path()), "Remaining space: 0.25 GB (25%)");
    EXPECT_EQ(DiskInfo::footerText(table, dir / "unknown"), "");

    // The real table knows the folder's file system.
    ProcMountTable real;
    auto mount = DiskInfo::mountFor(real, dir.path());
    ASSERT_TRUE(mount.has_value());
    EXPECT_GT(mount->totalBytes, 0);
    // Inside a chroot no mount line covers the folder: the figures still come from the folder.
    if (!mount->directory.empty()) {
        EXPECT_EQ(dir.path().rfind(mount->directory, 0), 0u);
    }
    EXPECT_NE(DiskInfo::footerText(real, dir.path()), "");
}

TEST(DiskInfoTest, ReadsAMountTableFileWithoutTouchingAutomounts) {
    test::TempDir dir;
    std::string file = dir.write("mounts",
                                 "/dev/root / ext4 rw 0 0\n"
                                 "systemd-1 " +
                                     dir.path() +
                                     " autofs rw 0 0\n"
                                     "my\\040disk /media/a\\040b vfat rw 0 0\n");
    // Mount tables write a space as the octal escape \040, which has to be decoded in both the
    // source and the directory.
    ProcMountTable table(file);
    auto mounts = table.mounts();
    ASSERT_TRUE(mounts.has_value());
    ASSERT_EQ(mounts->size(), 3u);
    EXPECT_EQ((*mounts)[2].source, "my disk");
    EXPECT_EQ((*mounts)[2].directory, "/media/a b");
    // The automount point exists and is readable, yet it is not asked.
    EXPECT_FALSE(table.statistics((*mounts)[1]).has_value());
    EXPECT_TRUE(table.statistics((*mounts)[0]).has_value());
    EXPECT_FALSE(ProcMountTable(dir / "none").mounts().has_value());
}

}  // namespace
}  // namespace md
