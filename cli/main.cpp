/*
 * Starts the command named by the first argument and passes it the remaining ones. Help, version
 * and unknown names are dealt with before a Context exists. The commands come from the registry
 * that findCommand and commands() read. A missing or unknown command exits with 2; otherwise a
 * command's own status is returned.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/Command.h"

#ifndef MELODRIFT_VERSION
#define MELODRIFT_VERSION "0"
#endif

namespace {

void printHelp() {
    std::printf(
        "Melodrift %s: turn videos into music files, find and download media, manage files.\n\n"
        "usage: melodrift COMMAND [ARGS...]\n       melodrift --help | --version\n\n"
        "commands:\n",
        MELODRIFT_VERSION);
    auto rows = md::cli::commands();
    // Sorts a copy, by text, since comparing the name pointers would order them by address.
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return std::strcmp(a.name, b.name) < 0; });
    for (const auto& c : rows) std::printf("  %-10s %s\n", c.name, c.summary);
    std::printf(
        "\n'melodrift COMMAND --help' shows a command's arguments.\n"
        "Files live in the documents folder; MELODRIFT_HOME moves every folder below it.\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        printHelp();
        return args.empty() ? 2 : 0;
    }
    if (args[0] == "--version") {
        std::printf("melodrift %s\n", MELODRIFT_VERSION);
        return 0;
    }
    const md::cli::Command* command = md::cli::findCommand(args[0]);
    if (!command) {
        std::fprintf(stderr, "melodrift: unknown command '%s' (see melodrift --help)\n",
                     args[0].c_str());
        return 2;
    }
    std::vector<std::string> rest(args.begin() + 1, args.end());
    // Found anywhere among the arguments, even after "--" or as an option's value, so the command
    // itself does not run.
    if (std::find(rest.begin(), rest.end(), "--help") != rest.end()) {
        std::printf("usage: melodrift %s %s\n%s\n", command->name, command->usage,
                    command->summary);
        return 0;
    }
    md::cli::Context context;
    int status = md::cli::runCommand(*command, context, rest);
    // Runs after the command, on the Context it used, and leaves the exit status as it was.
    md::cli::reportDamagedSettings(context);
    return status;
}
