#pragma once

#include <string_view>

namespace md {

// The main screen's diagnostic sink. It keeps nothing: messages leave no trace anywhere.
class Logger {
  public:
    void log(std::string_view) {}
    void reset() {}
};

}  // namespace md
