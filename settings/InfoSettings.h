#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/Liveness.h"

namespace md {

class Application;
class PasscodeService;
class SettingsStore;
class UI;

// What the settings screen asks of its opener.
class InfoSettingsDelegate {
  public:
    virtual ~InfoSettingsDelegate() = default;
    // Pushes the Set Passcode screen onto the settings' own stack.
    virtual void doSetPasscode() = 0;
    // Pushes the user-agent chooser onto the settings' own stack.
    virtual void changeUserAgent() = 0;
    // Clears the browser's cache, history and cookies.
    virtual void clearCacheAndCookies() = 0;
};

// The settings screen as view state: every control reads its setting when the screen loads and
// writes it back, and flushes, as soon as it changes; the screen keeps no setting of its own.
// Main thread only; everything it is given must outlive it.
class InfoSettings {
  public:
    enum class Field { HomePage, UserAgent, FileExtensions };

    static constexpr const char* kRestartTitle = "User Agent";
    static constexpr const char* kRestartMessage =
        "You must restart the app for the User Agent change to take place.";
    static constexpr const char* kClearTitle = "Clear";
    static constexpr const char* kClearMessage =
        "Are you sure you want to clear the browser cache, history and cookies?";
    static constexpr const char* kPasscodeTitle = "Passcode";
    static constexpr const char* kEmptyPasscodeMessage =
        "You have enabled passcode lock but your passcode is empty. Please set your passcode.";

    struct Context {
        SettingsStore& settings;
        UI& ui;
        Application& application;
        PasscodeService& passcodes;
        InfoSettingsDelegate& delegate;
        std::string version;
        // The page shown when "homePage" is empty.
        std::string defaultHomePage;
        // Whether a review page is set: the review control shows only then.
        std::string reviewPage;
    };

    explicit InfoSettings(Context context);

    // Reads every control's setting.
    void viewDidLoad();

    void passcodeSwitchChanged(bool on);
    void doSetPasscode();
    void clearOnCloseChanged(bool on);
    void soundWhenDoneSwitchChanged(bool on);
    void hdConvertSwitchChanged(bool on);
    void openInSwitchChanged(bool on);
    // The end of editing of a text field (also the return key): normalises, stores, flushes.
    void textFieldDidEndEditing(Field field, std::string_view text);
    void changeUserAgent();
    // A user agent chosen from the list (empty: the default one).
    void selectedUserAgent(std::string_view agent);
    void clearCacheCookies();
    void doTellAFriend();

    // The extension list as stored: parts split at every character that is not a letter or a
    // digit, lower-cased, empty ones dropped, joined with commas.
    static std::string normalisedExtensions(std::string_view text);
    // Trimmed; every control character (line breaks, tabs, DEL) dropped: the text goes into
    // the headers of every request.
    static std::string cleanUserAgent(std::string_view text);

    // View state.
    std::string versionInfo;
    bool passcodeSwitch = false;
    bool clearOnCloseSwitch = false;
    std::string homePage;
    std::string userAgent;
    std::string fileExtensions;
    bool soundWhenDoneSwitch = false;
    bool hdConvertSwitch = false;
    bool openInSwitch = false;
    bool reviewVisible = false;

    // Runs after each change batch; for the front end.
    std::function<void()> onChange;

  private:
    void storeUserAgent(const std::string& agent);
    void setBool(const char* key, bool value);
    void askToRestart();
    void changed();

    Context context_;
    Liveness liveness_;
};

}  // namespace md
