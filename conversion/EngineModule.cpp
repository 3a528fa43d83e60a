#include "conversion/EngineModule.h"

#include <filesystem>
#include <system_error>

namespace md {

// An installed program finds the module in ../lib/ beside it; one run from the build tree may
// have been copied elsewhere, so the path this build wrote the module to comes second.
std::string engineModulePath() {
    std::error_code ec;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        std::filesystem::path beside =
            program.parent_path().parent_path() / "lib" / MELODRIFT_ENGINE_MODULE_NAME;
        if (std::filesystem::is_regular_file(beside, ec)) return beside.string();
    }
    return MELODRIFT_ENGINE_MODULE_PATH;
}

}  // namespace md
