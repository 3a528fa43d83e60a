/*
 * Runs the app with fake services and checks the settings, help, passcode and user agent screens
 * through the one modal stack they share. Calls go in through the main screen, the settings
 * screens or the application events, and the tests compare the stack's names afterwards. Once the
 * lock is on, the passcode cover takes the stack over, and the other screens cannot open until the
 * right entry was checked. What the user chose is read back from the settings and the fake
 * keyring.
 */
#include "app/SettingsScreens.h"

#include <gtest/gtest.h>

#include "app/MainAppDelegate.h"
#include "app/MainViewController.h"
#include "base/BuildSettings.h"
#include "base/SettingsKeys.h"
#include "platform/posix/JsonSettingsStore.h"
#include "platform/posix/XdgPaths.h"
#include "settings/Apprater.h"
#include "settings/Check.h"
#include "settings/PermissionGate.h"
#include "tests/support/FakeAppServices.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/TempDir.h"

namespace md {
namespace {

using Screens = std::vector<std::string>;

// The lock and passcode settings have to be written before launch for the start itself to be
// covered. The app stands last because its constructor takes the members above it.
class SettingsScreensTest : public ::testing::Test, protected test::FakeAppServices {
  protected:
    void launch() { ASSERT_TRUE(app.didFinishLaunching(services)); }
    MainViewController& screen() { return *app.viewController(); }
    SettingsScreens& screens() { return screen().settingsScreens(); }
    // Returns a reference to the live stack, so each call sees the screens as they are at that
    // moment.
    const Screens& modal() { return screen().modal().screens(); }
    // Enters `entry` on the cover and waits for its answer.
    void enter(const std::string& entry) {
        // The check does not end inside doOK, so the loop is run until the cover is no longer
        // checking, up to a limit of 20. Reading the stack or the try count earlier could show the
        // state before the answer.
        PasscodeViewController& cover = screens().passcode();
        cover.setPasscodeField(entry);
        cover.doOK();
        ASSERT_TRUE(loop.waitUntil([&] { return !cover.checking(); }, 20));
    }

