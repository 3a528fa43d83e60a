#include "shell/qt/web/QtWebProfile.h"

#include <QNetworkCookie>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlScheme>

#include "base/BuildSettings.h"
#include "base/SettingsKeys.h"
#include "platform/CookieStore.h"
#include "platform/SettingsStore.h"
#include "platform/Text.h"
#include "platform/WebView.h"
#include "shell/qt/web/CallbackSchemeHandler.h"
#include "shell/qt/web/OwnPageSchemeHandler.h"
#include "shell/qt/web/QtWebPage.h"
#include "shell/qt/web/QtWebView.h"

namespace md {

void QtWebProfile::registerSchemes() {
    // Path syntax keeps the callback addresses exactly as the page wrote them
    // ("pagelift:/download?…" would otherwise be rewritten around a host).
    QWebEngineUrlScheme scheme(kPageCallbackScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::registerScheme(scheme);
    // The application's own pages: a secure origin of their own that web pages cannot load.
    QWebEngineUrlScheme own(build::kOwnScheme);
    own.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    own.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme);
    QWebEngineUrlScheme::registerScheme(own);
}

namespace {

// The window presents itself as the engine's own desktop browser, so that sites serve their
// desktop pages, unless the user chose another identity. The built-in identity, which the first
// start stores, counts as no choice.
QString chosenUserAgent(const SettingsStore& settings) {
    const std::string agent = settings.stringOrEmpty(keys::kWebViewUserAgent);
    if (asciiLower(agent) == asciiLower(build::kDefaultUserAgent)) return {};
    return QString::fromStdString(agent);
}

}  // namespace

void QtWebProfile::serveOwnPages(const QString& resourcesDir) {
    if (ownPages_) profile_->removeUrlSchemeHandler(ownPages_);
    delete ownPages_;
    ownPages_ = new OwnPageSchemeHandler(resourcesDir, this);
    profile_->installUrlSchemeHandler(build::kOwnScheme, ownPages_);
}

QtWebProfile::QtWebProfile(const SettingsStore& settings, HostTrust& hostTrust,
                           const QString& storagePath, QObject* parent)
    : QObject(parent),
      profile_(storagePath.isEmpty() ? new QWebEngineProfile(this)
                                     : new QWebEngineProfile(QStringLiteral("melodrift"), this)),
      hostTrust_(hostTrust),
      userAgent_(chosenUserAgent(settings)),
      callbackHandler_(new CallbackSchemeHandler(this)) {
    if (!storagePath.isEmpty()) {
        profile_->setPersistentStoragePath(storagePath + QStringLiteral("/storage"));
        profile_->setCachePath(storagePath + QStringLiteral("/cache"));
        profile_->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    }
    if (!userAgent_.isEmpty()) profile_->setHttpUserAgent(userAgent_);
    // A page that cannot be shown is reported to the tab, never shown as an engine error page.
    profile_->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    profile_->installUrlSchemeHandler(kPageCallbackScheme, callbackHandler_);
    connect(profile_, &QWebEngineProfile::downloadRequested, this,
            &QtWebProfile::onDownloadRequested);
}

QtWebProfile::~QtWebProfile() { profile_->removeAllUrlSchemeHandlers(); }

void QtWebProfile::mirrorCookiesInto(CookieStore* store) {
    QWebEngineCookieStore* cookies = profile_->cookieStore();
    if (cookieMirror_) disconnect(cookies, nullptr, this, nullptr);
    cookieMirror_ = store;
    if (!store) return;
    connect(cookies, &QWebEngineCookieStore::cookieAdded, this,
            [this](const QNetworkCookie& cookie) {
                // The store wants the "Set-Cookie" text and an address the cookie belongs to.
                QString domain = cookie.domain();
                if (domain.startsWith(u'.')) domain.remove(0, 1);
                if (domain.isEmpty()) return;
                QUrl url;
                url.setScheme(cookie.isSecure() ? QStringLiteral("https") : QStringLiteral("http"));
                url.setHost(domain);
                url.setPath(cookie.path().isEmpty() ? QStringLiteral("/") : cookie.path());
                cookieMirror_->setCookieFromHeader(url.toString().toStdString(),
                                                   cookie.toRawForm().toStdString());
            });
}

std::optional<UrlCredential> QtWebProfile::credential(const std::string& protectionSpace) const {
    if (auto found = credentials_.find(protectionSpace); found != credentials_.end()) {
        return found->second;
    }
    return std::nullopt;
}

void QtWebProfile::rememberCredential(const std::string& protectionSpace,
                                      const UrlCredential& credential) {
    credentials_[protectionSpace] = credential;
}

void QtWebProfile::onDownloadRequested(QWebEngineDownloadRequest* download) {
    // Nothing is saved behind the application's back: the download flow decides.
    const QUrl url = download->url();
    download->cancel();
    if (auto* page = qobject_cast<QtWebPage*>(download->page()); page && page->owner()) {
        page->owner()->contentNotShown(url);
    }
}

}  // namespace md
