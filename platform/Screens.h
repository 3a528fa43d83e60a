#pragma once

#include <functional>
#include <string>
#include <vector>

namespace md {

// The displays the application may use. Main thread only.
class Screens {
  public:
    struct Bounds {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    struct Screen {
        std::string name;
        Bounds bounds;
    };
    struct Handlers {
        std::function<void(const Screen&)> added;
        std::function<void(const Screen&)> removed;
    };

    virtual ~Screens() = default;

    // The screen of the main window first; the next one is the external screen. A desktop that
    // has not opted into an external screen reports only the first.
    virtual std::vector<Screen> screens() const = 0;
    // Replaces the handlers; empty handlers stop the reports.
    virtual void setHandlers(Handlers handlers) = 0;
};

}  // namespace md
