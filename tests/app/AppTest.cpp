/*
 * Checks how settings are read and registered, that a hint is shown once, and where the
 * application's folders lie. Stores made without a path live in memory. Those with a path in a
 * temporary folder let a test supply raw JSON or open the same file again, as a restart would.
 * Dialogs go to a recording UI, whose list of shown choices is counted.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "app/MainAppDelegate.h"
#include "base/AppSettings.h"
#include "base/BuildSettings.h"
#include "base/Hints.h"
#include "base/SettingsKeys.h"
#include "platform/posix/JsonSettingsStore.h"
#include "platform/posix/XdgPaths.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/TempDir.h"

namespace md {
namespace {

using test::RecordingUI;
using test::TempDir;

// Nothing is stored, so each value here has to come from the reader's own fallback.
TEST(AppSettingsTest, FreshInstallReadsEveryDefault) {
    JsonSettingsStore store;
    EXPECT_EQ(AppSettings::tabOrder(store), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(AppSettings::presetSites(store).empty());
    EXPECT_EQ(AppSettings::volumeFactor(store), 1);
    EXPECT_TRUE(AppSettings::playAfterConvert(store));
    EXPECT_FALSE(store.getBool(keys::kPasscodeOn));
    EXPECT_EQ(AppSettings::userAgent(store), build::kDefaultUserAgent);
}

TEST(AppSettingsTest, KeysSuppliedFromOutside) {
    JsonSettingsStore store;
    store.setInteger(keys::kVolume, 3);
    EXPECT_EQ(AppSettings::volumeFactor(store), 3);
    store.setBool(keys::kPlayAfterConvert, true);
    // The stored flag is read inverted: true means do not play, so an absent key, as in the test
    // above, means play.
    EXPECT_FALSE(AppSettings::playAfterConvert(store));
    store.setString("url-1", "http://one/");
    store.setString("url-3", "");
    store.setString("url-5", "http://five/");
    // Slots 2 and 4 are absent and 3 is empty; they leave no gaps, so the address from slot 5
    // comes second.
    EXPECT_EQ(AppSettings::presetSites(store),
              (std::vector<std::string>{"http://one/", "http://five/"}));
}

// "VolumeKey" as another program or the user's editor may leave it in the file.
TEST(AppSettingsTest, AVolumeFactorIsAlwaysOneToSixteen) {
    // The large numbers tell clamping from narrowing: 1099511627776 is 2 to the 40th, whose low 32
    // bits are zero, so cutting it to an int first would give 0 and then 1 instead of 16. 2.9
    // gives 2, so fractions are cut, not rounded. Text, null and a list fall back to 1.
    struct Case {
        const char* stored;
        int factor;
    } cases[] = {
        {"0", 1},        {"1", 1},
        {"16", 16},      {"17", 16},
        {"-1", 1},       {"1099511627776", 16},
        {"1e308", 16},   {"-1e308", 1},
        {"2.9", 2},      {"18446744073709551615", 16},
        {"\"loud\"", 1}, {"true", 1},
        {"null", 1},     {"[3]", 1},
    };
    TempDir dir;
    for (const auto& c : cases) {
        std::string file =
            dir.write("settings.json", std::string("{\"VolumeKey\": ") + c.stored + "}");
        JsonSettingsStore store(file);
        EXPECT_EQ(AppSettings::volumeFactor(store), c.factor) << c.stored;
    }
    // No file can hold these, but a store in memory can.
    for (double stored :
         {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
          std::numeric_limits<double>::quiet_NaN()}) {
        // Values that are not finite give 1, positive infinity included, whereas the finite 1e308
        // above is clamped to 16.
        JsonSettingsStore store;
        store.setDouble(keys::kVolume, stored);
        EXPECT_EQ(AppSettings::volumeFactor(store), 1) << stored;
    }
}

TEST(AppSettingsTest, BrowserIdentityIsWrittenWhenAbsentOrEmpty) {
    // A null entry means the key is left unset, so both the absent and the empty identity are
    // covered.
    for (const char* initial : {static_cast<const char*>(""), static_cast<const char*>(nullptr)}) {
        JsonSettingsStore store;
        if (initial) store.setString(keys::kUserAgent, initial);
        AppSettings::registerBrowserIdentity(store);
        EXPECT_EQ(store.getString(keys::kUserAgent), build::kDefaultUserAgent);
        EXPECT_EQ(store.getString(keys::kWebViewUserAgent), build::kDefaultUserAgent);
    }
    JsonSettingsStore chosen;
    chosen.setString(keys::kUserAgent, "Custom/1.0");
    AppSettings::registerBrowserIdentity(chosen);
    // An identity already chosen is carried over to the web view's key instead of being replaced
    // by the default.
    EXPECT_EQ(chosen.getString(keys::kWebViewUserAgent), "Custom/1.0");
}

TEST(HintsTest, AHintIsShownOnceAlsoAfterARestart) {
    TempDir dir;
    std::string file = dir / "settings.json";
    RecordingUI ui;
    {
        // The first store is gone before the file is opened again below, so the second one can
        // know of the hint only from the file.
        JsonSettingsStore store(file);
        Hints hints(store, ui);
        hints.showHint(keys::kTermsHint, "Terms of use", "OK");
        hints.showHint(keys::kTermsHint, "Terms of use", "OK");
    }
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.last().title, "Melodrift");
    EXPECT_EQ(ui.last().message, "Terms of use");
    EXPECT_EQ(ui.lastButtons(), (std::vector<std::string>{"OK"}));

    JsonSettingsStore restarted(file);
    Hints again(restarted, ui);
    again.showHint(keys::kTermsHint, "Terms of use", "OK");
    EXPECT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(restarted.getDictionary(keys::kHints),
              (SettingsStore::Dictionary{{"terms", "Terms of use"}}));
}

TEST(MainAppDelegateTest, FoldersFollowMelodriftHome) {
    TempDir home;
    XdgPaths paths(home.path());
    JsonSettingsStore store;
    RecordingUI ui;
    MainAppDelegate app(paths, store, ui);
    EXPECT_EQ(app.documentsDirectory(), home / "Documents");
    EXPECT_TRUE(std::filesystem::is_directory(home / "Documents"));
    EXPECT_EQ(app.currentDir().get(), app.documentsDirectory());
    // The folder is removed after the application object was built, so the check below passes only
    // if asking for the private folder creates it again, parents included.
    std::filesystem::remove_all(home / "Library");
    EXPECT_EQ(app.privateDirectory(), home / "Library/Private");
    EXPECT_TRUE(std::filesystem::is_directory(home / "Library/Private"));
}

}  // namespace
}  // namespace md
