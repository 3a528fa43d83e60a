/*
 * Runs the screen that sets a passcode and switches the lock on or off. Showing it resets both
 * fields and asks the service whether a passcode exists; the setters mark a field as edited, and
 * doSetPasscode() compares the two and hands the text to the service. Both ways of succeeding end
 * in kept(), which writes the lock state, wipes the fields and tells the delegate.
 */
#include "settings/SetPasscodeViewController.h"

#include "base/SettingsKeys.h"
#include "platform/SettingsStore.h"
#include "platform/UI.h"
#include "settings/PasscodeService.h"
#include "settings/Secrets.h"

namespace md {
namespace {

// The number of characters of a UTF-8 text: what the user typed, as the mask shows it.
std::size_t characters(const std::string& text) {
    std::size_t count = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped: "é" is C3 A9, and A9 & C0
    // is 80, so it counts as one.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

}  // namespace

SetPasscodeViewController::SetPasscodeViewController(Context context)
    : context_(std::move(context)) {}

std::string SetPasscodeViewController::masked(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += kMask;
    return text;
}

void SetPasscodeViewController::viewWillAppear() {
    context_.settings.synchronize();
    passcodeSwitch_ = context_.settings.getBool(keys::kPasscodeOn);
    cleanse(field_);
    cleanse(field2_);
    edited_ = edited2_ = false;
    focus_ = true;
    changed();
    context_.service.hasPasscode([this, alive = liveness_.watch()](std::optional<bool> has) {
        // The answer may come after this object is gone or after typing has begun; filling in the
        // mask then would overwrite the user's entry.
        if (!alive || !has || !*has || edited_ || edited2_) return;
        field_ = field2_ = unchanged();
        changed();
    });
}

void SetPasscodeViewController::setPasscodeField(std::string text) {
    // Wiped before the move, since assigning a new string may release the old buffer with its
    // bytes intact.
    cleanse(field_);
    field_ = std::move(text);
    edited_ = true;
}

void SetPasscodeViewController::setPasscodeField2(std::string text) {
    cleanse(field2_);
    field2_ = std::move(text);
    edited2_ = true;
}

void SetPasscodeViewController::passcodeSwitchChanged(bool on) {
    passcodeSwitch_ = on;
    context_.ui.alert(kAlertTitle,
                      on && (field_.empty() || field2_.empty()) ? kEmptyMessage : kRememberMessage);
    changed();
}

void SetPasscodeViewController::doSetPasscode() {
    if (saving_) return;
    if (field_ != field2_) {
        context_.ui.alert(kAlertTitle, kMismatchMessage);
        return;
    }
    const bool on = passcodeSwitch_;
    // Must come before the store call: the fields hold mask characters here, which would otherwise
    // be saved as the passcode.
    if (untouched()) {
        kept(on, kUnchangedLength);
        return;
    }
    saving_ = true;
    changed();
    const std::size_t length = characters(field_);
    // A copy, so the fields keep the entry if saving fails and the user can press Set again.
    std::string passcode = field_;
    context_.service.setPasscode(std::move(passcode),
                                 [this, on, length, alive = liveness_.watch()](bool ok) {
                                     if (!alive) return;
                                     saving_ = false;
                                     if (ok) {
                                         kept(on, length);
                                     } else {
                                         context_.ui.alert(kAlertTitle, kNotKeptMessage);
                                         changed();
                                     }
                                 });
}

void SetPasscodeViewController::kept(bool on, std::size_t length) {
    context_.settings.setBool(keys::kPasscodeOn, on);
    context_.settings.synchronize();
    cleanse(field_);
    cleanse(field2_);
    edited_ = edited2_ = false;
    changed();
    context_.delegate.passcodeSet();
    if (!on) return;
    std::string message = kSetFormat;
    // The length is passed in because the fields are already empty here. kSetFormat must contain
    // "%@": replace() throws when find() returns npos.
    message.replace(message.find("%@"), 2, masked(length));
    context_.ui.alert(kAlertTitle, message);
}

void SetPasscodeViewController::changed() {
    if (onChange) onChange();
}

}  // namespace md
