/*
 * Checks that hasDefaultRoute() can tell from the kernel's routing tables whether there is a way
 * off the machine. The reader takes a root directory, so the first test lays out hand-written IPv4
 * and IPv6 tables and an interface flags file in a temporary folder. The second links the same
 * place to the tables of a child process in its own network namespace, which shows the parser what
 * a kernel really prints.
 */
#include "platform/posix/ProcReachability.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/TempDir.h"

namespace md {
namespace {

// A default route has zeros for both destination and mask, the subnet row for neither. In Flags
// the lowest bit means the route is up: 0003 has it, and the "route not up" case below uses 0002.
const std::string kIpv4Header =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
const std::string kIpv4Default = "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
const std::string kIpv4Subnet = "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
const std::string kIpv6Default =
    "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
    "fd000000000000000000000000000001 00000400 00000002 00000000 00000003     eth0\n";
// The kernel's own "no route" entry: ::/0 on lo, not up.
const std::string kIpv6Unreachable =
    "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
    "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n";

TEST(ProcReachability, DefaultRoutesOnUsableInterfaces) {
    const struct {
        const char* name;
        std::string route;
        std::string ipv6;
        // The lowest bit says the interface is up: 0x1003 has it and 0x1002 lacks it.
        const char* eth0Flags;  // nullptr: no /sys
        bool reachable;
    } cases[] = {
        {"IPv4 default route", kIpv4Header + kIpv4Subnet + kIpv4Default, "", "0x1003", true},
        {"only a subnet", kIpv4Header + kIpv4Subnet, kIpv6Unreachable, "0x1003", false},
        {"IPv6 default route", kIpv4Header, kIpv6Unreachable + kIpv6Default, "0x1003", true},
        {"interface down", kIpv4Header + kIpv4Default, kIpv6Default, "0x1002", false},
        {"route not up", kIpv4Header + "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\n", "",
         "0x1003", false},
        {"through loopback", kIpv4Header + "lo\t00000000\t00000000\t0001\t0\t0\t0\t00000000\n", "",
         "0x1003", false},
        {"no /sys", kIpv4Header + kIpv4Default, "", nullptr, true},
        {"empty tables", "", "", "0x1003", false},
        {"garbage", "x\nyy zz\n\t\t\n", "1 2 3\n", "0x1003", false},
    };
    for (const auto& c : cases) {
        test::TempDir root;
        root.write("proc/net/route", c.route);
        root.write("proc/net/ipv6_route", c.ipv6);
        // With a null pointer the file is not created at all, which shows that an interface of
        // unknown state still counts as usable.
        if (c.eth0Flags) root.write("sys/class/net/eth0/flags", std::string(c.eth0Flags) + "\n");
        EXPECT_EQ(ProcReachability(root.path()).hasDefaultRoute(), c.reachable) << c.name;
    }
}

TEST(ProcReachability, ANetworkNamespaceWithoutAWayOutHasNoRoute) {
    // The tables of a process in a namespace of its own are read where the kernel shows them.
    pid_t child = -1;
    // A new network namespace starts with nothing but a loopback interface. The 30 seconds bound
    // the child's life should this test die before killing it.
    const char* argv[] = {"unshare", "-n", "sleep", "30", nullptr};
    ASSERT_EQ(posix_spawnp(&child, "unshare", nullptr, nullptr, const_cast<char**>(argv), environ),
              0);
    const std::string ownNet = "/proc/self/ns/net";
    const std::string childNet = "/proc/" + std::to_string(child) + "/ns/net";
    bool moved = false;
    // The spawn returns before unshare has changed namespace, so poll for up to 200 * 10 ms = 2 s.
    // A link that cannot be read gives an empty path, which also differs from our own, hence the
    // second check for the route file.
    for (int i = 0; i < 200 && !moved; ++i) {
        std::error_code ec;
        moved = std::filesystem::read_symlink(childNet, ec) !=
                    std::filesystem::read_symlink(ownNet, ec) &&
                std::filesystem::exists("/proc/" + std::to_string(child) + "/net/route", ec);
        if (!moved) usleep(10'000);
    }
    if (!moved) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        GTEST_SKIP() << "no network namespace could be made here";
    }
    test::TempDir root;
    std::filesystem::create_directories(root / "proc");
    // The child's number is spelled out because /proc/net leads to the reading process's own
    // tables.
    std::filesystem::create_symlink("/proc/" + std::to_string(child) + "/net", root / "proc/net");
    EXPECT_FALSE(ProcReachability(root.path()).hasDefaultRoute());
    // The child has to live until the check is done, since its tables vanish with it. Killing
    // first keeps waitpid from lasting as long as the sleep.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

}  // namespace
}  // namespace md
