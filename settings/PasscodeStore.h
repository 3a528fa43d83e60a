#pragma once

#include <string>
#include <string_view>

#include "settings/PasscodeRecord.h"

namespace md {

class CredentialStore;
class SettingsStore;

// Where the passcode's record is kept, and the lock-out state. The record goes to the keyring
// when it accepts it, else into the private file; the private file always says which of the two
// holds it ("store") and keeps the lock-out state. No passcode means no record anywhere.
//
// Every call blocks (keyring, files, the derivation): worker thread only, one call at a time.
// The stores must outlive it.
class PasscodeStore {
  public:
    enum class Holder { None, Keyring, File, Unknown };
    enum class Check { Correct, Wrong, Unavailable, LockedOut };
    struct Lockout {
        int count = 0;     // lock-outs since the last correct entry
        double until = 0;  // no entry is taken before this time (seconds since the epoch)
    };

    // The longest wait after a lock-out, and the first one.
    static constexpr double kFirstLockoutSeconds = 30;
    static constexpr double kLongestLockoutSeconds = 3600;

    PasscodeStore(CredentialStore& keyring, CredentialStore& file,
                  PasscodeRecord::Cost cost = PasscodeRecord::kDefaultCost);

    // Which store holds the record: None when there is no passcode, Unknown when the store
    // that holds it (or the file that says which) cannot be asked.
    Holder holder();
    // Whether the entry is the passcode; with no passcode set only the empty entry is. One
    // derivation whatever the entry.
    Check check(std::string_view entry);
    // One entry at the lock cover at `now`: refused (LockedOut) while a lock-out lasts;
    // otherwise checked. A correct entry forgets the lock-outs; a wrong `lastTry` adds one.
    struct Answer {
        Check result = Check::Wrong;
        double lockedUntil = 0;  // for LockedOut
    };
    Answer enter(std::string_view entry, bool lastTry, double now);
    // Keeps the record of `passcode` and removes it from the other store; the empty passcode
    // removes it everywhere. False when no store kept it (the old record then stays).
    bool setPasscode(std::string_view passcode);
    // Removes the record from both stores and forgets the lock-outs. False when a store that may
    // hold it could not be asked.
    bool clear();

    Lockout lockout();
    // One more lock-out at `now`: entries wait min(30 s × 2^(k−1), 1 h), k the new count.
    Lockout recordLockout(double now);
    void resetLockout();

    // A passcode kept in the plain settings by an earlier version moves into the store: it
    // leaves the settings only once its record is kept. Returns whether one was found.
    bool moveFromSettings(SettingsStore& settings);

    static const char* holderName(Holder holder);

  private:
    CredentialStore& keyring_;
    CredentialStore& file_;
    PasscodeRecord::Cost cost_;
};

}  // namespace md
