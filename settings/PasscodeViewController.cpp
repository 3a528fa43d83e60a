/*
 * Drives the passcode screen: the typed text goes to the passcode service, and the answer becomes
 * an unlock, an alert or the end of the program. checking_ is set by doOK and cleared by answered,
 * so one entry is under check at a time. nTry_ counts the wrong entries of a showing; once
 * kForgivenTries are used up, the next wrong one records a lock-out in the store and quits after
 * its alert.
 */
#include "settings/PasscodeViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/BuildSettings.h"
#include "base/SettingsKeys.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/SettingsStore.h"
#include "platform/UI.h"
#include "settings/PasscodeService.h"
#include "settings/Secrets.h"

namespace md {

PasscodeViewController::PasscodeViewController(Context context) : context_(std::move(context)) {}

// Reads the switch alone, so it can be true with no passcode set; PasscodeStore::check then
// accepts only the empty entry.
bool PasscodeViewController::checkForPasscode(const SettingsStore& settings) {
    return settings.getBool(keys::kPasscodeOn);
}

std::string PasscodeViewController::incorrectMessage(const std::string& supportEmail) {
    if (supportEmail.empty())
        return "Passcode is incorrect. If you have forgotten your passcode, \"melodrift passcode "
               "clear\" removes it.";
    return "Passcode is incorrect. If you have forgotten your passcode, please email " +
           supportEmail + " for information on how to reset your passcode.";
}

void PasscodeViewController::viewWillAppear() {
    // The count restarts only after the screen has disappeared. A repeated appearance while it is
    // shown must not hand out fresh tries.
    if (!shown_) nTry_ = 0;
    shown_ = true;
    cleanse(passcodeField_);
    fieldHasFocus_ = true;
    changed();
}

void PasscodeViewController::viewDidDisappear() {
    shown_ = false;
    fieldHasFocus_ = false;
    cleanse(passcodeField_);
    changed();
}

void PasscodeViewController::setPasscodeField(std::string text) {
    // Wiped before the assignment, which could otherwise release the old buffer with the typed
    // text still in it.
    cleanse(passcodeField_);
    passcodeField_ = std::move(text);
}

void PasscodeViewController::doOK() {
    if (checking_ || !shown_) return;
    checking_ = true;
    // Decided before the entry is sent, because the store records the lock-out together with the
    // check. Wrong entries made with nTry_ from 0 to kForgivenTries - 1 are forgiven.
    const bool lastTry = nTry_ >= kForgivenTries;
    std::string entry = std::move(passcodeField_);
    // A moved-from string has no specified content, so the field is emptied explicitly.
    passcodeField_.clear();
    changed();
    context_.service.enter(std::move(entry), lastTry, context_.clock.now(),
                           [this, alive = liveness_.watch()](PasscodeStore::Answer answer) {
                               if (alive) answered(answer);
                           });
}

void PasscodeViewController::answered(const PasscodeStore::Answer& answer) {
    checking_ = false;
    switch (answer.result) {
        case PasscodeStore::Check::Correct:
            nTry_ = 0;
            // The delegate may take the screen away in this call, so the count is reset before it
            // and nothing here is touched after it.
            context_.delegate.passcodeUnlocked();
            return;
        case PasscodeStore::Check::Unavailable:
            context_.ui.alert(kAlertTitle, kUnavailableMessage);
            break;
        case PasscodeStore::Check::LockedOut: {
            char text[128];
            // Rounded up and never below 1: 11.6 seconds left are shown as 12, and a lock-out that
            // ran out in the meantime as 1.
            const int seconds = static_cast<int>(
                std::ceil(std::max(1.0, answer.lockedUntil - context_.clock.now())));
            std::snprintf(text, sizeof text, kLockedOutFormat, seconds);
            context_.ui.alert(kAlertTitle, text);
            break;
        }
        case PasscodeStore::Check::Wrong:
            if (nTry_ < kForgivenTries) {
                context_.ui.alert(kAlertTitle, incorrectMessage(context_.supportEmail));
            } else {
                Choice choice;
                choice.title = kAlertTitle;
                choice.message = kExceededMessage;
                choice.cancelButton = "OK";
                // The program ends only once the alert is answered, so the message can be read; by
                // then the store has already recorded the lock-out.
                choice.onAnswer = [this, alive = liveness_.watch()](const ChoiceAnswer&) {
                    if (alive) context_.application.terminate(0);
                };
                context_.ui.show(std::move(choice));
            }
            // Raised after the comparison above, which must see the same count that doOK used for
            // lastTry. Unavailable and LockedOut answers use up no try.
            ++nTry_;
            break;
    }
    fieldHasFocus_ = true;
    changed();
}

void PasscodeViewController::doQuit() { context_.application.terminate(0); }

void PasscodeViewController::changed() {
    if (onChange) onChange();
}

}  // namespace md
