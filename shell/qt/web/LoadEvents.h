#pragma once

#include <QString>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <optional>
#include <vector>

#include "platform/WebView.h"

class QWebEngineLoadingInfo;

namespace md {

class DelegateQueue;

// Turns the engine's loading reports for one view's main document into the delegate's load
// events: every didStartLoad is followed by exactly one didFinishLoad or didFailLoad; a load a
// new one replaces fails as cancelled first; navigations the view refused stay silent. Events
// go out through the view's DelegateQueue. Main thread only; owned by its view.
//
// It also answers whether the view is loading, as the delegate hears it: the end of a load
// that a newer one replaces may reach the delegate after the application asked for the newer
// load, before the engine reports it. The end of the old load must not read as the end of all
// loading, so a load asked for counts from the moment it is asked for, and an event still on
// its way to the delegate counts until it is delivered.
class LoadEvents {
  public:
    // What the load events tell the rest of the view, as the engine reports.
    class Listener {
      public:
        // The engine now shows its current document: a page that loaded or, when
        // `serverErrorPage`, a server's error page.
        virtual void documentCommitted(bool serverErrorPage) = 0;
        // The document on its way will not be shown.
        virtual void documentDropped() = 0;

      protected:
        ~Listener() = default;
    };

    // A load the engine abandons may turn out to be content it will not show; the engine
    // says so shortly after (contentNotShown). Only after `abandonedLoadGraceMs` is the
    // abandoned load reported as cancelled.
    // A load asked for that the engine says nothing about within `unansweredRequestMs` is no
    // longer counted: some addresses load nothing and make no report at all.
    LoadEvents(DelegateQueue& queue, Listener& listener, int abandonedLoadGraceMs,
               int unansweredRequestMs);

    LoadEvents(const LoadEvents&) = delete;
    LoadEvents& operator=(const LoadEvents&) = delete;

    void loadingChanged(const QWebEngineLoadingInfo& info);
    // The engine turned a load into a download (which was not made).
    void contentNotShown(const QUrl& url);

    // The application asked for a load of the main document: `url`, or for an HTML string or
    // data (`content`) its base address, which the engine reports as a data: address. The view
    // is loading from now on until the engine reports this load (its start, its end or its
    // refusal) or the application stops loading.
    void loadRequested(const QUrl& url, bool content);
    // The application's own load of `url` was allowed: what the engine reports next is of the
    // load asked for, also under another address (a redirect).
    void navigationAllowed(const QUrl& url);
    // The view refused a main-frame navigation; the engine still reports it as started and
    // stopped, which the delegate must not hear.
    void navigationRefused(const QUrl& url);
    // The application stops loading: a load asked for and not yet reported is forgotten at
    // once, so that a load asked for right after counts.
    void forgetRequest();
    // The application stops the load in progress: it ends as cancelled.
    void stopRequested();
    // The server's certificate was refused without asking; the load's failure is `failure`.
    void certificateRefused(const WebError& failure) { certificateFailure_ = failure; }
    // The engine holds the load of `url` until the user answers for its certificate: for the
    // delegate the load fails now, with `failure`, whose answer lets it go on or refuses it.
    // The engine's own end of a refused load is not reported again.
    void certificateHeld(const QUrl& url, const WebError& failure);
    // The load held for its certificate goes on: what the engine reports of it is reported.
    void certificateAccepted() { heldCertificateUrl_.reset(); }
    // The user cancelled a login: the server's error page that follows is a failure.
    void authenticationCancelled() { authenticationCancelled_ = true; }

    // A load was asked for and the engine did not report it yet, a didStartLoad went out and
    // its end did not yet, or a load event is still on its way to the delegate.
    bool isLoading() const { return requested_ || startReported_ || undelivered_ > 0; }

  private:
    struct RefusedNavigation {
        QUrl url;
        bool startSwallowed = false;
    };
    struct RequestedLoad {
        QUrl url;
        bool content = false;
        bool allowed = false;
    };

    // Whether `url` is the address of the load asked for.
    bool isRequested(const QUrl& url) const;
    // Whether a report about `url` is one of the load asked for, which then no longer waits:
    // about its address, or about any address once the load was allowed.
    bool isOfRequest(const QUrl& url) const;
    void answerRequest(const QUrl& url);
    void deliver(std::function<void(WebViewDelegate&, WebView&)> event);
    void reportStart(const QUrl& url);
    void reportFailure(const WebError& error);
    void reportFinish();
    void finishAbandonedLoad(const WebError& error);
    // The engine's end of the load held for a certificate, which the delegate heard of already.
    bool endsHeldCertificate(const QUrl& url);

    DelegateQueue& queue_;
    Listener& listener_;
    int abandonedLoadGraceMs_;
    QTimer abandonedLoadTimer_;

    std::vector<RefusedNavigation> refusedNavigations_;
    bool startReported_ = false;
    // The load the last didStartLoad was for.
    QUrl startedUrl_;
    bool stopRequested_ = false;
    bool authenticationCancelled_ = false;
    std::optional<QUrl> abandonedLoad_;
    std::optional<WebError> certificateFailure_;
    // The load the engine holds for a certificate answer, already reported as failed.
    std::optional<QUrl> heldCertificateUrl_;
    std::optional<RequestedLoad> requested_;
    QTimer unansweredRequestTimer_;
    // Load events queued and not yet delivered.
    int undelivered_ = 0;
};

}  // namespace md
