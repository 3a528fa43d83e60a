#pragma once

namespace md {

// Whether the passcode cover is up: nothing else may show over it meanwhile. Main thread.
class LockCover {
  public:
    virtual ~LockCover() = default;
    virtual bool lockCoverUp() const = 0;
};

}  // namespace md
