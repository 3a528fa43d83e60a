/*
 * Matches each engine report by address against what the view knows of it (a held certificate, a
 * refusal, a load asked for) and turns the rest into paired start and end events. startReported_
 * changes as soon as an event is queued, so the next report sees the new state, while undelivered_
 * covers the way to the delegate. A load the engine stops unasked is parked in abandonedLoad_
 * until the grace timer, a new start, a stop or contentNotShown ends it. Within one report the
 * order of the checks decides which state takes it.
 */
#include "shell/qt/web/LoadEvents.h"

#include <QWebEngineLoadingInfo>
#include <algorithm>

#include "shell/qt/web/DelegateQueue.h"
#include "shell/qt/web/WebEngineErrors.h"

namespace md {

namespace {

constexpr std::size_t kMaxRefused = 16;

}  // namespace

LoadEvents::LoadEvents(DelegateQueue& queue, Listener& listener, int abandonedLoadGraceMs,
                       int unansweredRequestMs)
    : queue_(queue), listener_(listener), abandonedLoadGraceMs_(abandonedLoadGraceMs) {
    abandonedLoadTimer_.setSingleShot(true);
    QObject::connect(&abandonedLoadTimer_, &QTimer::timeout, &abandonedLoadTimer_, [this] {
        finishAbandonedLoad(WebEngineErrors::cancelled(abandonedLoad_.value_or(QUrl())));
    });
    unansweredRequestTimer_.setSingleShot(true);
    unansweredRequestTimer_.setInterval(unansweredRequestMs);
    QObject::connect(&unansweredRequestTimer_, &QTimer::timeout, &unansweredRequestTimer_,
                     [this] { requested_.reset(); });
}

// A second request replaces the first, allowed flag included, and starts the waiting time afresh,
// so the timer never drops a newer request on behalf of an older one.
void LoadEvents::loadRequested(const QUrl& url, bool content) {
    requested_ = RequestedLoad{url, content};
    unansweredRequestTimer_.start();
}

bool LoadEvents::isRequested(const QUrl& url) const {
    return requested_ &&
           (url == requested_->url || (requested_->content && url.scheme() == u"data"));
}

bool LoadEvents::isOfRequest(const QUrl& url) const {
    return requested_ && (requested_->allowed || isRequested(url));
}

// The address must match here, but once the flag is set isOfRequest accepts every address. A
// request for page A that is allowed and then redirected to B is thus answered by the report about
// B.
void LoadEvents::navigationAllowed(const QUrl& url) {
    if (isRequested(url)) requested_->allowed = true;
}

void LoadEvents::answerRequest(const QUrl& url) {
    if (isOfRequest(url)) forgetRequest();
}

void LoadEvents::forgetRequest() {
    requested_.reset();
    unansweredRequestTimer_.stop();
}

// The refused address stays listed until its failed or stopped report removes it. The list is
// bounded because that report may not come: a 17th entry pushes out the oldest.
void LoadEvents::navigationRefused(const QUrl& url) {
    if (isRequested(url)) forgetRequest();
    refusedNavigations_.push_back({url});
    if (refusedNavigations_.size() > kMaxRefused) {
        refusedNavigations_.erase(refusedNavigations_.begin());
    }
}

void LoadEvents::stopRequested() {
    // Ending the abandoned load clears startReported_, so the stop flag below is set only for a
    // load still in progress.
    if (abandonedLoad_) finishAbandonedLoad(WebEngineErrors::cancelled(*abandonedLoad_));
    if (startReported_) stopRequested_ = true;
}

// The count rises when the event is queued and falls just before the delegate is called. A
// delegate that asks isLoading() inside the last didFinishLoad therefore no longer finds that
// event counted.
void LoadEvents::deliver(std::function<void(WebViewDelegate&, WebView&)> event) {
    ++undelivered_;
    queue_.deliver([this, event = std::move(event)] {
        --undelivered_;
        queue_.callDelegate(event);
    });
}

void LoadEvents::reportStart(const QUrl& url) {
    startReported_ = true;
    startedUrl_ = url;
    // What was noted about the previous load must not colour how this one ends.
    stopRequested_ = false;
    authenticationCancelled_ = false;
    certificateFailure_.reset();
    deliver([](WebViewDelegate& delegate, WebView& view) { delegate.didStartLoad(view); });
}

void LoadEvents::reportFailure(const WebError& error) {
    startReported_ = false;
    deliver(
        [error](WebViewDelegate& delegate, WebView& view) { delegate.didFailLoad(view, error); });
}

void LoadEvents::reportFinish() {
    startReported_ = false;
    deliver([](WebViewDelegate& delegate, WebView& view) { delegate.didFinishLoad(view); });
}

void LoadEvents::loadingChanged(const QWebEngineLoadingInfo& info) {
    auto refused = std::find_if(refusedNavigations_.begin(), refusedNavigations_.end(),
                                [&](const RefusedNavigation& r) { return r.url == info.url(); });

    switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            if (refused != refusedNavigations_.end()) {
                // The entry stays listed, marked, so that the matching end is swallowed too.
                refused->startSwallowed = true;
                return;
            }
            answerRequest(info.url());
            // This must precede the check below: it clears startReported_, so a load that was
            // already abandoned is failed once and not twice.
            if (abandonedLoad_) finishAbandonedLoad(WebEngineErrors::cancelled(*abandonedLoad_));
            // A load that a new one replaced ends before the new one starts.
            if (startReported_) reportFailure(WebEngineErrors::cancelled(startedUrl_));
            reportStart(info.url());
            return;

        case QWebEngineLoadingInfo::LoadSucceededStatus:
            answerRequest(info.url());
            listener_.documentCommitted(false);
            // An end whose start was never reported gets one first, which keeps the events in
            // pairs.
            if (!startReported_) reportStart(info.url());
            reportFinish();
            return;

        case QWebEngineLoadingInfo::LoadFailedStatus:
            // Asked before the refusals and the request, because the delegate has already heard
            // this load fail.
            if (endsHeldCertificate(info.url())) return;
            if (refused != refusedNavigations_.end()) {
                // Copied before the erase, which invalidates the iterator. When no start was
                // swallowed, the failure goes on below and is reported like any other.
                const bool swallowed = refused->startSwallowed;
                refusedNavigations_.erase(refused);
                if (swallowed) return;
            }
            answerRequest(info.url());
            // A server's error page is still a page the view shows.
            if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain &&
                !authenticationCancelled_) {
                listener_.documentCommitted(true);
                if (!startReported_) reportStart(info.url());
                reportFinish();
                return;
            }
            if (!startReported_) reportStart(info.url());
            listener_.documentDropped();
            reportFailure(WebEngineErrors::forLoad(info, certificateFailure_));
            return;

