#pragma once

#include <QObject>
#include <QString>
#include <map>
#include <optional>
#include <string>

#include "platform/UrlLoader.h"

class QWebEngineDownloadRequest;
class QWebEngineProfile;

namespace md {

class CookieStore;
class HostTrust;
class SettingsStore;
class CallbackSchemeHandler;
class OwnPageSchemeHandler;

// The browser state the web views of one process share: the engine profile (cookies, cache,
// identity), the page-callback scheme, downloads (never made: each becomes a load failure of
// the view that asked), server trust and the HTTP credentials answered in this process.
// Main thread only. Must outlive its views.
class QtWebProfile final : public QObject {
    Q_OBJECT

  public:
    // Makes the page-callback scheme and the application's own scheme known to the engine.
    // Call before the QApplication exists.
    static void registerSchemes();

    // Empty storage path: nothing is written to disk (cookies and cache live in memory).
    // The user agent is read once, here, from the store's "UserAgent" key.
    QtWebProfile(const SettingsStore& settings, HostTrust& hostTrust,
                 const QString& storagePath = {}, QObject* parent = nullptr);
    ~QtWebProfile() override;

    QWebEngineProfile* engineProfile() const { return profile_; }
    HostTrust& hostTrust() const { return hostTrust_; }
    // The identity every request of every view carries; empty: the engine's own.
    const QString& userAgent() const { return userAgent_; }

    // Copies every cookie the pages receive into `store`, so that downloads started from a
    // page send the page's cookies. Null stops copying.
    void mirrorCookiesInto(CookieStore* store);

    // Serves the application's own pages (the start page) from `resourcesDir`.
    void serveOwnPages(const QString& resourcesDir);

    // HTTP credentials the user gave, kept in memory for the rest of the process.
    std::optional<UrlCredential> credential(const std::string& protectionSpace) const;
    void rememberCredential(const std::string& protectionSpace, const UrlCredential& credential);

  private:
    void onDownloadRequested(QWebEngineDownloadRequest* download);

    QWebEngineProfile* profile_;
    HostTrust& hostTrust_;
    QString userAgent_;
    CallbackSchemeHandler* callbackHandler_;
    OwnPageSchemeHandler* ownPages_ = nullptr;
    CookieStore* cookieMirror_ = nullptr;
    std::map<std::string, UrlCredential> credentials_;
};

}  // namespace md
