#pragma once

#include <functional>

#include "browser/UserAgentViewController.h"
#include "settings/HelpViewController.h"
#include "settings/InfoSettings.h"
#include "settings/LockCover.h"
#include "settings/PasscodeService.h"
#include "settings/PasscodeStore.h"
#include "settings/PasscodeViewController.h"
#include "settings/SetPasscodeViewController.h"

namespace md {

class MainAppDelegate;
class ModalStack;
struct AppServices;

// The main screen's settings layer and lock cover. The settings screen is presented with a stack
// of its own (Help, Set Passcode and the user-agent chooser pushed onto it, each only from the
// settings screen itself); the passcode cover replaces whatever was presented, and while it is up
// nothing else is presented. Main thread only; the delegate, the
// services and the modal stack must outlive it.
class SettingsScreens final : public InfoSettingsDelegate,
                              public SetPasscodeDelegate,
                              public PasscodeDelegate,
                              public UserAgentDelegate,
                              public LockCover {
  public:
    SettingsScreens(MainAppDelegate& app, AppServices& services, ModalStack& modal,
                    std::function<void()> changed);

    InfoSettings& info() { return info_; }
    HelpViewController& help() { return help_; }
    SetPasscodeViewController& setPasscode() { return setPasscode_; }
    PasscodeViewController& passcode() { return passcode_; }
    UserAgentViewController& userAgents() { return userAgents_; }
    PasscodeService& passcodes() { return service_; }

    void presentSettings();
    void pushHelp();
    // Back on the settings' own stack: the screen on top goes.
    void back();
    // Puts the cover up; already up, it stays with its count.
    void presentPasscode();
    bool lockCoverUp() const override;

    // InfoSettingsDelegate, SetPasscodeDelegate, PasscodeDelegate, UserAgentDelegate
    void doSetPasscode() override;
    void changeUserAgent() override;
    void clearCacheAndCookies() override;
    void passcodeSet() override;
    void passcodeUnlocked() override;
    void selectedUserAgent(const std::string& userAgent) override;
    void dismissUserAgentChooser() override;

  private:
    // Pushes a screen onto the settings' stack when the settings screen itself is on top.
    bool pushOverSettings(const char* screen);

    MainAppDelegate& app_;
    ModalStack& modal_;
    std::function<void()> changed_;
    PasscodeStore store_;
    PasscodeService service_;
    InfoSettings info_;
    HelpViewController help_;
    SetPasscodeViewController setPasscode_;
    PasscodeViewController passcode_;
    UserAgentViewController userAgents_;
};

}  // namespace md