        case QWebEngineLoadingInfo::LoadStoppedStatus:
            if (endsHeldCertificate(info.url())) return;
            if (refused != refusedNavigations_.end()) {
                const bool swallowed = refused->startSwallowed;
                refusedNavigations_.erase(refused);
                // A refused redirect ends a load that was reported as started.
                if (!swallowed && startReported_) {
                    answerRequest(info.url());
                    reportFailure(WebEngineErrors::cancelled(info.url()));
                }
                return;
            }
            answerRequest(info.url());
            if (!startReported_) return;
            listener_.documentDropped();
            // A stop the application asked for has a known reason, so it is reported at once
            // without the grace time.
            if (stopRequested_) {
                reportFailure(WebEngineErrors::cancelled(info.url()));
                return;
            }
            // The engine gives a load up without saying why; when it was content the view
            // will not show, the download request follows at once (contentNotShown).
            abandonedLoad_ = info.url();
            // startReported_ stays true during the grace time, so the view still counts as loading
            // until the outcome is known.
            abandonedLoadTimer_.start(abandonedLoadGraceMs_);
            return;
    }
}

void LoadEvents::certificateHeld(const QUrl& url, const WebError& failure) {
    answerRequest(url);
    // The certificate question can come before the engine reports a start, and the failure needs
    // one to belong to.
    if (!startReported_) reportStart(url);
    heldCertificateUrl_ = url;
    reportFailure(failure);
}

// Matches once and then forgets the address, so a later load of the same page is reported
// normally. A report about another address leaves the held load in place.
bool LoadEvents::endsHeldCertificate(const QUrl& url) {
    if (!heldCertificateUrl_ || *heldCertificateUrl_ != url) return false;
    heldCertificateUrl_.reset();
    answerRequest(url);
    return true;
}

void LoadEvents::contentNotShown(const QUrl& url) {
    answerRequest(url);
    const WebError error = WebEngineErrors::contentNotShown(url);
    if (abandonedLoad_) {
        // Within the grace time the parked load ends with this more exact error in place of the
        // cancelled one.
        finishAbandonedLoad(error);
        return;
    }
    // A download no load of the main document led to (a frame, a download link): reported as
    // a load of its own, so that every start has its end.
    if (!startReported_) {
        // Queued directly and not through reportStart, so startedUrl_ and the flags of the last
        // page load stay as they were.
        deliver([](WebViewDelegate& delegate, WebView& view) { delegate.didStartLoad(view); });
    }
    reportFailure(error);
}

void LoadEvents::finishAbandonedLoad(const WebError& error) {
    // Stopped first so that the timer cannot end the same load a second time.
    abandonedLoadTimer_.stop();
    abandonedLoad_.reset();
    reportFailure(error);
}

}  // namespace md
