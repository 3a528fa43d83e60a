#pragma once

#include <functional>
#include <string>

#include "platform/Liveness.h"

namespace md {

class PasscodeService;
class SettingsStore;
class UI;

// Told when a Set has been kept; the opener goes back to the settings screen.
class SetPasscodeDelegate {
  public:
    virtual ~SetPasscodeDelegate() = default;
    virtual void passcodeSet() = 0;
};

// Set Passcode as view state: the lock switch and two masked fields. The stored passcode is
// never shown or refilled: with a passcode set, both fields hold kUnchanged, and a Set with both
// fields untouched keeps the record as it is. Main thread only; everything it is given must
// outlive it.
class SetPasscodeViewController {
  public:
    static constexpr const char* kAlertTitle = "Set Passcode";
    static constexpr const char* kEmptyMessage =
        "You have enabled passcode lock but your passcode is empty. Please set your passcode.";
    static constexpr const char* kRememberMessage =
        "Remember to press the Set button to save the changes.";
    static constexpr const char* kMismatchMessage = "The passcodes do not match. Please try again.";
    static constexpr const char* kSetFormat =
        "You have set your passcode to: '%@' Make sure you remember your passcode as we do not "
        "keep your passcode and will not be able to reset the passcode for you.";
    static constexpr const char* kNotKeptMessage =
        "The passcode could not be saved: neither the system keyring nor the private file "
        "accepted it.";
    // The mask character, and what the fields hold for "the passcode set, unchanged".
    static constexpr const char* kMask = "\u2022";
    static constexpr int kUnchangedLength = 8;

    struct Context {
        PasscodeService& service;
        SettingsStore& settings;
        UI& ui;
        SetPasscodeDelegate& delegate;
    };

    explicit SetPasscodeViewController(Context context);

    // Shown: the switch from "passcode on", the fields empty, then kUnchanged once the store
    // has said a passcode is set (unless the user typed meanwhile); focus on the first field.
    void viewWillAppear();
    void setPasscodeField(std::string text);
    void setPasscodeField2(std::string text);
    void passcodeSwitchChanged(bool on);
    // Set: stores the passcode and the lock state. Does nothing while a Set is being kept.
    void doSetPasscode();

    // `count` mask characters.
    static std::string masked(std::size_t count);
    static std::string unchanged() { return masked(kUnchangedLength); }

    bool passcodeSwitch() const { return passcodeSwitch_; }
    const std::string& passcodeField() const { return field_; }
    const std::string& passcodeField2() const { return field2_; }
    bool firstFieldHasFocus() const { return focus_; }
    bool saving() const { return saving_; }

    // Runs after each change batch; for the front end.
    std::function<void()> onChange;

  private:
    bool untouched() const { return !edited_ && !edited2_ && field_ == unchanged(); }
    void kept(bool on, std::size_t length);
    void changed();

    Context context_;
    bool passcodeSwitch_ = false;
    std::string field_;
    std::string field2_;
    bool edited_ = false;
    bool edited2_ = false;
    bool focus_ = false;
    bool saving_ = false;
    Liveness liveness_;
};

}  // namespace md
