#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/UrlLoader.h"

class QAuthenticator;
class QUrl;

namespace md {

class DelegateQueue;
class QtWebProfile;
class WebView;

// Answers the engine's login questions for one web view. The engine wants its answer before
// its callback returns, and the user answers in a dialog much later; waiting for the dialog
// would stop the window. So a question the delegate does not answer at once is let go (the
// load ends as cancelled), and once the user gives a credential the page loads again: that
// credential answers the next question for its protection space, once. Main thread only;
// owned by its view.
class LoginAnswers {
  public:
    enum class Outcome {
        Answered,   // the authenticator carries a credential
        Cancelled,  // the authenticator is null: the engine cancels the challenge
        Deferred,   // cancelled for now; the page loads again if the user gives a credential
        ViewGone,   // the delegate dropped the view meanwhile; touch nothing of it
    };

    // `ownerAlive` expires when the view goes; the profile outlives the view.
    LoginAnswers(WebView& view, QtWebProfile& profile, DelegateQueue& queue,
                 std::weak_ptr<bool> ownerAlive);

    LoginAnswers(const LoginAnswers&) = delete;
    LoginAnswers& operator=(const LoginAnswers&) = delete;

    // The engine asks for a credential for `url`. Call from the engine's callback.
    Outcome answer(const QUrl& url, QAuthenticator& authenticator);
    // A page loaded: each protection space's next question counts as a first try again.
    void forgetFailures() { failures_.clear(); }

  private:
    // Fills the authenticator with what the user gave for `space`.
    void give(const std::string& space, const UrlCredential& credential,
              QAuthenticator& authenticator);
    // The user answered a question that was let go.
    void answeredLater(const std::string& space, const UrlCredential& credential);

    WebView& view_;
    QtWebProfile& profile_;
    DelegateQueue& queue_;
    std::weak_ptr<bool> ownerAlive_;
    // Credentials given per protection space since the last page that loaded.
    std::map<std::string, int> failures_;
    // Given by the user after the question was let go, for the next question of the space.
    // Memory only, like every credential.
    std::map<std::string, UrlCredential> given_;
};

}  // namespace md
