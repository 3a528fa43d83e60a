#pragma once

#include <map>
#include <memory>
#include <string>

class QAuthenticator;
class QUrl;

namespace md {

class DelegateQueue;
class QtWebProfile;
class WebView;

// Answers the engine's login questions for one web view: asks the delegate, and waits in a
// nested loop, bounded, for an answer that may come much later from a dialog; the engine
// cannot go on until it has one. Main thread only; owned by its view.
class LoginWait {
  public:
    enum class Outcome {
        Answered,   // the authenticator carries the user's credential
        Cancelled,  // the authenticator is null: the engine cancels the challenge
        ViewGone,   // the delegate dropped the view meanwhile; touch nothing of it
    };

    // `ownerAlive` expires when the view goes; the profile outlives the view.
    LoginWait(WebView& view, QtWebProfile& profile, DelegateQueue& queue,
              std::weak_ptr<bool> ownerAlive, int timeoutMs);

    LoginWait(const LoginWait&) = delete;
    LoginWait& operator=(const LoginWait&) = delete;

    // The engine asks for a credential for `url`. Call from the engine's callback.
    Outcome answer(const QUrl& url, QAuthenticator& authenticator);
    // A page loaded: each protection space's next question counts as a first try again.
    void forgetFailures() { failures_.clear(); }

  private:
    WebView& view_;
    QtWebProfile& profile_;
    DelegateQueue& queue_;
    std::weak_ptr<bool> ownerAlive_;
    int timeoutMs_;
    // Credentials given per protection space since the last page that loaded.
    std::map<std::string, int> failures_;
};

}  // namespace md
