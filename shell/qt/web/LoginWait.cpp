/*
 * Asks the delegate for a credential and, if none has come when it returns, blocks in a nested
 * event loop until an answer, the timeout or the end of the view. The result travels through a
 * shared Answer that both this call and the delegate's callback hold, so either may outlast the
 * other. No answer in time counts as a cancelled login.
 */
#include "shell/qt/web/LoginWait.h"

#include <QAuthenticator>
#include <QEventLoop>
#include <QUrl>
#include <optional>
#include <utility>

#include "platform/WebView.h"
#include "shell/qt/web/DelegateQueue.h"
#include "shell/qt/web/EngineUrls.h"
#include "shell/qt/web/QtWebProfile.h"

namespace md {

namespace {

// Shared with the delegate's answer callback, which may come after the wait gave up.
struct Answer {
    bool done = false;
    std::optional<UrlCredential> credential;
    QEventLoop* loop = nullptr;
    // Only the first answer counts. It may come before the loop exists or after it is gone, in
    // which case there is nothing to quit.
    void finish(std::optional<UrlCredential> given) {
        if (done) return;
        done = true;
        credential = std::move(given);
        if (loop) loop->quit();
    }
};

// Dropping every copy of the answer unanswered cancels the challenge.
struct AbandonGuard {
    std::shared_ptr<Answer> answer;
    explicit AbandonGuard(std::shared_ptr<Answer> a) : answer(std::move(a)) {}
    AbandonGuard(const AbandonGuard&) = delete;
    AbandonGuard& operator=(const AbandonGuard&) = delete;
    ~AbandonGuard() { answer->finish(std::nullopt); }
};

}  // namespace

LoginWait::LoginWait(WebView& view, QtWebProfile& profile, DelegateQueue& queue,
                     std::weak_ptr<bool> ownerAlive, int timeoutMs)
    : view_(view),
      profile_(profile),
      queue_(queue),
      ownerAlive_(std::move(ownerAlive)),
      timeoutMs_(timeoutMs) {}

LoginWait::Outcome LoginWait::answer(const QUrl& url, QAuthenticator& authenticator) {
    AuthChallenge challenge;
    challenge.host = url.host().toStdString();
    challenge.port = url.port(url.scheme() == u"https" ? 443 : 80);
    challenge.realm = authenticator.realm().toStdString();
    challenge.failingUrl = encodedUrl(url);
    // Scheme, host, port and realm together name the space, so two realms on one server keep
    // separate credentials and failure counts. A port missing from the address becomes 443 for
    // https and 80 otherwise.
    const std::string space = url.scheme().toStdString() + "://" + challenge.host + ":" +
                              std::to_string(challenge.port) + " " + challenge.realm;
    challenge.previousFailureCount = failures_[space];
    challenge.proposedCredential = profile_.credential(space);
    if (!challenge.proposedCredential && !url.userName().isEmpty()) {
        challenge.proposedCredential =
            UrlCredential{url.userName().toStdString(), url.password().toStdString()};
    }

    auto answer = std::make_shared<Answer>();
    // Copied to the stack because this object may be destroyed along with its view during the
    // delegate call or the wait.
    std::weak_ptr<bool> alive = ownerAlive_;
    if (WebViewDelegate* delegate = queue_.delegate()) {
        auto guard = std::make_shared<AbandonGuard>(answer);
        delegate->didReceiveAuthenticationChallenge(
            view_, challenge, [guard](std::optional<UrlCredential> credential) {
                guard->answer->finish(std::move(credential));
            });
    } else {
        answer->finish(std::nullopt);
    }
    // An answer given during the delegate call needs no loop; quitting one before it runs would
    // not end it.
    if (!answer->done && !alive.expired()) {
        QEventLoop loop;
        answer->loop = &loop;
        queue_.wait(loop, timeoutMs_);
        // The loop lives on this stack frame while the delegate may still hold the callback, so a
        // late answer must not find the pointer.
        answer->loop = nullptr;
    }
    // The delegate may have dropped the view meanwhile; its page is detached then.
    if (alive.expired()) {
        authenticator = QAuthenticator();
        return Outcome::ViewGone;
    }
    // Reached with no credential after a refusal, a dropped callback or a timeout alike.
    if (!answer->credential) {
        // A null authenticator tells the engine the challenge was cancelled.
        authenticator = QAuthenticator();
        return Outcome::Cancelled;
    }
    authenticator.setUser(QString::fromStdString(answer->credential->user));
    authenticator.setPassword(QString::fromStdString(answer->credential->password));
    profile_.rememberCredential(space, *answer->credential);
    // Counts credentials handed over, so a repeated question for this space tells the delegate
    // that the last one did not work.
    ++failures_[space];
    return Outcome::Answered;
}

}  // namespace md
