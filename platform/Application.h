#pragma once

namespace md {

// The running application as a whole. The core never ends the process itself: it asks the
// front end, which leaves its event loop and unwinds. Main thread only.
class Application {
  public:
    virtual ~Application() = default;

    // Ends the application with that exit status once the current event has been handled.
    virtual void terminate(int status) = 0;
};

}  // namespace md
