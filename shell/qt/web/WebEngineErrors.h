#pragma once

#include <QString>
#include <optional>

#include "platform/WebView.h"

class QUrl;
class QWebEngineCertificateError;
class QWebEngineLoadingInfo;

namespace md {

// How the engine's load failures read as the port's errors. Pure functions; any thread.
class WebEngineErrors {
  public:
    // A failed load: engine network errors become the platform's network codes, a rejected
    // certificate kServerCertificateUntrusted (`certificateFailure` when known), a server's
    // error page after a cancelled login kUserCancelledAuthentication.
    static WebError forLoad(const QWebEngineLoadingInfo& info,
                            const std::optional<WebError>& certificateFailure);
    // The failure of a load whose server showed a certificate the engine does not trust: the
    // certificate's details, and whether the engine lets the user make an exception.
    static WebError forCertificate(const QWebEngineCertificateError& certificateError);
    // A load that was stopped, replaced or given up.
    static WebError cancelled(const QUrl& url);
    // Content the view will not show, which the engine turned into a download.
    static WebError contentNotShown(const QUrl& url);
};

}  // namespace md
