/*
 * Holds the settings screen's values and writes each edit straight to the settings store, followed
 * by a flush. Switches store their value as it is, while text is normalised first, so the field
 * afterwards shows what was stored. A changed user agent leads to a restart question whose answer
 * may end the program. Answers from dialogs and from the passcode service can come after the
 * screen has gone, so those callbacks test a liveness watch before touching it.
 */
#include "settings/InfoSettings.h"

#include "base/AppSettings.h"
#include "base/BuildSettings.h"
#include "base/SettingsKeys.h"
#include "browser/FileExtensionConverter.h"
#include "platform/Application.h"
#include "platform/SettingsStore.h"
#include "platform/Text.h"
#include "platform/UI.h"
#include "settings/PasscodeService.h"

namespace md {

InfoSettings::InfoSettings(Context context) : context_(std::move(context)) {}

void InfoSettings::viewDidLoad() {
    SettingsStore& settings = context_.settings;
    settings.synchronize();
    versionInfo = "Version " + context_.version;
    passcodeSwitch = settings.getBool(keys::kPasscodeOn);
    clearOnCloseSwitch = settings.getBool(keys::kClearOnClose);
    homePage = settings.stringOrEmpty(keys::kHomePage);
    // The default is only put into the view here; the stored setting stays empty until editing of
    // the field ends.
    if (homePage.empty()) homePage = context_.defaultHomePage;
    userAgent = AppSettings::userAgent(settings);
    fileExtensions = settings.stringOrEmpty(keys::kFileExtensions);
    soundWhenDoneSwitch = settings.getBool(keys::kSoundWhenDone);
    hdConvertSwitch = settings.getBool(keys::kVideoHighQuality);
    // The stored value is shown without inversion: switch on means kHideOpenIn is true.
    openInSwitch = settings.getBool(keys::kHideOpenIn);
    reviewVisible = !context_.reviewPage.empty();
    changed();
}

void InfoSettings::setBool(const char* key, bool value) {
    context_.settings.setBool(key, value);
    context_.settings.synchronize();
}

// The setting is stored before the passcode service is asked, so the switch stays on even when no
// passcode is set; the user is only warned. The warning comes later, from the service's answer.
void InfoSettings::passcodeSwitchChanged(bool on) {
    passcodeSwitch = on;
    setBool(keys::kPasscodeOn, on);
    changed();
    if (!on) return;
    context_.passcodes.hasPasscode([this, alive = liveness_.watch()](std::optional<bool> has) {
        // Alerts only on a definite no. An empty optional means the passcode's store could not be
        // asked, and then nothing is claimed about it.
        if (alive && has && !*has) context_.ui.alert(kPasscodeTitle, kEmptyPasscodeMessage);
    });
}

void InfoSettings::doSetPasscode() { context_.delegate.doSetPasscode(); }

void InfoSettings::changeUserAgent() { context_.delegate.changeUserAgent(); }

void InfoSettings::clearOnCloseChanged(bool on) {
    clearOnCloseSwitch = on;
    setBool(keys::kClearOnClose, on);
}

void InfoSettings::soundWhenDoneSwitchChanged(bool on) {
    soundWhenDoneSwitch = on;
    setBool(keys::kSoundWhenDone, on);
}

void InfoSettings::hdConvertSwitchChanged(bool on) {
    hdConvertSwitch = on;
    setBool(keys::kVideoHighQuality, on);
}

void InfoSettings::openInSwitchChanged(bool on) {
    openInSwitch = on;
    setBool(keys::kHideOpenIn, on);
}

// Each part is trimmed and lower-cased, and a comma goes in only once something is there, so the
// parts "MP3", "" and "Mp4" give "mp3,mp4". Repeated extensions are kept.
std::string InfoSettings::normalisedExtensions(std::string_view text) {
    std::string joined;
    for (const std::string& part :
         FileExtensionConverter::getFileExtensions(trimmed(text, kAsciiSpace))) {
        std::string extension = asciiLower(trimmed(part));
        if (extension.empty()) continue;
        if (!joined.empty()) joined += ",";
        joined += extension;
    }
    return joined;
}

std::string InfoSettings::cleanUserAgent(std::string_view text) {
    std::string clean;
    // The cast matters where char is signed: the bytes of non-ASCII UTF-8 text would be negative
    // there and fail the 0x20 test.
    for (char c : trimmed(text))
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) clean.push_back(c);
    // Trimmed a second time because a dropped control character may have shielded a space: after
    // the first trim, a control character followed by " Agent" still leaves " Agent".
    return std::string(trimmed(clean));
}

void InfoSettings::textFieldDidEndEditing(Field field, std::string_view text) {
    SettingsStore& settings = context_.settings;
    switch (field) {
        case Field::HomePage:
            homePage = trimmed(text);
            if (homePage.empty()) homePage = context_.defaultHomePage;
            settings.setString(keys::kHomePage, homePage);
            break;
        case Field::UserAgent:
            storeUserAgent(cleanUserAgent(text));
            break;
        case Field::FileExtensions:
            fileExtensions = normalisedExtensions(text);
            settings.setString(keys::kFileExtensions, fileExtensions);
            break;
    }
    settings.synchronize();
    changed();
}

void InfoSettings::selectedUserAgent(std::string_view agent) {
    storeUserAgent(cleanUserAgent(agent));
    context_.settings.synchronize();
    changed();
}

// An empty agent is stored as the default's full text, not as an empty value. The callers clean
// the text beforehand and flush afterwards.
void InfoSettings::storeUserAgent(const std::string& agent) {
    userAgent = agent.empty() ? std::string(build::kDefaultUserAgent) : agent;
    // Must be worked out before the write below, after which both sides would be equal. Case is
    // ignored, so "agent/1" over "Agent/1" is stored but raises no question.
    const bool differs =
        asciiLower(context_.settings.stringOrEmpty(keys::kUserAgent)) != asciiLower(userAgent);
    context_.settings.setString(keys::kUserAgent, userAgent);
    if (differs) askToRestart();
}

void InfoSettings::askToRestart() {
    Choice choice;
    choice.title = kRestartTitle;
    choice.message = kRestartMessage;
    choice.cancelButton = "Later";
    choice.buttons = {"Quit"};
    // "Later" leaves the new agent stored and does nothing more. On "Quit" the flush and, with
    // clear-on-close on, the clearing of browser data come before terminate, which has to be the
    // last step.
    choice.onAnswer = [this, alive = liveness_.watch()](const ChoiceAnswer& answer) {
        if (!alive || answer.cancelled()) return;
        context_.settings.synchronize();
        if (context_.settings.getBool(keys::kClearOnClose))
            context_.delegate.clearCacheAndCookies();
        context_.application.terminate(0);
    };
    context_.ui.show(std::move(choice));
}

void InfoSettings::clearCacheCookies() {
    Choice choice;
    choice.title = kClearTitle;
    choice.message = kClearMessage;
    choice.cancelButton = "Cancel";
    choice.buttons = {"OK"};
    choice.onAnswer = [this, alive = liveness_.watch()](const ChoiceAnswer& answer) {
        if (alive && !answer.cancelled()) context_.delegate.clearCacheAndCookies();
    };
    context_.ui.show(std::move(choice));
}

// Tests the same condition as reviewVisible, so a call made while the control is hidden opens
// nothing.
void InfoSettings::doTellAFriend() {
    if (!context_.reviewPage.empty()) context_.ui.openUrlElsewhere(context_.reviewPage);
}

void InfoSettings::changed() {
    // Calling an empty std::function throws, so a screen without a listener must be tested for
    // here.
    if (onChange) onChange();
}

}  // namespace md
