#include "conversion/EngineModule.h"

#include <filesystem>
#include <system_error>

namespace md {

// An installed program finds the module in ../lib/melodrift/ beside it (a build tree or a copy
// of one keeps it in ../lib/); one run from the build tree may have been copied elsewhere, so the
// path this build wrote the module to comes last.
std::string engineModulePath() {
    std::error_code ec;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const std::filesystem::path lib = program.parent_path().parent_path() / "lib";
        for (const auto& beside : {lib / "melodrift" / MELODRIFT_ENGINE_MODULE_NAME,
                                   lib / MELODRIFT_ENGINE_MODULE_NAME}) {
            if (std::filesystem::is_regular_file(beside, ec)) return beside.string();
        }
    }
    return MELODRIFT_ENGINE_MODULE_PATH;
}

}  // namespace md
