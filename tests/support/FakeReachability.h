/*
 * Answers the default route question from a flag the test can flip; it starts out true.
 */
#pragma once

#include <atomic>

#include "platform/Reachability.h"

namespace md::test {

class FakeReachability final : public Reachability {
  public:
    bool hasDefaultRoute() const override { return route; }

    // Atomic, so one thread may change it while another reads it.
    std::atomic<bool> route{true};
};

}  // namespace md::test
