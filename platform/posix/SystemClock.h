/*
 * A Clock whose readings can jump when the system time is set.
 */
#pragma once

#include "platform/Clock.h"

namespace md {

class SystemClock final : public Clock {
  public:
    double now() const override;
};

}  // namespace md
