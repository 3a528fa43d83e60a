/*
 * Remembers in one flag whether receiving was last begun or ended; false before either call.
 */
#pragma once

#include "platform/RemoteControlEvents.h"

namespace md::test {

class FakeRemoteControlEvents final : public RemoteControlEvents {
  public:
    void beginReceiving() override { receiving = true; }
    void endReceiving() override { receiving = false; }

    bool receiving = false;
};

}  // namespace md::test
