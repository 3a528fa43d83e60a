#pragma once

#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

#include "platform/UrlLoader.h"

namespace md {

// The engine drops a "Referer" given with a request the application loads; this puts the
// application's header fields on the main-frame request of that load as it goes out. The
// engine refuses to send a whole address to another origin (it fails the load), so the
// referer goes out as a link from that page would send it: across origins only the origin.
//
// Main thread only (Qt 6 calls interceptRequest there too). Owned by the engine view it serves,
// which may outlive the web view for a moment.
class OwnLoadFields final : public QWebEngineUrlRequestInterceptor {
  public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    // The next main-frame request for `url` goes out with `fields`; once.
    void expect(const QUrl& url, const HeaderFields& fields);

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

  private:
    QUrl url_;
    HeaderFields fields_;
};

}  // namespace md
