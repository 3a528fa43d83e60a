#pragma once

#include <functional>
#include <string>

#include "platform/Liveness.h"
#include "settings/PasscodeStore.h"

namespace md {

class Application;
class Clock;
class PasscodeService;
class SettingsStore;
class UI;

// Told when the user has unlocked; the opener takes the cover down.
class PasscodeDelegate {
  public:
    virtual ~PasscodeDelegate() = default;
    virtual void passcodeUnlocked() = 0;
};

// The lock cover as view state: the product name, the masked field and OK / Quit. Three wrong
// entries per showing are forgiven; the fourth is a lock-out (kept across starts, which then
// wait before taking entries) and ends the application. Main thread only; everything it is
// given must outlive it.
class PasscodeViewController {
  public:
    static constexpr const char* kAlertTitle = "Passcode";
    static constexpr const char* kExceededMessage =
        "You have exceeded the number of tries for entering the correct passcode. The app will "
        "now exit.";
    static constexpr const char* kUnavailableMessage =
        "The passcode cannot be checked: the system keyring is not available.";
    static constexpr const char* kLockedOutFormat =
        "Too many wrong entries. Try again in %d seconds.";
    // Wrong entries forgiven per showing.
    static constexpr int kForgivenTries = 3;

    struct Context {
        PasscodeService& service;
        SettingsStore& settings;
        UI& ui;
        Application& application;
        const Clock& clock;
        PasscodeDelegate& delegate;
        // Named in the wrong-passcode message; empty: none to name.
        std::string supportEmail;
    };

    explicit PasscodeViewController(Context context);

    // The lock is on ("passcode on").
    static bool checkForPasscode(const SettingsStore& settings);
    // The wrong-passcode message for that support address.
    static std::string incorrectMessage(const std::string& supportEmail);

    // Put up: a fresh count and an empty field with the focus; already up, it keeps its count.
    void viewWillAppear();
    // Taken down (unlocked).
    void viewDidDisappear();
    void setPasscodeField(std::string text);
    // Checks the field (OK and the return key). Does nothing while a check runs.
    void doOK();
    void doQuit();

    const std::string appName = "Melodrift";
    bool shown() const { return shown_; }
    // Masked in the front end; emptied (and wiped) after every entry.
    const std::string& passcodeField() const { return passcodeField_; }
    bool fieldHasFocus() const { return fieldHasFocus_; }
    bool checking() const { return checking_; }
    int nTry() const { return nTry_; }

    // Runs after each change batch; for the front end.
    std::function<void()> onChange;

  private:
    void answered(const PasscodeStore::Answer& answer);
    void changed();

    Context context_;
    std::string passcodeField_;
    int nTry_ = 0;
    bool shown_ = false;
    bool fieldHasFocus_ = false;
    bool checking_ = false;
    Liveness liveness_;
};

}  // namespace md
