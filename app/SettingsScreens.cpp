/*
 * Runs the settings screens and the passcode cover over one shared modal stack. A transition first
 * checks what the stack shows, then changes it, lets the screen concerned prepare itself, and
 * finally calls changed_, so an observer sees the finished state. The screens report back to this
 * object as their delegate.
 */
#include "app/SettingsScreens.h"

#include "app/MainAppDelegate.h"
#include "app/ModalStack.h"
#include "base/BuildSettings.h"
#include "settings/Apprater.h"
#include "settings/StoreAddresses.h"

namespace md {

// Members are initialised in the order the header declares them, whatever the order here. store_
// must stay before service_, and service_ before the screens, because each is handed to the next.
SettingsScreens::SettingsScreens(MainAppDelegate& app, AppServices& services, ModalStack& modal,
                                 std::function<void()> changed)
    : app_(app),
      modal_(modal),
      changed_(std::move(changed)),
      store_(services.keyring, services.passcodeFile),
      service_(store_, services.loop),
      info_({app.settings(), app.ui(), services.application, service_, *this, build::version(),
             build::kStartPageAddress, StoreAddresses::reviewPage()}),
      help_(build::kHelpPageAddress),
      setPasscode_({service_, app.settings(), app.ui(), *this}),
      passcode_({service_, app.settings(), app.ui(), services.application, services.clock, *this,
                 build::kSupportEmail}),
      userAgents_(app.settings(), *this) {
    // A passcode an earlier version kept in the settings leaves them for the store.
    service_.moveFromSettings(app.settings());
}

void SettingsScreens::presentSettings() {
    // Presenting replaces the whole stack and would take the cover down without a passcode.
    if (lockCoverUp()) return;
    modal_.present(ModalStack::kSettings);
    info_.viewDidLoad();
    changed_();
}

bool SettingsScreens::pushOverSettings(const char* screen) {
    // Over another pushed screen (Help over Set Passcode) or another presented one (bookmarks)
    // the screen would hide what the user is in the middle of.
    if (lockCoverUp() || modal_.empty() || modal_.screens().back() != ModalStack::kSettings)
        return false;
    modal_.push(screen);
    return true;
}

void SettingsScreens::pushHelp() {
    // The page is tested first, so with no help page nothing is pushed.
    if (help_.page().empty() || !pushOverSettings(ModalStack::kHelp)) return;
    help_.viewWillAppear();
    changed_();
}

void SettingsScreens::doSetPasscode() {
    if (!pushOverSettings(ModalStack::kSetPasscode)) return;
    setPasscode_.viewWillAppear();
    changed_();
}

void SettingsScreens::changeUserAgent() {
    if (!pushOverSettings(ModalStack::kUserAgent)) return;
    userAgents_.viewDidAppear();
    changed_();
}

void SettingsScreens::selectedUserAgent(const std::string& userAgent) {
    info_.selectedUserAgent(userAgent);
}

void SettingsScreens::dismissUserAgentChooser() {
    // Only the chooser itself may be popped; if another screen is on top, the call does nothing.
    if (modal_.empty() || modal_.screens().back() != ModalStack::kUserAgent) return;
    modal_.pop();
    changed_();
}

void SettingsScreens::back() {
    if (lockCoverUp()) return;
    // pop keeps the last screen, so going back from the settings screen itself leaves it
    // presented.
    modal_.pop();
    changed_();
}

void SettingsScreens::passcodeSet() {
    // Returns to the settings screen, which is then loaded again after the passcode change.
    modal_.popToRoot();
    info_.viewDidLoad();
    changed_();
}

void SettingsScreens::clearCacheAndCookies() { app_.clearCacheAndCookies(); }

void SettingsScreens::presentPasscode() {
    modal_.present(ModalStack::kPasscode);
    passcode_.viewWillAppear();
    changed_();
}

bool SettingsScreens::lockCoverUp() const {
    // The cover sits at the bottom of the stack, hence front() rather than back().
    return !modal_.empty() && modal_.screens().front() == ModalStack::kPasscode;
}

void SettingsScreens::passcodeUnlocked() {
    passcode_.viewDidDisappear();
    // The stack is emptied before the rater is told, so lockCoverUp() is already false when
    // lockCoverDown() runs. The rater may be null.
    modal_.dismiss();
    changed_();
    if (Apprater* rater = app_.apprater()) rater->lockCoverDown();
}

}  // namespace md
