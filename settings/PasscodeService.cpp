/*
 * Moves passcode work off the calling thread: each call becomes a job on one worker, and its
 * result is posted back through the run loop. The liveness watch is tested before the work and
 * again before the answer, so a service that is going away starts no further jobs and delivers no
 * late answers.
 */
#include "settings/PasscodeService.h"

#include <memory>

#include "platform/RunLoop.h"
#include "settings/Secrets.h"

namespace md {

PasscodeService::PasscodeService(PasscodeStore& store, RunLoop& loop)
    : store_(store), loop_(loop) {}

// Ending liveness first makes jobs still queued return at once; the worker is then joined while
// the other members still exist.
PasscodeService::~PasscodeService() { liveness_.end(); }

template <typename T>
void PasscodeService::run(std::function<T()> work, std::function<void(T)> answer) {
    worker_.post([this, work = std::move(work), answer = std::move(answer),
                  alive = liveness_.watch()]() mutable {
        if (!alive) return;
        // The result is shared with the posted closure, which tests alive once more because the
        // service may go between the work and the answer.
        auto result = std::make_shared<T>(work());
        loop_.post([answer = std::move(answer), result, alive] {
            if (alive && answer) answer(*result);
        });
    });
}

void PasscodeService::enter(std::string entry, bool lastTry, double now,
                            std::function<void(PasscodeStore::Answer)> answer) {
    // std::function may copy its closure. With a shared pointer all copies refer to one text, so
    // the single cleanse after use reaches it.
    auto text = std::make_shared<std::string>(std::move(entry));
    run<PasscodeStore::Answer>(
        [this, text, lastTry, now] {
            PasscodeStore::Answer result = store_.enter(*text, lastTry, now);
            cleanse(*text);
            return result;
        },
        std::move(answer));
}

void PasscodeService::setPasscode(std::string passcode, std::function<void(bool)> answer) {
    auto text = std::make_shared<std::string>(std::move(passcode));
    run<bool>(
        [this, text] {
            bool kept = store_.setPasscode(*text);
            cleanse(*text);
            return kept;
        },
        std::move(answer));
}

void PasscodeService::hasPasscode(std::function<void(std::optional<bool>)> answer) {
    run<std::optional<bool>>(
        [this]() -> std::optional<bool> {
            PasscodeStore::Holder where = store_.holder();
            // Unknown becomes an empty optional, so a caller can tell "no passcode" from "could
            // not ask".
            if (where == PasscodeStore::Holder::Unknown) return std::nullopt;
            return where != PasscodeStore::Holder::None;
        },
        std::move(answer));
}

void PasscodeService::lockout(std::function<void(PasscodeStore::Lockout)> answer) {
    run<PasscodeStore::Lockout>([this] { return store_.lockout(); }, std::move(answer));
}

// Gives no answer. The settings are captured by reference and must live until the job has run;
// calls made later queue behind it and see the moved passcode.
void PasscodeService::moveFromSettings(SettingsStore& settings) {
    worker_.post([this, &settings, alive = liveness_.watch()] {
        if (alive) store_.moveFromSettings(settings);
    });
}

}  // namespace md
