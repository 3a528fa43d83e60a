/*
 * Shows, sets or clears the passcode from the command line. Each action works on one PasscodeStore
 * built over a keyring and a private file. Set and clear first move a passcode still held in the
 * settings into that store, then change it, and finish with the same status printout that "status"
 * gives. A new passcode is read twice and has to match before anything is stored.
 */
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "base/SettingsKeys.h"
#include "cli/Command.h"
#include "platform/posix/CredentialStores.h"
#include "settings/PasscodeStore.h"
#include "settings/PasscodeViewController.h"
#include "settings/Secrets.h"
#include "settings/SetPasscodeViewController.h"

namespace md::cli {
namespace {

// Terminal echo off for one scope.
class NoEcho {
  public:
    // Only ECHO is cleared, so line editing such as backspace still works. TCSAFLUSH throws away
    // input typed before the switch, so it cannot end up in the passcode. active_ turns true only
    // when both calls succeed; otherwise the destructor leaves the terminal alone.
    NoEcho() {
        if (::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    // Runs on the early return of a failed read too, so the shell does not get back a terminal
    // without echo.
    ~NoEcho() {
        if (active_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
    }
    NoEcho(const NoEcho&) = delete;
    NoEcho& operator=(const NoEcho&) = delete;

  private:
    termios saved_{};
    bool active_ = false;
};

// One line of standard input, asked for with `prompt` (without echo) on a terminal.
std::optional<std::string> readPasscode(const char* prompt) {
    const bool terminal = ::isatty(STDIN_FILENO);
    std::string line;
    if (terminal) {
        // The prompt goes to standard error, which keeps standard output for the status lines. The
        // newline after the read stands in for the Enter key that was not echoed.
        std::fprintf(stderr, "%s", prompt);
        std::fflush(stderr);
        NoEcho quiet;
        if (!std::getline(std::cin, line)) return std::nullopt;
        std::fprintf(stderr, "\n");
    } else if (!std::getline(std::cin, line)) {
        return std::nullopt;
    }
    // Input with Windows line ends leaves a carriage return behind: "1234\r" becomes "1234".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

void printStatus(Context& context, PasscodeStore& store) {
    context.settings.synchronize();
    const bool on = PasscodeViewController::checkForPasscode(context.settings);
    const PasscodeStore::Holder holder = store.holder();
    // Unknown is kept apart from None: it prints "unknown" instead of claiming there is no
    // passcode, and the explanation follows below.
    const char* passcode = holder == PasscodeStore::Holder::Unknown ? "unknown"
                           : holder == PasscodeStore::Holder::None  ? "empty"
                                                                    : "set";
    std::printf("lock: %s\npasscode: %s\nstore: %s\n", on ? "on" : "off", passcode,
                PasscodeStore::holderName(holder));
    if (holder == PasscodeStore::Holder::Unknown)
        std::printf("%s\n", PasscodeViewController::kUnavailableMessage);
}

// A passcode an earlier version left in the settings moves into the store first.
void moveOldPasscode(Context& context, PasscodeStore& store) {
    // The settings are writable only for the length of the move and go back to read-only
    // afterwards.
    context.settings.setAccess(JsonSettingsStore::Access::ReadWrite);
    store.moveFromSettings(context.settings);
    context.settings.setAccess(JsonSettingsStore::Access::ReadOnly);
}

int runPasscode(Context& context, const Arguments& arguments) {
    const Command& self = *findCommand("passcode");
    const std::vector<std::string>& args = arguments.operands;
    if (args.size() != 1) return usageError(self, "expected status, set or clear");
    CredentialStores stores(context.paths.library(),
                            context.app.privateDirectory() + "/" + keys::kPasscodeFileName);
    PasscodeStore store(stores.keyring, stores.privateFile);
    const std::string& action = args[0];
    if (action == "status") {
        printStatus(context, store);
        return 0;
    }
    if (action == "clear") {
        // The move comes before the clear, so that a passcode coming from the settings is cleared
        // along with the rest.
        moveOldPasscode(context, store);
        if (!store.clear()) {
            std::fprintf(stderr, "melodrift passcode: %s\n",
                         PasscodeViewController::kUnavailableMessage);
            return 1;
        }
        printStatus(context, store);
        return 0;
    }
    if (action != "set") return usageError(self, "expected status, set or clear");
    auto first = readPasscode("New passcode: ");
    // The second prompt appears only if the first read worked. If just the second fails, the first
    // is still held and is cleansed before returning 2.
    auto second = first ? readPasscode("Once more: ") : std::nullopt;
    if (!first || !second) {
        std::fprintf(stderr,
                     "melodrift passcode: the passcode is read twice from standard "
                     "input\n");
        if (first) cleanse(*first);
        return 2;
    }
    // The result is kept in a flag so that the second copy can be cleansed before either branch;
    // the first is cleansed on both.
    const bool same = *first == *second;
    cleanse(*second);
    if (!same) {
        cleanse(*first);
        std::fprintf(stderr, "%s\n", SetPasscodeViewController::kMismatchMessage);
        return 1;
    }
    // Moved before the new passcode is set, so that the new one is written last.
    moveOldPasscode(context, store);
    const bool kept = store.setPasscode(*first);
    cleanse(*first);
    if (!kept) {
        std::fprintf(stderr, "melodrift passcode: %s\n",
                     SetPasscodeViewController::kNotKeptMessage);
        return 1;
    }
    printStatus(context, store);
    return 0;
}

const CommandRegistration registration(
    {"passcode", "status | set | clear",
     "show the lock, set the passcode (read twice from standard input) or clear it everywhere",
     runPasscode});

}  // namespace
}  // namespace md::cli
