/*
 * Lists the saved resume positions, or sets or removes one. An edit is made on a copy of the
 * loaded list, and both lists go to the save, which is reached only after an edit; listing and
 * errors return before it.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "cli/Command.h"
#include "cli/DocumentArgs.h"
#include "platform/Url.h"

namespace md::cli {
namespace {

int runPositions(Context& context, const Arguments& arguments) {
    const std::vector<std::string>& args = arguments.operands;
    // This must be the name registered below, since the result is dereferenced at once.
    const Command& self = *findCommand("positions");
    const PlayState::List loaded = loadPositions(context);
    PlayState::List positions = loaded;
    if (args.empty()) {
        for (const PlayState& state : positions) {
            // A stored path that does not parse as a URL is printed as it is.
            auto url = Url::parse(state.filePath());
            std::printf("%.3f\t%s\n", state.playStart(),
                        url ? url->filePath().c_str() : state.filePath().c_str());
        }
        return 0;
    }
    if (args[0] == "--set" && args.size() == 3) {
        char* end = nullptr;
        double seconds = std::strtod(args[2].c_str(), &end);
        // Refuses an empty argument, trailing text such as 12x, and inf, nan or 1e999, which
        // overflows to infinity.
        if (end == args[2].c_str() || *end != '\0' || !std::isfinite(seconds) || seconds < 0)
            return usageError(self, "SECONDS must be a number of seconds");
        auto path = documentPath(context, "positions", args[1]);
        if (!path) return 1;
        PlayState::savePlayState(positions, PlayState::keyFor(*path), seconds);
    } else if (args[0] == "--remove" && args.size() == 2) {
        auto path = documentPath(context, "positions", args[1]);
        if (!path) return 1;
        // Uses the same key as --set, so both find the same entry.
        PlayState::removePlayState(positions, PlayState::keyFor(*path));
    } else {
        return usageError(self, "unknown arguments");
    }
    savePositions(context, loaded, positions);
    return 0;
}

const CommandRegistration registration({"positions", "[--set FILE SECONDS | --remove FILE]",
                                        "list the saved resume positions, or set or remove one",
                                        runPositions});

}  // namespace
}  // namespace md::cli
