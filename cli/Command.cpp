#include "cli/Command.h"

#include <unistd.h>

#include <cstdio>

#include "base/SettingsKeys.h"

namespace md::cli {
namespace {

std::vector<Command>& table() {
    static std::vector<Command> rows;
    return rows;
}

}  // namespace

Context::Context()
    : settings(paths.config() + "/" + keys::kSettingsFileName), ui(loop), app(paths, settings, ui) {}

const std::vector<Command>& commands() { return table(); }

CommandRegistration::CommandRegistration(const Command& command) { table().push_back(command); }

const Command* findCommand(const std::string& name) {
    for (const auto& c : table())
        if (name == c.name) return &c;
    return nullptr;
}

int usageError(const Command& command, const std::string& message) {
    std::fprintf(stderr, "melodrift %s: %s\nusage: melodrift %s %s\n", command.name,
                 message.c_str(), command.name, command.usage);
    return 2;
}

bool stdoutIsTerminal() { return ::isatty(1) != 0; }

}  // namespace md::cli
