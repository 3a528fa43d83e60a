#pragma once

#include <QString>

#include "platform/WebView.h"

class QUrl;
class QWebEngineLoadingInfo;

namespace md {

// How the engine's load failures read as the port's errors. Pure functions; any thread.
class WebEngineErrors {
  public:
    // A failed load: engine network errors become the platform's network codes, a rejected
    // certificate kServerCertificateUntrusted (described by `certificateText` when known), a
    // server's error page after a cancelled login kUserCancelledAuthentication.
    static WebError forLoad(const QWebEngineLoadingInfo& info, const QString& certificateText);
    // A load that was stopped, replaced or given up.
    static WebError cancelled(const QUrl& url);
    // Content the view will not show, which the engine turned into a download.
    static WebError contentNotShown(const QUrl& url);
};

}  // namespace md
