/*
 * Drives the settings screen against an in-memory store, a recording UI and a fake application,
 * and checks what each change leaves in the store, on the screen and among the alerts. A test
 * loads the screen so its controls take up the stored settings, then flips a switch or ends a text
 * edit as a user would. Alert buttons are pressed through the recording UI, and what the screen
 * passes on to its delegate ends up in a list. The passcode warning depends on an answer from a
 * worker, so that test has to settle the loop before it looks at the alerts.
 */
#include "settings/InfoSettings.h"

#include <gtest/gtest.h>

#include "base/BuildSettings.h"
#include "base/SettingsKeys.h"
#include "tests/settings/LockFixture.h"

namespace md {
namespace {

// Notes each request in order, so a test can check that the right one came, that it came once, or
// that none came.
struct Opener final : InfoSettingsDelegate {
    void doSetPasscode() override { calls.push_back("set passcode"); }
    void changeUserAgent() override { calls.push_back("user agent"); }
    void clearCacheAndCookies() override { calls.push_back("clear"); }
    std::vector<std::string> calls;
};

struct InfoSettingsTest : test::LockFixture {
    Opener opener;
    // Must stay below opener, because members are built in the order they are declared and the
    // screen is given opener here.
    InfoSettings screen{
        {settings, ui, application, service, opener, "1.2.3", "melodrift://app/start.html", ""}};
};

TEST_F(InfoSettingsTest, ControlsReadTheirSettingsAndTheVersion) {
    // Stored before viewDidLoad, since loading is what copies the settings into the controls.
    settings.setBool(keys::kClearOnClose, true);
    settings.setBool(keys::kHideOpenIn, true);
    settings.setString(keys::kFileExtensions, "mp3,ogg");
    screen.viewDidLoad();
    EXPECT_EQ(screen.versionInfo, "Version 1.2.3");
    EXPECT_TRUE(screen.clearOnCloseSwitch);
    EXPECT_TRUE(screen.openInSwitch);
    EXPECT_FALSE(screen.soundWhenDoneSwitch);
    EXPECT_EQ(screen.homePage, "melodrift://app/start.html");
    // Nothing is stored under the user agent key here, so the screen shows the built-in default.
    EXPECT_EQ(screen.userAgent, build::kDefaultUserAgent);
    EXPECT_EQ(screen.fileExtensions, "mp3,ogg");
    EXPECT_FALSE(screen.reviewVisible);
    // A switch writes its setting at once; there is no separate save step.
    screen.soundWhenDoneSwitchChanged(true);
    screen.hdConvertSwitchChanged(true);
    EXPECT_TRUE(settings.getBool(keys::kSoundWhenDone));
    EXPECT_TRUE(settings.getBool(keys::kVideoHighQuality));
}

TEST_F(InfoSettingsTest, ExtensionsAreCleaned) {
    // Commas, slashes and semicolons all separate, leading dots and surrounding blanks go, letters
    // become lower case and empty parts vanish. So " .Mp4 ,, FLV/ogg " is stored as "mp4,flv,ogg",
    // and text made of separators alone stores an empty list.
    const struct {
        const char* typed;
        const char* stored;
    } cases[] = {
        {" .Mp4 ,, FLV/ogg ", "mp4,flv,ogg"},
        {".MP3, flv ;OGG", "mp3,flv,ogg"},
        {" ;;, ", ""},
        {"", ""},
    };
    screen.viewDidLoad();
    for (const auto& c : cases) {
        screen.textFieldDidEndEditing(InfoSettings::Field::FileExtensions, c.typed);
        EXPECT_EQ(screen.fileExtensions, c.stored) << c.typed;
        EXPECT_EQ(settings.stringOrEmpty(keys::kFileExtensions), c.stored) << c.typed;
    }
}

TEST_F(InfoSettingsTest, UserAgentChangesAskForARestartOnlyWhenTheyChangeSomething) {
    // As every start leaves it.
    settings.setString(keys::kUserAgent, build::kDefaultUserAgent);
    screen.viewDidLoad();
    const std::string agent = build::kDefaultUserAgent;
    // The order matters, as each case starts from the agent the one before it stored. "AGENT/1"
    // asks nothing because it differs from the stored "Agent/1" in letter case alone, yet the new
    // spelling is kept. The last case asks because the default replaces a different agent.
    const struct {
        const char* name;
        std::string typed;
        std::string stored;
        bool asks;
    } cases[] = {
        {"emptied, default already stored", "  \n", agent, false},
        {"another agent", "Agent/1", "Agent/1", true},
        {"same in another case", "AGENT/1", "AGENT/1", false},
        // A pasted line break would end up in every request's headers.
        {"line break pasted", "Agent/2\r\nX-Evil: 1", "Agent/2X-Evil: 1", true},
        {"back to empty", "", agent, true},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so an alert found below belongs to this edit.
        ui.shown.clear();
        screen.textFieldDidEndEditing(InfoSettings::Field::UserAgent, c.typed);
        EXPECT_EQ(settings.stringOrEmpty(keys::kUserAgent), c.stored) << c.name;
        EXPECT_EQ(screen.userAgent, c.stored) << c.name;
        EXPECT_EQ(!ui.shown.empty(), c.asks) << c.name;
        if (c.asks) {
            EXPECT_EQ(ui.last().message, InfoSettings::kRestartMessage);
        }
    }
    ui.shown.clear();
    // An agent picked from a list is stored like a typed one and brings exactly one alert.
    screen.selectedUserAgent("Chosen/1");
    EXPECT_EQ(settings.stringOrEmpty(keys::kUserAgent), "Chosen/1");
    ASSERT_EQ(ui.shown.size(), 1u);
}

TEST_F(InfoSettingsTest, QuitOnTheRestartAlertClearsFirstWhenAskedThenEnds) {
    for (bool clearOnClose : {false, true}) {
        opener.calls.clear();
        application.terminated.clear();
        settings.setBool(keys::kClearOnClose, clearOnClose);
        screen.viewDidLoad();
        // The four agents differ because an unchanged agent brings no alert, and then there would
        // be no button to tap. The passes store B, D, A and C in turn.
        screen.textFieldDidEndEditing(InfoSettings::Field::UserAgent,
                                      clearOnClose ? "Agent/A" : "Agent/B");
        ui.tap("Later");
        EXPECT_TRUE(application.terminated.empty());
        screen.textFieldDidEndEditing(InfoSettings::Field::UserAgent,
                                      clearOnClose ? "Agent/C" : "Agent/D");
        ui.tap("Quit");
        // The delegate is asked to clear only when clear-on-close is set, while the application
        // ends once with 0 in both passes.
        EXPECT_EQ(opener.calls,
                  clearOnClose ? std::vector<std::string>{"clear"} : std::vector<std::string>{});
        EXPECT_EQ(application.terminated, std::vector<int>{0});
    }
}

TEST_F(InfoSettingsTest, ClearingAsksFirst) {
    screen.viewDidLoad();
    screen.clearCacheCookies();
    EXPECT_EQ(ui.last().title, "Clear");
    EXPECT_EQ(ui.last().message, InfoSettings::kClearMessage);
    ui.tap("Cancel");
    EXPECT_TRUE(opener.calls.empty());
    // Cancel dropped the first request for good, so clearing has to be asked for and confirmed
    // again.
    screen.clearCacheCookies();
    ui.tap("OK");
    EXPECT_EQ(opener.calls, std::vector<std::string>{"clear"});
}

TEST_F(InfoSettingsTest, TheLockSwitchWarnsWhenNoPasscodeIsSet) {
    screen.viewDidLoad();
    screen.passcodeSwitchChanged(true);
    // Whether a passcode exists is answered by the worker, so the warning is not there until its
    // answer has been delivered.
    settle();
    // The alert is a warning and not a refusal: the lock stays switched on without a passcode.
    EXPECT_TRUE(settings.getBool(keys::kPasscodeOn));
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.last().title, "Passcode");
    EXPECT_EQ(ui.last().message, InfoSettings::kEmptyPasscodeMessage);
    setPasscode("Pass");
    ui.shown.clear();
    screen.passcodeSwitchChanged(false);
    screen.passcodeSwitchChanged(true);
    // Without settling, the empty alert list below could just mean that the answer had not come
    // yet.
    settle();
    EXPECT_TRUE(ui.shown.empty());
}

TEST_F(InfoSettingsTest, TheHomePageFallsBackToTheDefault) {
    screen.viewDidLoad();
    screen.textFieldDidEndEditing(InfoSettings::Field::HomePage, "  https://example.org/ \n");
    EXPECT_EQ(settings.stringOrEmpty(keys::kHomePage), "https://example.org/");
    // A blank entry counts as no entry and brings back the start page the screen was built with.
    screen.textFieldDidEndEditing(InfoSettings::Field::HomePage, " ");
    EXPECT_EQ(settings.stringOrEmpty(keys::kHomePage), "melodrift://app/start.html");
}

}  // namespace
}  // namespace md
