/*
 * Runs the lock screen against the real passcode service and store on fake credential stores and a
 * virtual clock. An entry is typed, OK starts a check on the worker, and the answer comes back
 * through the main loop as an unlock or an alert. The tests cover how wrong entries are counted
 * over showings of the screen, how a lock-out outlives the screen that caused it, and what happens
 * when the record can't be read.
 */
#include "settings/PasscodeViewController.h"

#include <gtest/gtest.h>

#include "base/SettingsKeys.h"
#include "tests/settings/LockFixture.h"

namespace md {
namespace {

// Counts instead of setting a flag, so a second unlock from one entry would show.
struct Unlocks final : PasscodeDelegate {
    void passcodeUnlocked() override { ++count; }
    int count = 0;
};

struct PasscodeScreenTest : test::LockFixture {
    Unlocks unlocks;
    PasscodeViewController screen{{service, settings, ui, application, loop, unlocks, ""}};

    // Types `entry`, presses OK and waits for the answer.
    void enter(const std::string& entry) {
        screen.setPasscodeField(entry);
        screen.doOK();
        // doOK returns before the passcode has been checked, so the loop has to run until the
        // worker's answer is in.
        waitFor([&] { return !screen.checking(); });
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& choice : ui.shown) out.push_back(choice.message);
        return out;
    }
};

const std::string kIncorrect = PasscodeViewController::incorrectMessage("");

TEST_F(PasscodeScreenTest, EntriesAndWhatTheyBring) {
    // Three wrong entries in one showing are forgiven. The fourth brings the exceeded message in
    // place of the usual one and ends the application.
    const struct {
        const char* name;
        std::vector<std::string> entries;
        std::vector<std::string> messages;
        int unlocked;
        bool quits;
    } cases[] = {
        {"three wrong", {"a", "b", "c"}, {kIncorrect, kIncorrect, kIncorrect}, 0, false},
        {"four wrong",
         {"a", "b", "c", "d"},
         {kIncorrect, kIncorrect, kIncorrect, PasscodeViewController::kExceededMessage},
         0,
         true},
        {"wrong, wrong, right", {"a", "b", "Pass"}, {kIncorrect, kIncorrect}, 1, false},
        {"letter case matters", {"pass"}, {kIncorrect}, 0, false},
    };
    setPasscode("Pass");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui.shown.clear();
        application.terminated.clear();
        unlocks.count = 0;
        // Taking the screen down first is what resets the count; appearing again while it is up
        // would carry over the tries of the previous case.
        screen.viewDidDisappear();
        screen.viewWillAppear();
        for (const auto& entry : c.entries) enter(entry);
        EXPECT_EQ(messages(), c.messages);
        EXPECT_EQ(unlocks.count, c.unlocked);
        EXPECT_TRUE(screen.passcodeField().empty());
        if (c.quits) {
            // The application ends when the alert is answered, not when it appears.
            EXPECT_TRUE(application.terminated.empty());
            ui.tap("OK");
            EXPECT_EQ(application.terminated, std::vector<int>{0});
        }
        // The case with four wrong entries leaves a lock-out in the store, which would refuse the
        // entries of the next case.
        store.resetLockout();
    }
}

TEST_F(PasscodeScreenTest, WithoutAPasscodeTheEmptyEntryUnlocks) {
    screen.viewWillAppear();
    enter("");
    EXPECT_EQ(unlocks.count, 1);
    EXPECT_TRUE(ui.shown.empty());
}

TEST_F(PasscodeScreenTest, EachShowingForgivesThreeButACoverPutUpAgainKeepsItsCount) {
    setPasscode("Pass");
    screen.viewWillAppear();
    enter("a");
    enter("b");
    // Put up again while up (a second becoming-active): the count stays.
    screen.viewWillAppear();
    enter("c");
    // The fourth wrong entry since the first showing. Had the second viewWillAppear reset the
    // count, this would be the second and bring the ordinary message.
    enter("d");
    EXPECT_EQ(ui.last().message, PasscodeViewController::kExceededMessage);
    // Taken down and shown afresh: the count starts over.
    store.resetLockout();
    screen.viewDidDisappear();
    screen.viewWillAppear();
    EXPECT_EQ(screen.nTry(), 0);
}

TEST_F(PasscodeScreenTest, ALockOutMakesTheNextStartWait) {
    setPasscode("Pass");
    screen.viewWillAppear();
    for (const char* entry : {"a", "b", "c", "d"}) enter(entry);
    ui.tap("OK");
    // The next start: a new screen, the same stores.
    PasscodeViewController next{{service, settings, ui, application, loop, unlocks, ""}};
    next.viewWillAppear();
    // The first lock-out lasts 30 s, so after 10 s the message must name the 20 that remain.
    loop.advance(10);
    next.setPasscodeField("Pass");
    next.doOK();
    waitFor([&] { return !next.checking(); });
    EXPECT_EQ(ui.last().message, "Too many wrong entries. Try again in 20 seconds.");
    EXPECT_EQ(unlocks.count, 0);
    // An entry refused during the wait was never compared, so it is not counted as a try.
    EXPECT_EQ(next.nTry(), 0);
    // Reaches the end of the 30 s exactly, when entries are accepted again.
    loop.advance(20);
    next.setPasscodeField("Pass");
    next.doOK();
    waitFor([&] { return !next.checking(); });
    EXPECT_EQ(unlocks.count, 1);
}

TEST_F(PasscodeScreenTest, OKDuringACheckDoesNothing) {
    setPasscode("Pass");
    screen.viewWillAppear();
    screen.setPasscodeField("a");
    screen.doOK();
    screen.setPasscodeField("Pass");
    // The check of "a" is still running, so this press is dropped, although the field now has the
    // right passcode.
    screen.doOK();
    waitFor([&] { return !screen.checking(); });
    // Gives a wrongly started second check the time to answer before the messages are counted.
    settle();
    EXPECT_EQ(messages(), std::vector<std::string>{kIncorrect});
    EXPECT_EQ(unlocks.count, 0);
}

TEST_F(PasscodeScreenTest, AnUnavailableKeyringKeepsTheLockShutAndQuitStillWorks) {
    setPasscode("Pass");
    keyring.available = false;
    screen.viewWillAppear();
    enter("Pass");
    EXPECT_EQ(ui.last().message, PasscodeViewController::kUnavailableMessage);
    EXPECT_EQ(unlocks.count, 0);
    // The user can't help an unreachable keyring, so the entry costs no try.
    EXPECT_EQ(screen.nTry(), 0);
    // Quitting needs no answer from the store and shows no alert first.
    screen.doQuit();
    EXPECT_EQ(application.terminated, std::vector<int>{0});
}

TEST_F(PasscodeScreenTest, TheSupportAddressGoesIntoTheWrongPasscodeMessage) {
    EXPECT_EQ(PasscodeViewController::incorrectMessage("help@example.org"),
              "Passcode is incorrect. If you have forgotten your passcode, please email "
              "help@example.org for information on how to reset your passcode.");
    settings.setBool(keys::kPasscodeOn, true);
    // The switch alone decides this; no passcode has been set in this test.
    EXPECT_TRUE(PasscodeViewController::checkForPasscode(settings));
}

}  // namespace
}  // namespace md
