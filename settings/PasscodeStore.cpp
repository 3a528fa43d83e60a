/*
 * Keeps the passcode record in the keyring or the private file, with the file's "store" entry
 * naming the one that holds it. holder follows that entry, and check builds on it; enter adds the
 * lock-out rules around check. Writes put the record in place before the entry that names it, and
 * removals from the file take the record away first. The lock-out state lives only in the private
 * file.
 */
#include "settings/PasscodeStore.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/SettingsKeys.h"
#include "platform/CredentialStore.h"
#include "platform/SettingsStore.h"
#include "settings/Secrets.h"

namespace md {
namespace {

// Entries of the private file beside the record.
constexpr std::string_view kStoreEntry = "store";
constexpr std::string_view kLockoutsEntry = "lockouts";
constexpr std::string_view kLockedUntilEntry = "lockedUntil";
constexpr std::string_view kKeyringName = "keyring";
constexpr std::string_view kFileName = "file";

}  // namespace

PasscodeStore::PasscodeStore(CredentialStore& keyring, CredentialStore& file,
                             PasscodeRecord::Cost cost)
    : keyring_(keyring), file_(file), cost_(cost) {}

const char* PasscodeStore::holderName(Holder holder) {
    switch (holder) {
        case Holder::None:
            return "none";
        case Holder::Keyring:
            return "system keyring";
        case Holder::File:
            return "private file";
        case Holder::Unknown:
            return "unavailable";
    }
    return "unavailable";
}

// A store that is named but holds no record counts as None, not as an error. Unknown is kept apart
// from None because with None the empty entry is accepted.
PasscodeStore::Holder PasscodeStore::holder() {
    Credential store = file_.get(kStoreEntry);
    if (store.status == Credential::Status::Unavailable) return Holder::Unknown;
    CredentialStore* holding = nullptr;
    Holder named = Holder::None;
    if (store.has() && store.value == kKeyringName) {
        holding = &keyring_;
        named = Holder::Keyring;
    } else if (store.has() && store.value == kFileName) {
        holding = &file_;
        named = Holder::File;
    }
    if (holding) {
        Credential record = holding->get(keys::kPasscode);
        if (record.status == Credential::Status::Unavailable) return Holder::Unknown;
        return record.has() ? named : Holder::None;
    }
    // The file names no store (it was lost): a record may still wait in the keyring.
    return keyring_.get(keys::kPasscode).has() ? Holder::Keyring : Holder::None;
}

PasscodeStore::Check PasscodeStore::check(std::string_view entry) {
    Holder where = holder();
    if (where == Holder::Unknown) return Check::Unavailable;
    if (where == Holder::None) return entry.empty() ? Check::Correct : Check::Wrong;
    // Read afresh after holder looked, so the store may have become unavailable in between; that
    // must not be reported as a wrong entry.
    Credential record = (where == Holder::Keyring ? keyring_ : file_).get(keys::kPasscode);
    if (record.status == Credential::Status::Unavailable) return Check::Unavailable;
    bool same = record.has() && PasscodeRecord::matches(record.value, entry);
    cleanse(record.value);
    return same ? Check::Correct : Check::Wrong;
}

PasscodeStore::Answer PasscodeStore::enter(std::string_view entry, bool lastTry, double now) {
    Lockout waiting = lockout();
    // Tested before check, so an entry during a lock-out costs no derivation and is not judged.
    // With until at 1030, an entry at 1010 is refused and one at 1030 is checked.
    if (now < waiting.until) return {Check::LockedOut, waiting.until};
    Answer answer{check(entry), 0};
    // The count test spares an ordinary unlock two file removals. An Unavailable result neither
    // adds a lock-out nor forgets the earlier ones.
    if (answer.result == Check::Correct && waiting.count > 0)
        resetLockout();
    else if (answer.result == Check::Wrong && lastTry)
        recordLockout(now);
    return answer;
}

bool PasscodeStore::setPasscode(std::string_view passcode) {
    if (passcode.empty()) return clear();
    auto record = PasscodeRecord::make(passcode, cost_);
    // A failed random source or derivation ends here, before either store has been touched.
    if (!record) return false;
    bool kept = false;
    // The file's own record goes only once "store" names the keyring. If that entry cannot be
    // written, the new keyring record is taken out again and the file is tried instead.
    if (keyring_.set(keys::kPasscode, *record)) {
        kept = file_.set(kStoreEntry, kKeyringName);
        if (kept) {
            file_.remove(keys::kPasscode);
        } else {
            keyring_.remove(keys::kPasscode);
        }
    }
    if (!kept) {
        // The && keeps "store" from naming the file when the record itself could not be written
        // there.
        kept = file_.set(keys::kPasscode, *record) && file_.set(kStoreEntry, kFileName);
        // A keyring that did not take the new record may still hold an old one.
        if (kept) keyring_.remove(keys::kPasscode);
    }
    cleanse(*record);
    return kept;
}

bool PasscodeStore::clear() {
    bool keyringCleared = keyring_.remove(keys::kPasscode);
    // The record goes first: if its removal fails, "store" stays and still leads to it.
    bool fileCleared = file_.remove(keys::kPasscode) && file_.remove(kStoreEntry);
    resetLockout();
    // An unreachable keyring holds nothing when the file says the file held it.
    return fileCleared && (keyringCleared || !keyring_.get(keys::kPasscode).has());
}

PasscodeStore::Lockout PasscodeStore::lockout() {
    Lockout state;
    Credential count = file_.get(kLockoutsEntry);
    Credential until = file_.get(kLockedUntilEntry);
    // Text that is not a number reads as 0, and the clamp turns "-5" into 0 and "5000" into 1000,
    // so a damaged entry still gives a usable count.
    if (count.has()) state.count = std::clamp(std::atoi(count.value.c_str()), 0, 1000);
    if (until.has()) {
        double value = std::strtod(until.value.c_str(), nullptr);
        // strtod also accepts "inf" and "nan". An infinite time would lock the cover for good, so
        // both are read as 0, which means no lock-out.
        state.until = std::isfinite(value) ? value : 0;
    }
    return state;
}

// With two earlier lock-outs and now at 1000, the count becomes 3, the wait 30 * 2^2 = 120 and
// until 1120. The eighth would wait 3840 seconds and is cut to 3600.
PasscodeStore::Lockout PasscodeStore::recordLockout(double now) {
    Lockout state = lockout();
    state.count = std::min(state.count + 1, 1000);
    // 30 s doubled per lock-out; past 2^7 it is past the hour anyway.
    double wait = kFirstLockoutSeconds * std::ldexp(1.0, std::min(state.count - 1, 16));
    state.until = now + std::min(wait, kLongestLockoutSeconds);
    file_.set(kLockoutsEntry, std::to_string(state.count));
    file_.set(kLockedUntilEntry, std::to_string(state.until));
    return state;
}

void PasscodeStore::resetLockout() {
    file_.remove(kLockoutsEntry);
    file_.remove(kLockedUntilEntry);
}

bool PasscodeStore::moveFromSettings(SettingsStore& settings) {
    settings.synchronize();
    auto old = settings.getString(keys::kPasscode);
    if (!settings.contains(keys::kPasscode)) return false;
    // A missing string value or an empty one is dropped without calling setPasscode, since an
    // empty passcode would clear a record already kept. When setPasscode fails, the setting stays,
    // so a later call can try again; the result is true all the same.
    if (!old || old->empty() || setPasscode(*old)) {
        settings.remove(keys::kPasscode);
        settings.synchronize();
    }
    if (old) cleanse(*old);
    return true;
}

}  // namespace md
