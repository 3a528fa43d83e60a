/*
 * Converts the system clock's time since its epoch into fractional seconds.
 */
#include "platform/posix/SystemClock.h"

#include <chrono>

namespace md {

double SystemClock::now() const {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace md
