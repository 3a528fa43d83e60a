/*
 * Offers a fixed table of browser identities, where the position in the table is the row number
 * used throughout. Appearing reads the stored text and turns it into the checked row; choosing a
 * row hands its text to the delegate. Nothing here writes to the store.
 */
#include "browser/UserAgentViewController.h"

#include "base/BuildSettings.h"
#include "base/SettingsKeys.h"
#include "platform/SettingsStore.h"
#include "platform/Text.h"

namespace md {

const std::array<UserAgentIdentity, 4>& UserAgentViewController::identities() {
    static const std::array<UserAgentIdentity, 4> table{{
        // The store's built-in identity.
        {"Like iPad", build::kDefaultUserAgent},
        {"Like iPhone",
         "Mozilla/5.0 (iPhone; CPU iPhone OS 5_0 like Mac OS X) AppleWebKit/534.46 (KHTML, like "
         "Gecko) Version/5.1 Mobile/9A334 Safari/7534.48.3"},
        {"Like FireFox",
         "Mozilla/5.0 (Macintosh; Intel Mac OS X 10.7; rv:12.0) Gecko/20100101 Firefox/12.0"},
        {"Like Safari",
         "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_7_4) AppleWebKit/534.57.2 (KHTML, like "
         "Gecko) Version/5.1.7 Safari/534.57.2"},
    }};
    return table;
}

int UserAgentViewController::rowOf(std::string_view userAgent) {
    const std::string wanted = asciiLower(userAgent);
    const auto& table = identities();
    for (std::size_t row = 0; row < table.size(); ++row)
        if (asciiLower(table[row].text) == wanted) return static_cast<int>(row);
    return -1;
}

UserAgentViewController::UserAgentViewController(SettingsStore& settings,
                                                 UserAgentDelegate& delegate)
    : settings_(settings), delegate_(delegate) {}

// A stored text that matches no row leaves selected_ at -1, so no row is checked.
void UserAgentViewController::viewDidAppear() {
    settings_.synchronize();
    selected_ = rowOf(settings_.stringOrEmpty(keys::kUserAgent));
}

// A row past the end is ignored and the chooser stays open. selected_ is not changed here; it
// follows the store at the next viewDidAppear.
void UserAgentViewController::didSelectRow(std::size_t row) {
    if (row >= identities().size()) return;
    delegate_.selectedUserAgent(identities()[row].text);
    doCancel();
}

void UserAgentViewController::doCancel() { delegate_.dismissUserAgentChooser(); }

}  // namespace md
