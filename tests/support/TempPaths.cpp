/*
 * Builds a folder's path under the base and creates it on each request, leaving an existing one
 * untouched.
 */
#include "tests/support/TempPaths.h"

#include <filesystem>

namespace md::test {

std::string TempPaths::resources() const { return MELODRIFT_SOURCE_DIR "/resources"; }

std::string TempPaths::make(const std::string& name) const {
    std::filesystem::create_directories(base_ + "/" + name);
    return base_ + "/" + name;
}

}  // namespace md::test
