/*
 * Checks the list from which the user picks a browser identity. A settings store holds the stored
 * identity, the chooser marks the matching row when it appears, and a tap on a row is passed to a
 * delegate that records the text and the dismissal.
 */
#include "browser/UserAgentViewController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/SettingsKeys.h"
#include "platform/Text.h"
#include "platform/posix/JsonSettingsStore.h"

namespace md {
namespace {

struct RecordingDelegate final : UserAgentDelegate {
    void selectedUserAgent(const std::string& userAgent) override { chosen.push_back(userAgent); }
    void dismissUserAgentChooser() override { ++dismissals; }
    std::vector<std::string> chosen;
    int dismissals = 0;
};

TEST(UserAgentViewControllerTest, ChecksTheStoredIdentityAndReportsEveryChoice) {
    const auto& table = UserAgentViewController::identities();
    struct Case {
        const char* name;
        std::string stored;
        int checked;
    };
    // Matching ignores case; -1 means that no row is checked.
    const Case cases[] = {
        {"row 2 in lower case", asciiLower(table[2].text), 2},
        {"row 0 as stored", table[0].text, 0},
        {"an identity of the user's own", "MyBrowser/1.0", -1},
        {"none stored", "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JsonSettingsStore settings;
        // Stored before viewDidAppear(), after which the checked row is read.
        settings.setString(keys::kUserAgent, c.stored);
        RecordingDelegate delegate;
        UserAgentViewController chooser(settings, delegate);
        chooser.viewDidAppear();
        EXPECT_EQ(chooser.selected(), c.checked);
        EXPECT_EQ(chooser.numberOfRows(), 4u);
        // The row already checked is still reported: the settings screen decides what changed.
        const std::size_t row = c.checked >= 0 ? static_cast<std::size_t>(c.checked) : 1;
        chooser.didSelectRow(row);
        // The text reported is the table's own spelling, even where the stored one was in lower
        // case.
        EXPECT_EQ(delegate.chosen, std::vector<std::string>{table[row].text});
        EXPECT_EQ(delegate.dismissals, 1);
    }
}

}  // namespace
}  // namespace md
