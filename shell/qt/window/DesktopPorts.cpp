#include "shell/qt/window/DesktopPorts.h"

#include <QDir>
#include <QStackedWidget>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <utility>

#include "platform/CookieStore.h"
#include "shell/qt/web/QtWebProfile.h"

namespace md {

std::string QtWebViewFactory::userAgent() const {
    return profile_.engineProfile()->httpUserAgent().toStdString();
}

std::unique_ptr<WebView> QtWebViewFactory::createWebView(int tab) {
    auto view = std::make_unique<QtWebView>(profile_);
    if (holding_) {
        view->holdLoads();
        held_.push_back({tab, view.get(), view->aliveToken()});
    }
    QWidget* page = view->widget();
    // A widget without a parent would show as a window of its own.
    if (pageArea_ && page) pageArea_->addWidget(page);
    if (tab >= 1 && tab <= static_cast<int>(pages_.size())) pages_[tab - 1] = page;
    if (ready_) ready_(tab, *view);
    return view;
}

void QtWebViewFactory::releaseLoads() {
    holding_ = false;
    for (const HeldView& held : std::exchange(held_, {})) {
        if (!held.alive.expired()) held.view->releaseLoads();
    }
}

void QtWebViewFactory::releaseLoadsOf(int tab) {
    for (const HeldView& held : held_) {
        if (held.tab == tab && !held.alive.expired()) held.view->releaseLoads();
    }
}

QWidget* QtWebViewFactory::pageOf(int tab) const {
    if (tab < 1 || tab > static_cast<int>(pages_.size())) return nullptr;
    return pages_[tab - 1].data();
}

void QtBrowserData::removeCachedResponses() { profile_.engineProfile()->clearHttpCache(); }

void QtBrowserData::deleteAllCookies() {
    profile_.engineProfile()->cookieStore()->deleteAllCookies();
    cookies_.deleteAllCookies();
}

void QtBrowserData::deleteWebStorage() {
    // The engine has no call for this; its storage folders are only read while a page of theirs
    // is open, and no page is open while the data is cleared.
    const QString root = profile_.engineProfile()->persistentStoragePath();
    if (root.isEmpty() || profile_.engineProfile()->isOffTheRecord()) return;
    for (const char* folder : {"Local Storage", "Session Storage", "IndexedDB", "databases",
                               "Service Worker", "File System"})
        QDir(root + QLatin1Char('/') + QLatin1String(folder)).removeRecursively();
}

}  // namespace md
