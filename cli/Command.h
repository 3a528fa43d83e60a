#pragma once

#include <string>
#include <vector>

#include "app/MainAppDelegate.h"
#include "cli/Arguments.h"
#include "platform/posix/JsonSettingsStore.h"
#include "platform/posix/SystemClock.h"
#include "platform/posix/TerminalUI.h"
#include "platform/posix/ThreadRunLoop.h"
#include "platform/posix/XdgPaths.h"

namespace md::cli {

// The real ports wired together for one command; built only when a command runs.
struct Context {
    Context();

    XdgPaths paths;
    JsonSettingsStore settings;
    ThreadRunLoop loop;
    SystemClock clock;
    TerminalUI ui;
    MainAppDelegate app;
};

struct Command {
    const char* name;
    const char* usage;    // arguments after the name
    const char* summary;  // one line for --help
    int (*run)(Context& context, const Arguments& args);
    // How the arguments read; nullptr: every argument is an operand, for the command to judge.
    const ArgumentRules* arguments = nullptr;
};

// The command table. Each command file adds its row with a static CommandRegistration.
const std::vector<Command>& commands();

struct CommandRegistration {
    explicit CommandRegistration(const Command& command);
};

// Prints "melodrift NAME: message" and the command's usage on standard error; returns 2.
int usageError(const Command& command, const std::string& message);
const Command* findCommand(const std::string& name);
// Reads the arguments by the command's rules and runs it; a usage error (2) when they do not fit.
int runCommand(const Command& command, Context& context, const std::vector<std::string>& args);

// Tells the user, on standard error, that the settings file could not be read and where it was
// kept when a change replaced it. Called once, after the command.
void reportDamagedSettings(const Context& context);

// Every command opens the settings read-only; this lets the one change the user asked for
// through, and nothing else the command did on its way.
class SettingsWriteScope {
  public:
    explicit SettingsWriteScope(JsonSettingsStore& settings);
    ~SettingsWriteScope();
    SettingsWriteScope(const SettingsWriteScope&) = delete;
    SettingsWriteScope& operator=(const SettingsWriteScope&) = delete;

  private:
    JsonSettingsStore& settings_;
};

// The store keeps a change in memory when the file cannot be written: 0 when the last change
// reached the file, otherwise 1 after saying so as `command`.
int settingsSaved(const Context& context, const char* command);

// True when standard output is a terminal (progress bars) rather than a pipe (plain lines).
bool stdoutIsTerminal();

}  // namespace md::cli
