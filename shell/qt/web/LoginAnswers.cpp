/*
 * Answers a login question inside the engine's callback, either from a credential kept earlier or
 * by asking the delegate. If the delegate has not answered by the time it returns, the question is
 * cancelled and a continuation is left in the shared Answer. A credential that arrives later is
 * stored under its protection space and the page reloads, so the engine's repeated question finds
 * it in given_ without asking the delegate again.
 */
#include "shell/qt/web/LoginAnswers.h"

#include <QAuthenticator>
#include <QUrl>
#include <functional>
#include <optional>
#include <utility>

#include "platform/WebView.h"
#include "shell/qt/web/DelegateQueue.h"
#include "shell/qt/web/EngineUrls.h"
#include "shell/qt/web/QtWebProfile.h"

namespace md {

namespace {

// Shared with the delegate's answer callback, which may come long after the engine's question.
struct Answer {
    bool done = false;
    std::optional<UrlCredential> credential;
    // Set once the question was let go: what the user answers then.
    std::function<void(const UrlCredential&)> later;
    // The first answer wins, so the guard's empty answer after a real one does nothing. Without a
    // credential the continuation is not run, and a dialog dismissed late causes no reload.
    void finish(const std::optional<UrlCredential>& given) {
        if (done) return;
        done = true;
        credential = given;
        if (later && credential) later(*credential);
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

LoginAnswers::LoginAnswers(WebView& view, QtWebProfile& profile, DelegateQueue& queue,
                           std::weak_ptr<bool> ownerAlive)
    : view_(view), profile_(profile), queue_(queue), ownerAlive_(std::move(ownerAlive)) {}

void LoginAnswers::give(const std::string& space, const UrlCredential& credential,
                        QAuthenticator& authenticator) {
    authenticator.setUser(QString::fromStdString(credential.user));
    authenticator.setPassword(QString::fromStdString(credential.password));
    profile_.rememberCredential(space, credential);
    // Counted when given, not when rejected: if the same space asks again before forgetFailures,
    // the delegate sees a previousFailureCount of 1.
    ++failures_[space];
}

void LoginAnswers::answeredLater(const std::string& space, const UrlCredential& credential) {
    // Stored before the reload, so that the question the reload brings up finds it.
    given_[space] = credential;
    view_.reload();
}

LoginAnswers::Outcome LoginAnswers::answer(const QUrl& url, QAuthenticator& authenticator) {
    AuthChallenge challenge;
    challenge.host = url.host().toStdString();
    challenge.port = url.port(url.scheme() == u"https" ? 443 : 80);
    challenge.realm = authenticator.realm().toStdString();
    challenge.failingUrl = encodedUrl(url);
    const std::string space = url.scheme().toStdString() + "://" + challenge.host + ":" +
                              std::to_string(challenge.port) + " " + challenge.realm;
    if (auto given = given_.find(space); given != given_.end()) {
        // Taken out before use: a credential the server rejects is not offered again, and the next
        // question goes to the delegate.
        const UrlCredential credential = std::move(given->second);
        given_.erase(given);
        give(space, credential, authenticator);
        return Outcome::Answered;
    }
    // A space not seen before is entered here with a count of 0.
    challenge.previousFailureCount = failures_[space];
    challenge.proposedCredential = profile_.credential(space);
    if (!challenge.proposedCredential && !url.userName().isEmpty()) {
        challenge.proposedCredential =
            UrlCredential{url.userName().toStdString(), url.password().toStdString()};
    }

    auto answer = std::make_shared<Answer>();
    // A local copy, because this object goes with its view and the member could not be read after
    // the delegate call.
    std::weak_ptr<bool> alive = ownerAlive_;
    if (WebViewDelegate* delegate = queue_.delegate()) {
        auto guard = std::make_shared<AbandonGuard>(answer);
        delegate->didReceiveAuthenticationChallenge(
            view_, challenge, [guard](const std::optional<UrlCredential>& credential) {
                guard->answer->finish(credential);
            });
    } else {
        answer->finish(std::nullopt);
    }
    // The delegate may have dropped the view meanwhile; its page is detached then.
    if (alive.expired()) {
        authenticator = QAuthenticator();
        return Outcome::ViewGone;
    }
    if (answer->done && answer->credential) {
        give(space, *answer->credential, authenticator);
        return Outcome::Answered;
    }
    // A null authenticator tells the engine the challenge was cancelled.
    authenticator = QAuthenticator();
    // The delegate answered without a credential or dropped its callback, so nothing is left to
    // wait for.
    if (answer->done) return Outcome::Cancelled;
    // Set only after the immediate answers are dealt with, so an answer given during the delegate
    // call does not also trigger a reload.
    answer->later = [this, alive, space](const UrlCredential& credential) {
        if (!alive.expired()) answeredLater(space, credential);
    };
    return Outcome::Deferred;
}

}  // namespace md
