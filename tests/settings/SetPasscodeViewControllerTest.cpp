/*
 * Drives the passcode screen through the fixture's service, settings, stores and alert recorder. A
 * test shows the screen, fills the two fields and the switch, then saves through set(), and checks
 * what was stored, which alert came last and how often the delegate was told. The same outcome is
 * read from several sides, so that a save which alerts correctly but leaves a wrong setting or
 * record still fails.
 */
#include "settings/SetPasscodeViewController.h"

#include <gtest/gtest.h>

#include "base/SettingsKeys.h"
#include "tests/settings/LockFixture.h"

namespace md {
namespace {

struct Sets final : SetPasscodeDelegate {
    void passcodeSet() override { ++count; }
    int count = 0;
};

// The delegate is declared before the screen that is given it, so it is built first and destroyed
// last.
struct SetPasscodeTest : test::LockFixture {
    Sets sets;
    SetPasscodeViewController screen{{service, settings, ui, sets}};

    void show() {
        screen.viewWillAppear();
        settle();
    }
    // Saving may still be in progress when doSetPasscode() returns, so this waits until saving()
    // is false; expectations checked earlier could see the old state.
    void set() {
        screen.doSetPasscode();
        waitFor([&] { return !screen.saving(); });
    }
};

TEST_F(SetPasscodeTest, AMismatchStoresNothing) {
    show();
    screen.passcodeSwitchChanged(true);
    screen.setPasscodeField("abc");
    screen.setPasscodeField2("abd");
    set();
    EXPECT_EQ(ui.last().message, SetPasscodeViewController::kMismatchMessage);
    EXPECT_EQ(store.holder(), PasscodeStore::Holder::None);
    EXPECT_FALSE(settings.getBool(keys::kPasscodeOn));
    EXPECT_EQ(sets.count, 0);
}

// The record is compared as the stored string, so saving with both fields untouched must leave the
// very same entry, yet still count as one set for the delegate.
TEST_F(SetPasscodeTest, ASetPasscodeIsNeverShownOnlyMaskedAndUnchangedKeepsTheRecord) {
    setPasscode("Pass");
    const std::string record = keyring.entries[keys::kPasscode];
    settings.setBool(keys::kPasscodeOn, true);
    show();
    EXPECT_TRUE(screen.passcodeSwitch());
    EXPECT_EQ(screen.passcodeField(), SetPasscodeViewController::unchanged());
    EXPECT_EQ(screen.passcodeField2(), SetPasscodeViewController::unchanged());
    EXPECT_TRUE(screen.firstFieldHasFocus());
    set();
    EXPECT_EQ(keyring.entries[keys::kPasscode], record);
    EXPECT_EQ(sets.count, 1);
    // The search is case-sensitive: the word "passcode" in an alert does not match "Pass", only
    // the passcode itself would.
    EXPECT_EQ(ui.last().message.find("Pass"), std::string::npos);
}

TEST_F(SetPasscodeTest, ANewPasscodeIsKeptAndTheAlertMasksIt) {
    show();
    EXPECT_EQ(screen.passcodeField(), "");
    screen.passcodeSwitchChanged(true);
    screen.setPasscodeField("héllo");
    screen.setPasscodeField2("héllo");
    set();
    EXPECT_EQ(store.check("héllo"), PasscodeStore::Check::Correct);
    EXPECT_TRUE(settings.getBool(keys::kPasscodeOn));
    EXPECT_EQ(sets.count, 1);
    // "héllo" is five characters but six bytes in UTF-8; five bullets are expected, so the mask
    // has to count characters.
    EXPECT_EQ(ui.last().message,
              "You have set your passcode to: '\u2022\u2022\u2022\u2022\u2022' Make sure you "
              "remember your passcode as we do not keep your passcode and will not be able to "
              "reset the passcode for you.");
    EXPECT_TRUE(screen.passcodeField().empty());
}

TEST_F(SetPasscodeTest, EmptyFieldsClearThePasscode) {
    setPasscode("Pass");
    show();
    screen.setPasscodeField("");
    screen.setPasscodeField2("");
    screen.passcodeSwitchChanged(false);
    set();
    EXPECT_EQ(store.holder(), PasscodeStore::Holder::None);
    // The whole keyring is checked, not just the passcode's key, so that nothing else stays behind
    // either.
    EXPECT_TRUE(keyring.entries.empty());
    EXPECT_FALSE(settings.getBool(keys::kPasscodeOn));
}

TEST_F(SetPasscodeTest, TheSwitchExplainsItselfAndStoresNothing) {
    show();
    screen.passcodeSwitchChanged(true);
    EXPECT_EQ(ui.last().message, SetPasscodeViewController::kEmptyMessage);
    screen.passcodeSwitchChanged(false);
    EXPECT_EQ(ui.last().message, SetPasscodeViewController::kRememberMessage);
    EXPECT_FALSE(settings.getBool(keys::kPasscodeOn));
}

TEST_F(SetPasscodeTest, NoStoreAcceptingSaysSoAndStays) {
    // Both places a passcode could go are closed; with just one of them closed, the other might
    // still take it.
    keyring.available = false;
    file.available = false;
    show();
    screen.setPasscodeField("abc");
    screen.setPasscodeField2("abc");
    screen.passcodeSwitchChanged(true);
    set();
    EXPECT_EQ(ui.last().message, SetPasscodeViewController::kNotKeptMessage);
    EXPECT_FALSE(settings.getBool(keys::kPasscodeOn));
    EXPECT_EQ(sets.count, 0);
}

}  // namespace
}  // namespace md
