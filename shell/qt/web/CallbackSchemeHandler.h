#pragma once

#include <QWebEngineUrlSchemeHandler>

namespace md {

// Answers requests for page-callback addresses that get past the navigation decision (images,
// fetches): they end as aborted, which leaves the page as it is.
class CallbackSchemeHandler final : public QWebEngineUrlSchemeHandler {
    Q_OBJECT

  public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override;
};

}  // namespace md
