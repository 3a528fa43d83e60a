#pragma once

#include <QPointer>
#include <QWidget>
#include <array>
#include <memory>
#include <vector>

#include "platform/AudioSession.h"
#include "platform/BrowserData.h"
#include "platform/RemoteControlEvents.h"
#include "platform/WebViewFactory.h"
#include "shell/qt/web/QtWebView.h"

class QStackedWidget;

namespace md {

class CookieStore;
class QtWebProfile;

// Makes the tabs' web views on the shared profile and puts each one's widget into the window's
// page area, which shows one page at a time. Main thread only; the profile and the page area
// must outlive the factory (the views may outlive it: their widgets are watched, not owned).
class QtWebViewFactory final : public WebViewFactory {
  public:
    using ViewReady = std::function<void(int tab, QtWebView& view)>;

    QtWebViewFactory(QtWebProfile& profile, QStackedWidget& pageArea)
        : profile_(profile), pageArea_(&pageArea) {}

    // Called with each new view before the core sees it.
    void setViewReady(ViewReady ready) { ready_ = std::move(ready); }

    // Views made from now on load only once shown or released: the shown tab's page comes
    // first at start.
    void holdLoads() { holding_ = true; }
    // Lets every held view make its load; ends the holding.
    void releaseLoads();
    // Lets the tab's held view (1 to 5) make its load.
    void releaseLoadsOf(int tab);

    std::unique_ptr<WebView> createWebView(int tab) override;
    std::string userAgent() const override;
    // The page widget of the tab's current view (1 to 5); null when it has none.
    QWidget* pageOf(int tab) const;

  private:
    QtWebProfile& profile_;
    QPointer<QStackedWidget> pageArea_;
    ViewReady ready_;
    std::array<QPointer<QWidget>, 5> pages_;
    bool holding_ = false;
    struct HeldView {
        int tab;
        QtWebView* view;
        std::weak_ptr<bool> alive;
    };
    std::vector<HeldView> held_;
};

// The engine profile's cache, cookies and storage, and the core's own cookie store with them.
// The engine clears its cache and cookies in the background: the calls return once it has been
// told, before it is done.
class QtBrowserData final : public BrowserData {
  public:
    QtBrowserData(QtWebProfile& profile, CookieStore& cookies)
        : profile_(profile), cookies_(cookies) {}

    void removeCachedResponses() override;
    void deleteAllCookies() override;
    void deleteWebStorage() override;

  private:
    QtWebProfile& profile_;
    CookieStore& cookies_;
};

// A desktop mixes every program's sound and has no playback category to choose.
class DesktopAudioSession final : public AudioSession {
  public:
    void setCategoryPlayback() override {}
    bool isOtherAudioPlaying() const override { return false; }
    void setActive(bool) override {}
};

// Media keys are not taken over on the desktop yet: receiving them changes nothing.
class DesktopRemoteControlEvents final : public RemoteControlEvents {
  public:
    void beginReceiving() override {}
    void endReceiving() override {}
};

}  // namespace md
