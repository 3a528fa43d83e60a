#pragma once

#include <memory>
#include <optional>

#include "platform/UrlLoader.h"

namespace md {

class ChoiceCloser;
class UI;

// A tab's login dialog: the server's question for a user name and password, as an alert with
// the two fields. One dialog per tab, and it answers only the challenge it shows: a challenge
// for another protection space while it is open cancels the earlier one and shows the dialog
// for the new one; one for the same space takes the earlier one's place. Credentials go only
// into the answer (the engine keeps them in memory); nothing here stores, logs or shows them.
// Main thread only; the UI must outlive the dialog. Destroying it cancels an open challenge.
class LoginDialog {
  public:
    static constexpr const char* kUnencrypted = "This site will receive your password unencrypted.";

    explicit LoginDialog(UI& ui);
    ~LoginDialog();
    LoginDialog(const LoginDialog&) = delete;
    LoginDialog& operator=(const LoginDialog&) = delete;

    // showAuthenticationChallenge:
    void showAuthenticationChallenge(const AuthChallenge& challenge, AuthAnswer answer);
    // handleChallenge:username:password: for the challenge shown, then the dialog is done.
    void handleChallenge(const std::string& username, const std::string& password);
    // cancelChallenge: for the challenge shown, then the dialog is done.
    void cancelChallenge();
    // The tab is hidden: the dialog closes as if cancelled, without an answer of the user's.
    void dismiss();

    bool isOpen() const { return challenge_.has_value(); }
    // The challenge the open dialog answers.
    const std::optional<AuthChallenge>& challenge() const { return challenge_; }

    // Whether two challenges ask for the same protection space: the address's scheme, the
    // host (in any letter case), the port, the realm and the authentication scheme.
    static bool sameSpace(const AuthChallenge& a, const AuthChallenge& b);

  private:
    void open();
    // Answers the challenge shown (none: cancels) and forgets it.
    void finish(std::optional<UrlCredential> credential);

    UI& ui_;
    std::optional<AuthChallenge> challenge_;
    AuthAnswer answer_;
    std::shared_ptr<ChoiceCloser> loginView_;
};

}  // namespace md
