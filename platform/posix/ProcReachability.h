#pragma once

#include <string>

#include "platform/Reachability.h"

namespace md {

// Reads the kernel's routing tables: a default route (0.0.0.0/0 in /proc/net/route, ::/0 in
// /proc/net/ipv6_route) that is up, through an interface that is up (/sys/class/net/IF/flags)
// and not a loopback. Inside a network namespace without a way out (`unshare -n`) there is none.
// Callable from any thread.
class ProcReachability final : public Reachability {
  public:
    // `root` is prepended to /proc and /sys, for tests on fixtures.
    explicit ProcReachability(std::string root = {}) : root_(std::move(root)) {}

    bool hasDefaultRoute() const override;

  private:
    bool interfaceUsable(const std::string& name) const;
    bool ipv4DefaultRoute() const;
    bool ipv6DefaultRoute() const;

    std::string root_;
};

}  // namespace md
