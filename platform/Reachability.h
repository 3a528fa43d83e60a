#pragma once

namespace md {

// Whether the machine has a way out to the network at all. Callable from any thread; each
// call looks afresh and never blocks on the network.
class Reachability {
  public:
    virtual ~Reachability() = default;

    // True when a default route exists through an interface that is up and not a loopback.
    virtual bool hasDefaultRoute() const = 0;
};

}  // namespace md
