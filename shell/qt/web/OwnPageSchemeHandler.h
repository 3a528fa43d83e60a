#pragma once

#include <QString>
#include <QWebEngineUrlSchemeHandler>

namespace md {

// Serves the application's own pages (the start page) under the application's own scheme,
// from the resources folder: no network, no file: address. Only the pages named in the handler
// are served; anything else fails as not found.
class OwnPageSchemeHandler final : public QWebEngineUrlSchemeHandler {
    Q_OBJECT

  public:
    OwnPageSchemeHandler(QString resourcesDir, QObject* parent);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

  private:
    QString resourcesDir_;
};

}  // namespace md
