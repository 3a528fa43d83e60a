#pragma once

#include <gtest/gtest.h>

#include "platform/posix/JsonSettingsStore.h"
#include "settings/PasscodeService.h"
#include "settings/PasscodeStore.h"
#include "tests/support/FakeApplication.h"
#include "tests/support/FakeCredentialStore.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/VirtualRunLoop.h"

namespace md::test {

// The passcode store on fakes with a cheap derivation, its worker answering on the virtual
// main loop, the settings in memory and a recording UI.
struct LockFixture : ::testing::Test {
    static constexpr PasscodeRecord::Cost kCheap{4, 1, 1};

    VirtualRunLoop loop;
    JsonSettingsStore settings;
    RecordingUI ui;
    FakeApplication application;
    FakeCredentialStore keyring;
    FakeCredentialStore file;
    PasscodeStore store{keyring, file, kCheap};
    PasscodeService service{store, loop};

    // Runs the main loop until `done`, for the worker's answers.
    void waitFor(const std::function<bool()>& done) { ASSERT_TRUE(loop.waitUntil(done, 20)); }
    // Lets the worker finish everything asked so far and delivers its answers.
    void settle() {
        bool answered = false;
        service.lockout([&](PasscodeStore::Lockout) { answered = true; });
        waitFor([&] { return answered; });
    }
    void setPasscode(const std::string& passcode) { ASSERT_TRUE(store.setPasscode(passcode)); }
};

}  // namespace md::test
