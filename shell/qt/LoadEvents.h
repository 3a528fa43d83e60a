#pragma once

#include <QString>
#include <QTimer>
#include <QUrl>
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
    LoadEvents(DelegateQueue& queue, Listener& listener, int abandonedLoadGraceMs);

    LoadEvents(const LoadEvents&) = delete;
    LoadEvents& operator=(const LoadEvents&) = delete;

    void loadingChanged(const QWebEngineLoadingInfo& info);
    // The engine turned a load into a download (which was not made).
    void contentNotShown(const QUrl& url);

    // The view refused a main-frame navigation; the engine still reports it as started and
    // stopped, which the delegate must not hear.
    void navigationRefused(const QUrl& url);
    // The application stops the load in progress: it ends as cancelled.
    void stopRequested();
    // The server's certificate was rejected; the load's failure carries this description.
    void certificateRejected(const QString& description) { certificateErrorText_ = description; }
    // The user cancelled a login: the server's error page that follows is a failure.
    void authenticationCancelled() { authenticationCancelled_ = true; }

    // A didStartLoad went out and its end did not yet.
    bool isLoading() const { return startReported_; }

  private:
    struct RefusedNavigation {
        QUrl url;
        bool startSwallowed = false;
    };

    void reportStart(const QUrl& url);
    void reportFailure(const WebError& error);
    void reportFinish();
    void finishAbandonedLoad(const WebError& error);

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
    QString certificateErrorText_;
};

}  // namespace md
