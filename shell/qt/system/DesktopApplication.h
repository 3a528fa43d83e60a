#pragma once

#include "platform/Application.h"

namespace md {

// Ends the desktop application by leaving its event loop once the current event is handled, so
// that everything unwinds as after closing the window. Main thread only.
class DesktopApplication final : public Application {
  public:
    void terminate(int status) override;
};

}  // namespace md
