/*
 * Tests the store that keeps the passcode record in the keyring when it can and in a file
 * otherwise, with a note in the file saying which of the two has it. Both places are fakes whose
 * entries can be read directly and which can be made unavailable or made to refuse writes. The
 * tests follow a record as it is set, replaced, lost and cleared, then the growing waits after
 * lock-outs, and last the move of an old plain passcode out of the settings.
 */
#include "settings/PasscodeStore.h"

#include <gtest/gtest.h>

#include "base/SettingsKeys.h"
#include "platform/posix/JsonSettingsStore.h"
#include "tests/support/FakeCredentialStore.h"

namespace md {
namespace {

using Check = PasscodeStore::Check;
using Holder = PasscodeStore::Holder;

constexpr PasscodeRecord::Cost kCheap{4, 1, 1};

// The store comes last because it is built from the two fakes above it.
struct PasscodeStoreTest : ::testing::Test {
    test::FakeCredentialStore keyring;
    test::FakeCredentialStore file;
    PasscodeStore store{keyring, file, kCheap};
};

TEST_F(PasscodeStoreTest, NoPasscodeMeansNoRecordAndTheEmptyEntryUnlocks) {
    EXPECT_EQ(store.holder(), Holder::None);
    EXPECT_EQ(store.check(""), Check::Correct);
    EXPECT_EQ(store.check("x"), Check::Wrong);
    EXPECT_TRUE(keyring.entries.empty());
}

TEST_F(PasscodeStoreTest, TheKeyringKeepsTheRecordAndTheFileSaysSo) {
    ASSERT_TRUE(store.setPasscode("Open Sesame"));
    EXPECT_EQ(store.holder(), Holder::Keyring);
    EXPECT_EQ(file.entries["store"], "keyring");
    // Only the note goes into the file; the record itself is not duplicated there.
    EXPECT_EQ(file.entries.count(keys::kPasscode), 0u);
    const std::string record = keyring.entries[keys::kPasscode];
    EXPECT_TRUE(PasscodeRecord::isWellFormed(record));
    EXPECT_EQ(record.find("Sesame"), std::string::npos);
    EXPECT_EQ(store.check("Open Sesame"), Check::Correct);
    EXPECT_EQ(store.check("open sesame"), Check::Wrong);
    EXPECT_EQ(store.check(""), Check::Wrong);
}

TEST_F(PasscodeStoreTest, AKeyringThatRefusesLeavesTheRecordToTheFile) {
    keyring.refusesSet = true;
    // Setting still succeeds, because one place that keeps the record is enough.
    ASSERT_TRUE(store.setPasscode("1234"));
    EXPECT_EQ(store.holder(), Holder::File);
    EXPECT_EQ(file.entries["store"], "file");
    EXPECT_EQ(store.check("1234"), Check::Correct);
    // Once the keyring takes items again, a new passcode moves there and leaves the file.
    keyring.refusesSet = false;
    ASSERT_TRUE(store.setPasscode("5678"));
    EXPECT_EQ(store.holder(), Holder::Keyring);
    EXPECT_EQ(file.entries.count(keys::kPasscode), 0u);
    EXPECT_EQ(store.check("1234"), Check::Wrong);
    EXPECT_EQ(store.check("5678"), Check::Correct);
}

TEST_F(PasscodeStoreTest, AnUnavailableHolderKeepsTheLockShut) {
    ASSERT_TRUE(store.setPasscode("1234"));
    // The record still exists but can't be reached. Taking that for no passcode would let the
    // empty entry unlock, so each entry gets Unavailable, the right one included.
    keyring.available = false;
    EXPECT_EQ(store.holder(), Holder::Unknown);
    EXPECT_EQ(store.check("1234"), Check::Unavailable);
    EXPECT_EQ(store.check(""), Check::Unavailable);
    file.available = false;
    EXPECT_EQ(store.check(""), Check::Unavailable);
}

TEST_F(PasscodeStoreTest, NothingKeptLeavesTheOldRecord) {
    ASSERT_TRUE(store.setPasscode("1234"));
    keyring.available = false;
    file.available = false;
    // With nowhere to write, setting reports failure, and the old passcode must still work once
    // both places are back.
    EXPECT_FALSE(store.setPasscode("5678"));
    keyring.available = file.available = true;
    EXPECT_EQ(store.check("1234"), Check::Correct);
}

TEST_F(PasscodeStoreTest, TheEmptyPasscodeAndClearRemoveItEverywhere) {
    ASSERT_TRUE(store.setPasscode("1234"));
    // An empty passcode removes the record instead of storing one made from an empty text.
    ASSERT_TRUE(store.setPasscode(""));
    EXPECT_EQ(store.holder(), Holder::None);
    EXPECT_TRUE(keyring.entries.empty());
    // Sends the second record to the file, so that clear has to empty that place too.
    keyring.refusesSet = true;
    ASSERT_TRUE(store.setPasscode("1234"));
    store.recordLockout(100);
    ASSERT_TRUE(store.clear());
    EXPECT_TRUE(file.entries.empty());
    EXPECT_EQ(store.check(""), Check::Correct);
}

TEST_F(PasscodeStoreTest, ALostFileStillFindsTheKeyringRecord) {
    ASSERT_TRUE(store.setPasscode("1234"));
    // The note about the holder is gone as well, so the store has to find the record in the
    // keyring by itself. Otherwise the empty entry would unlock.
    file.entries.clear();
    EXPECT_EQ(store.holder(), Holder::Keyring);
    EXPECT_EQ(store.check(""), Check::Wrong);
    EXPECT_EQ(store.check("1234"), Check::Correct);
}

TEST_F(PasscodeStoreTest, LockOutsDoubleFromThirtySecondsUpToAnHour) {
    const double now = 1000;
    // Each wait is 30 s doubled once per earlier lock-out. The seventh is 30 * 64 = 1920; the
    // eighth would be 3840 and is held at 3600.
    const double waits[] = {30, 60, 120, 240, 480, 960, 1920, 3600, 3600};
    for (double wait : waits) {
        PasscodeStore::Lockout state = store.recordLockout(now);
        EXPECT_DOUBLE_EQ(state.until - now, wait) << state.count;
        EXPECT_DOUBLE_EQ(store.lockout().until, now + wait);
    }
    EXPECT_EQ(store.lockout().count, 9);
}

TEST_F(PasscodeStoreTest, EntriesWaitOutALockOutAndACorrectOneForgetsIt) {
    ASSERT_TRUE(store.setPasscode("1234"));
    // The fourth wrong entry is a lock-out.
    EXPECT_EQ(store.enter("0000", true, 1000).result, Check::Wrong);
    // The first lock-out at 1000 lasts 30 s, so at 1029 even the right passcode is refused. At
    // 1030 the wait is over, and another counted wrong entry locks for 60 s: 1089 is still refused
    // and 1090 is let through.
    PasscodeStore::Answer refused = store.enter("1234", false, 1029);
    EXPECT_EQ(refused.result, Check::LockedOut);
    EXPECT_DOUBLE_EQ(refused.lockedUntil, 1030);
    EXPECT_EQ(store.enter("0000", true, 1030).result, Check::Wrong);
    EXPECT_EQ(store.enter("1234", false, 1089).result, Check::LockedOut);
    EXPECT_EQ(store.enter("1234", false, 1090).result, Check::Correct);
    EXPECT_EQ(store.lockout().count, 0);
    // Counting starts over: the next lock-out waits 30 s again.
    store.enter("0000", true, 2000);
    EXPECT_DOUBLE_EQ(store.lockout().until, 2030);
}

TEST_F(PasscodeStoreTest, APasscodeInTheSettingsLeavesThemOnlyOnceItsRecordIsKept) {
    JsonSettingsStore settings;
    settings.setString(keys::kPasscode, "4321");
    keyring.available = false;
    file.available = false;
    // The result tells whether the settings held a passcode, not whether it was moved. It is true
    // here although nothing could be kept, and false in the last call, when the settings have none
    // left.
    EXPECT_TRUE(store.moveFromSettings(settings));
    EXPECT_EQ(settings.stringOrEmpty(keys::kPasscode), "4321");
    file.available = true;
    EXPECT_TRUE(store.moveFromSettings(settings));
    EXPECT_FALSE(settings.contains(keys::kPasscode));
    EXPECT_EQ(store.holder(), Holder::File);
    EXPECT_EQ(store.check("4321"), Check::Correct);
    EXPECT_FALSE(store.moveFromSettings(settings));
}

}  // namespace
}  // namespace md
