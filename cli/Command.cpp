/*
 * Keeps the command table and the steps that commands share: lookup, reading arguments, running,
 * and reporting on the settings file. Static registrations fill the table, findCommand picks a
 * row, and runCommand reads the arguments and calls the row's function. Settings start read-only
 * and accept writes to the file only while a SettingsWriteScope is alive.
 */
#include "cli/Command.h"

#include <unistd.h>

#include <cstdio>

#include "base/SettingsKeys.h"

namespace md::cli {
namespace {

std::vector<Command>& table() {
    // Built on first use, because registrations in other source files run during static
    // initialization in no fixed order. A plain global vector might not be constructed yet when
    // the first of them adds its row.
    static std::vector<Command> rows;
    return rows;
}

}  // namespace

// Commands only read settings: the start-up's own writes (the browser identity, the hints) stay
// in memory, and a command that means to change a setting opens the store for that change.
Context::Context()
    : settings(paths.config() + "/" + keys::kSettingsFileName, JsonSettingsStore::Access::ReadOnly),
      ui(loop),
      app(paths, settings, ui) {}

const std::vector<Command>& commands() { return table(); }

// Adding a row can move the others in memory, so pointers from findCommand hold only once
// registration is over.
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

// Bad arguments return before the command's function is called, so it has done nothing by then.
int runCommand(const Command& command, Context& context, const std::vector<std::string>& args) {
    Arguments arguments;
    if (!command.arguments)
        arguments.operands = args;
    else if (auto error = readArguments(*command.arguments, args, arguments))
        return usageError(command, *error);
    return command.run(context, arguments);
}

void reportDamagedSettings(const Context& context) {
    const JsonSettingsStore& settings = context.settings;
    if (settings.keptDamagedCopy())
        std::fprintf(stderr,
                     "melodrift: the settings file %s could not be read; it was kept as %s "
                     "before being replaced\n",
                     settings.filePath().c_str(), settings.damagedCopyPath().c_str());
    else if (settings.foundDamagedFile())
        std::fprintf(stderr,
                     "melodrift: the settings file %s could not be read; settings read as "
                     "their defaults and the file is left as it is\n",
                     settings.filePath().c_str());
}

SettingsWriteScope::SettingsWriteScope(JsonSettingsStore& settings) : settings_(settings) {
    settings_.setAccess(JsonSettingsStore::Access::ReadWrite);
}

// Sets read-only whatever the access was before, so scopes must not be nested: the end of an inner
// one would also end writing for the outer one.
SettingsWriteScope::~SettingsWriteScope() {
    settings_.setAccess(JsonSettingsStore::Access::ReadOnly);
}

// Looks at the latest write only, so call it right after the change it is to report on.
int settingsSaved(const Context& context, const char* command) {
    if (context.settings.lastWriteSucceeded()) return 0;
    std::fprintf(stderr, "melodrift %s: could not write %s\n", command,
                 context.settings.filePath().c_str());
    return 1;
}

bool stdoutIsTerminal() { return ::isatty(1) != 0; }

}  // namespace md::cli