    test::TempDir home;
    XdgPaths paths{home.path()};
    JsonSettingsStore settings;
    test::RecordingUI ui;
    MainAppDelegate app{paths, settings, ui};
};

TEST_F(SettingsScreensTest, TheSettingsLayerHasItsOwnStack) {
    launch();
    screen().doInfo();
    EXPECT_EQ(modal(), Screens{ModalStack::kSettings});
    EXPECT_EQ(screens().info().versionInfo, std::string("Version ") + build::version());
    screen().doInfoHelp();
    screen().doInfoHelp();
    EXPECT_EQ(modal(), (Screens{ModalStack::kSettings, ModalStack::kHelp}));
    // The second call neither stacks help again nor reloads its page.
    EXPECT_EQ(screens().help().loads(), 1);
    // Going back takes off the top screen alone, so the settings screen is there again for the
    // next step.
    screens().back();
    screens().info().doSetPasscode();
    EXPECT_EQ(modal(), (Screens{ModalStack::kSettings, ModalStack::kSetPasscode}));
    // Help never covers Set Passcode half filled in.
    screen().doInfoHelp();
    EXPECT_EQ(modal(), (Screens{ModalStack::kSettings, ModalStack::kSetPasscode}));
    screens().back();
    EXPECT_EQ(modal(), Screens{ModalStack::kSettings});
    screen().doInfoDone();
    EXPECT_TRUE(modal().empty());
    // Nor does it go onto another screen's stack.
    screen().doBookmarks();
    screen().doInfoHelp();
    EXPECT_EQ(modal(), Screens{ModalStack::kBookmarks});
}

TEST_F(SettingsScreensTest, TheUserAgentChooserOpensFromTheSettingsAndStoresTheChoice) {
    launch();
    screen().doInfo();
    const auto& table = UserAgentViewController::identities();
    // Stored before the chooser opens, because it marks its row by comparing with the setting.
    settings.setString(keys::kUserAgent, table[2].text);
    screens().info().changeUserAgent();
    EXPECT_EQ(modal(), (Screens{ModalStack::kSettings, ModalStack::kUserAgent}));
    EXPECT_EQ(screens().userAgents().selected(), 2);
    // Notices are counted from here, so those shown earlier do not matter.
    const std::size_t shown = ui.shown.size();
    // The row already checked: stored again, no restart notice, the chooser goes.
    screens().userAgents().didSelectRow(2);
    EXPECT_EQ(modal(), Screens{ModalStack::kSettings});
    EXPECT_EQ(ui.shown.size(), shown);
    screens().info().changeUserAgent();
    screens().userAgents().didSelectRow(3);
    EXPECT_EQ(modal(), Screens{ModalStack::kSettings});
    EXPECT_EQ(settings.stringOrEmpty(keys::kUserAgent), table[3].text);
    // The settings screen beneath has to show the new choice as well, not just the store.
    EXPECT_EQ(screens().info().userAgent, table[3].text);
    ASSERT_EQ(ui.shown.size(), shown + 1);
    EXPECT_EQ(ui.shown.back().title, InfoSettings::kRestartTitle);
    // Closing without a choice stores nothing.
    screens().info().changeUserAgent();
    screens().userAgents().doCancel();
    EXPECT_EQ(modal(), Screens{ModalStack::kSettings});
    EXPECT_EQ(settings.stringOrEmpty(keys::kUserAgent), table[3].text);
}

TEST_F(SettingsScreensTest, ALockedStartIsCoveredAndNothingElseShowsUntilTheUnlock) {
    settings.setBool(keys::kPasscodeOn, true);
    launch();
    // Before the application was ever active: the first frame is the cover.
    EXPECT_EQ(modal(), Screens{ModalStack::kPasscode});
    // None of these may open above the cover or take it away.
    screen().doInfo();
    screen().doInfoHelp();
    screen().doInfoDone();
    EXPECT_EQ(modal(), Screens{ModalStack::kPasscode});
    // No passcode set: the empty entry unlocks.
    enter("");
    EXPECT_TRUE(modal().empty());
}

TEST_F(SettingsScreensTest, LeavingPutsTheCoverUpAndComingBackKeepsItsCount) {
    // This first round runs with the lock off: leaving closes the settings and puts no cover up.
    launch();
    screen().doInfo();
    app.applicationWillResignActive();
    EXPECT_TRUE(modal().empty());
    // Lock on: leaving covers the window at once, settings layer and all.
    settings.setBool(keys::kPasscodeOn, true);
    screen().doInfo();
    app.applicationWillResignActive();
    app.applicationDidEnterBackground();
    EXPECT_EQ(modal(), Screens{ModalStack::kPasscode});
    enter("wrong");
    // One wrong entry gives a count of 1, and the cover stays.
    EXPECT_EQ(screens().passcode().nTry(), 1);
    app.applicationWillEnterForeground();
    app.applicationDidBecomeActive();
    EXPECT_EQ(modal(), Screens{ModalStack::kPasscode});
    // Coming back keeps the cover that is already up. A fresh one would start at 0 and forget the
    // failed entry.
    EXPECT_EQ(screens().passcode().nTry(), 1);
}

TEST_F(SettingsScreensTest, APasscodeFromTheSettingsLeavesThemForTheStore) {
    // The passcode starts out as plain text in the settings. The correct entry replaces it with a
    // record in the keyring and removes the setting.
    settings.setString(keys::kPasscode, "1234");
    settings.setBool(keys::kPasscodeOn, true);
    launch();
    enter("1234");
    EXPECT_TRUE(modal().empty());
    EXPECT_FALSE(settings.contains(keys::kPasscode));
    EXPECT_TRUE(PasscodeRecord::isWellFormed(keyring.entries[keys::kPasscode]));
    // The record stands for the passcode: a wrong entry stays locked out.
    screens().presentPasscode();
    enter("4321");
    EXPECT_EQ(modal(), Screens{ModalStack::kPasscode});
}

TEST_F(SettingsScreensTest, TheLoadWorksOutThePermissionWithoutAskingAnyone) {
    launch();
    EXPECT_FALSE(screen().permissionGate().hasPermission());
    ASSERT_TRUE(screen().permissionGate().check());
    // No makers' site is set: no request.
    EXPECT_FALSE(screen().permissionGate().check()->requesting());
    // The launch records the running version, and with empty settings it is the one entry in the
    // list.
    EXPECT_EQ(settings.getStringList(keys::kVersions), SettingsStore::StringList{build::version()});
    // The use count is written by a worker, so it has to finish before the count is read.
    app.apprater()->waitForWorker();
    EXPECT_EQ(settings.getInteger(keys::kAppraterUseCount), 1);
}

}  // namespace
}  // namespace md
