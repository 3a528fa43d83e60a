#include "platform/posix/ProcReachability.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace md {
namespace {

constexpr unsigned long kRouteUp = 0x0001;   // RTF_UP
constexpr unsigned long kInterfaceUp = 0x1;  // IFF_UP
constexpr unsigned long kLoopback = 0x8;     // IFF_LOOPBACK
// Far more routes than a machine has: a table that long is read no further.
constexpr int kMaxRoutes = 100'000;

bool parseHex(const std::string& text, unsigned long& out) {
    if (text.empty() || text.size() > 16) return false;
    char* end = nullptr;
    out = std::strtoul(text.c_str(), &end, 16);
    return end && *end == '\0';
}

}  // namespace

bool ProcReachability::hasDefaultRoute() const { return ipv4DefaultRoute() || ipv6DefaultRoute(); }

bool ProcReachability::interfaceUsable(const std::string& name) const {
    if (name.empty() || name == "lo" || name.find('/') != std::string::npos || name[0] == '.')
        return false;
    std::ifstream in(root_ + "/sys/class/net/" + name + "/flags");
    std::string text;
    unsigned long flags = 0;
    // Without /sys (a chroot), the route's own up flag has to do.
    if (!in || !(in >> text)) return true;
    if (text.rfind("0x", 0) == 0) text.erase(0, 2);
    if (!parseHex(text, flags)) return false;
    return (flags & kInterfaceUp) && !(flags & kLoopback);
}

bool ProcReachability::ipv4DefaultRoute() const {
    // Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT, in hex.
    std::ifstream in(root_ + "/proc/net/route");
    std::string line;
    if (!std::getline(in, line)) return false;  // the header
    for (int n = 0; n < kMaxRoutes && std::getline(in, line); ++n) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flagsText, refcnt, use, metric, mask;
        if (!(fields >> iface >> destination >> gateway >> flagsText >> refcnt >> use >> metric >>
              mask))
            continue;
        unsigned long dest = 0, flags = 0, netmask = 0;
        if (!parseHex(destination, dest) || !parseHex(flagsText, flags) || !parseHex(mask, netmask))
            continue;
        if (dest == 0 && netmask == 0 && (flags & kRouteUp) && interfaceUsable(iface)) return true;
    }
    return false;
}

bool ProcReachability::ipv6DefaultRoute() const {
    // destination, its prefix length, source, its prefix length, next hop, metric, refcount,
    // use, flags, interface.
    std::ifstream in(root_ + "/proc/net/ipv6_route");
    std::string line;
    for (int n = 0; n < kMaxRoutes && std::getline(in, line); ++n) {
        std::istringstream fields(line);
        std::string destination, prefix, source, sourcePrefix, nextHop, metric, refcnt, use,
            flagsText, iface;
        if (!(fields >> destination >> prefix >> source >> sourcePrefix >> nextHop >> metric >>
              refcnt >> use >> flagsText >> iface))
            continue;
        unsigned long flags = 0;
        if (destination != std::string(32, '0') || prefix != "00" || !parseHex(flagsText, flags))
            continue;
        if ((flags & kRouteUp) && interfaceUsable(iface)) return true;
    }
    return false;
}

}  // namespace md
