#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/Liveness.h"
#include "platform/SerialWorker.h"
#include "settings/PasscodeStore.h"

namespace md {

class RunLoop;
class SettingsStore;

// The passcode store for the screens: each call runs on one worker thread (the keyring may
// prompt, and a check takes a fifth of a second on purpose) and answers on the main thread.
// Calls and answers keep their order. Answers whose service has gone are dropped.
//
// Main thread only. The store and the loop must outlive it; the passcode texts handed in are
// wiped on the worker once used.
class PasscodeService {
  public:
    PasscodeService(PasscodeStore& store, RunLoop& loop);
    ~PasscodeService();
    PasscodeService(const PasscodeService&) = delete;
    PasscodeService& operator=(const PasscodeService&) = delete;

    // PasscodeStore::enter: a lock-out is recorded before the answer comes.
    void enter(std::string entry, bool lastTry, double now,
               std::function<void(PasscodeStore::Answer)> answer);
    void setPasscode(std::string passcode, std::function<void(bool kept)> answer);
    // Whether a passcode is set; none when its store cannot be asked.
    void hasPasscode(std::function<void(std::optional<bool>)> answer);
    void lockout(std::function<void(PasscodeStore::Lockout)> answer);
    void moveFromSettings(SettingsStore& settings);

  private:
    template <typename T>
    void run(std::function<T()> work, std::function<void(T)> answer);

    PasscodeStore& store_;
    RunLoop& loop_;
    Liveness liveness_;
    SerialWorker worker_;  // last: joined before the rest goes
};

}  // namespace md
