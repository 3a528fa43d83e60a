/*
 * Returns the version compiled in as MELODRIFT_VERSION; without it, compilation stops.
 */
#include "base/BuildSettings.h"

#ifndef MELODRIFT_VERSION
#error "MELODRIFT_VERSION is set by base/CMakeLists.txt"
#endif

namespace md::build {

const char* version() { return MELODRIFT_VERSION; }

}  // namespace md::build
