/*
 * Lists the identities the browser can present itself as, or stores one of them. Without an
 * operand runUserAgent prints a numbered table and marks the stored row; with a row number it
 * writes that identity's text to the settings. Rows count from 1 for the user and from 0 in the
 * array.
 */
#include <cstdio>
#include <optional>
#include <string>

#include "base/AppSettings.h"
#include "base/SettingsKeys.h"
#include "browser/UserAgentViewController.h"
#include "cli/Command.h"

namespace md::cli {
namespace {

constexpr const char* kName = "useragent";

int runUserAgent(Context& context, const Arguments& arguments) {
    const std::vector<std::string>& args = arguments.operands;
    const Command& self = *findCommand(kName);
    const auto& identities = UserAgentViewController::identities();
    // An empty or absent identity is the built-in one.
    const std::string stored = AppSettings::userAgent(context.settings);
    if (args.empty()) {
        const int checked = UserAgentViewController::rowOf(stored);
        for (std::size_t row = 0; row < identities.size(); ++row)
            std::printf("%zu%s\t%s\t%s\n", row + 1, static_cast<int>(row) == checked ? "*" : "",
                        identities[row].name, identities[row].text);
        // A negative row means the stored text matches no listed identity, so it gets a line of
        // its own.
        if (checked < 0) std::printf("stored:\t%s\n", stored.c_str());
        return 0;
    }
    const std::string& text = args[0];
    // Compares a single character, so "10" fails by its length; with four identities '1' to '4'
    // pass. The scheme holds for up to nine rows.
    if (args.size() != 1 || text.size() != 1 || text[0] < '1' ||
        text[0] > static_cast<char>('0' + identities.size()))
        return usageError(
            self, "ROW must be a row number from 1 to " + std::to_string(identities.size()));
    const UserAgentIdentity& chosen = identities[static_cast<std::size_t>(text[0] - '1')];
    {
        // The inner block ends the write scope before settingsSaved is asked, and the confirmation
        // waits for its answer.
        SettingsWriteScope scope(context.settings);
        context.settings.setString(keys::kUserAgent, chosen.text);
        context.settings.synchronize();
    }
    if (int failed = settingsSaved(context, kName)) return failed;
    std::printf("The browser will present itself as \"%s\" from its next start.\n", chosen.name);
    return 0;
}

const CommandRegistration registration(
    {kName, "[ROW]",
     "list the identities the browser can present itself as (* marks the stored one), or store "
     "row ROW's for the next start",
     runUserAgent});

}  // namespace
}  // namespace md::cli
