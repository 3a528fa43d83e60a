// The desktop's ports for the application core: the tabs' web views in the window's page area,
// and the browser data the core clears.
#include <gtest/gtest.h>

#include <QStackedWidget>
#include <array>

#include "platform/CookieStore.h"
#include "platform/posix/SystemClock.h"
#include "shell/qt/web/QtWebProfile.h"
#include "shell/qt/window/DesktopPorts.h"
#include "tests/qt/PageServer.h"
#include "tests/qt/WebViewHarness.h"

namespace md::test {
namespace {

TEST(DesktopPortsTest, EachTabsPageGoesIntoThePageAreaUntilItsViewGoes) {
    SharedProfile shared;
    QStackedWidget area;
    QtWebViewFactory factory(*shared.profile, area);
    std::vector<int> ready;
    // Runs inside createWebView, as the list is compared right after the two calls without
    // waiting.
    factory.setViewReady([&](int tab, QtWebView&) { ready.push_back(tab); });

    std::unique_ptr<WebView> first = factory.createWebView(1);
    std::unique_ptr<WebView> fifth = factory.createWebView(5);
    EXPECT_EQ(ready, (std::vector<int>{1, 5}));
    QWidget* page = factory.pageOf(1);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->parentWidget(), &area);
    ASSERT_NE(factory.pageOf(5), nullptr);
    EXPECT_NE(factory.pageOf(5), page);
    // One page at a time: a later page waits hidden behind the one shown.
    EXPECT_EQ(area.currentWidget(), page);
    EXPECT_TRUE(factory.pageOf(5)->isHidden());
    // Pages are found by tab number, not by position: 2 lies between the tabs in use and is as
    // unknown as 0 and 6.
    for (int tab : {0, 2, 6}) EXPECT_EQ(factory.pageOf(tab), nullptr) << tab;

    first.reset();
    // The page may go some time after its view, so its removal is waited for rather than expected
    // at once.
    EXPECT_TRUE(waitUntil([&] { return factory.pageOf(1) == nullptr; }));
    EXPECT_EQ(area.indexOf(factory.pageOf(5)), area.count() - 1);
}

TEST(DesktopPortsTest, ClearingCookiesEmptiesTheEngineAndTheCoreStore) {
    PageServer server;
    server.get("/cookie", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Set-Cookie", "session=abc123; Path=/");
        response.set_content("<html><body>cookie</body></html>", "text/html");
    });
    server.page("/again", "<html><body>again</body></html>");
    ASSERT_TRUE(server.start());
    SharedProfile shared;
    SystemClock clock;
    CookieStore cookies(clock);
    // Set before the first load so that the cookie from /cookie reaches the core's store. The
    // profile is given a bare pointer, which is taken back at the end because the store is
    // destroyed before the profile.
    shared.profile->mirrorCookiesInto(&cookies);
    QStackedWidget area;
    QtWebViewFactory factory(*shared.profile, area);
    QtBrowserData data(*shared.profile, cookies);
    std::unique_ptr<WebView> view = factory.createWebView(1);
    RecordingDelegate delegate;
    view->setDelegate(&delegate);
    auto load = [&](const std::string& path) {
        // Counting from the current number of ends makes each call wait for its own load, however
        // many came before.
        const int before = delegate.ends();
        UrlRequest request;
        request.url = server.url(path);
        view->loadRequest(request);
        return waitUntil([&] { return delegate.ends() > before; });
    };

    ASSERT_TRUE(load("/cookie"));
    ASSERT_TRUE(waitUntil([&] { return !cookies.cookies().empty(); }));
    ASSERT_TRUE(load("/again"));
    // Proves that the engine really sends the cookie; otherwise its absence after the deletion
    // would show nothing.
    ASSERT_EQ(server.seen("/again").back().header("Cookie"), "session=abc123");
    data.deleteAllCookies();
    // The core's store must be empty as soon as the call returns, unlike the engine's, which is
    // polled below.
    EXPECT_TRUE(cookies.cookies().empty());
    // The engine forgets on its own time; a later request tells when it has.
    EXPECT_TRUE(waitUntil([&] {
        // Each try sends a fresh request and reads the newest one the server saw. A load that does
        // not end in time counts as not yet forgotten, and the wait goes on.
        if (!load("/again")) return false;
        return server.seen("/again").back().header("Cookie").empty();
    }));
    data.removeCachedResponses();
    data.deleteWebStorage();
    shared.profile->mirrorCookiesInto(nullptr);
    // The delegate is declared after the view and so destroyed first; the view must not keep a
    // pointer to it.
    view->setDelegate(nullptr);
}

TEST(DesktopPortsTest, HeldViewsLoadOnlyOnceShownOrReleased) {
    PageServer server;
    for (const char* path : {"/shown", "/first", "/second", "/revealed", "/stopped", "/later"})
        server.page(path, "<html><body>page</body></html>");
    ASSERT_TRUE(server.start());
    SharedProfile shared;
    QStackedWidget area;
    QtWebViewFactory factory(*shared.profile, area);
    // Comes before any view is created, so all four start out held.
    factory.holdLoads();
    struct Tab {
        std::unique_ptr<WebView> view;
        RecordingDelegate delegate;
    };
    // A fixed array keeps each delegate at one address, which the views rely on as they are given
    // bare pointers.
    std::array<Tab, 4> tabs;
    for (int i = 0; i < 4; ++i) {
        tabs[i].view = factory.createWebView(i + 1);
        tabs[i].view->setDelegate(&tabs[i].delegate);
        // Index 0 is tab 1, the only one not hidden; tabs 2 to 4 are.
        tabs[i].view->setHidden(i > 0);
    }
    auto load = [&](int tab, const char* path) {
        UrlRequest request;
        request.url = server.url(path);
        tabs[tab - 1].view->loadRequest(request);
    };
    load(1, "/shown");
    // Only the last page asked for while held is loaded.
    load(2, "/first");
    load(2, "/second");
    load(3, "/revealed");
    load(4, "/stopped");
    // Drops the held request altogether: /stopped must stay unseen even after releaseLoads below.
    tabs[3].view->stopLoading();

    factory.releaseLoadsOf(1);
    ASSERT_TRUE(waitUntil([&] { return tabs[0].delegate.ends() > 0; }));
    // Tab 1 finishing marks the moment to look: by then a load wrongly let through on tab 2 has
    // had time to show.
    EXPECT_TRUE(server.seen("/first").empty());
    EXPECT_TRUE(server.seen("/second").empty());
    EXPECT_EQ(tabs[1].delegate.sequence(), "");

    // A tab shown loads without waiting for the others.
    tabs[2].view->setHidden(false);
    ASSERT_TRUE(waitUntil([&] { return tabs[2].delegate.ends() > 0; }));
    EXPECT_TRUE(server.seen("/second").empty());

    factory.releaseLoads();
    ASSERT_TRUE(waitUntil([&] { return tabs[1].delegate.ends() > 0; }));
    EXPECT_EQ(tabs[1].delegate.of(Heard::Kind::Finish).size(), 1u);
    // Two requests on tab 2 led to one load, of the later page, and one Finish.
    EXPECT_EQ(server.seen("/second").size(), 1u);
    EXPECT_TRUE(server.seen("/first").empty());
    EXPECT_TRUE(server.seen("/stopped").empty());
    // The stopped tab hears nothing at all, neither a finish nor a failure.
    EXPECT_EQ(tabs[3].delegate.sequence(), "");

    // Released, the factory holds nothing more.
    std::unique_ptr<WebView> later = factory.createWebView(5);
    RecordingDelegate laterDelegate;
    later->setDelegate(&laterDelegate);
    // Hidden on purpose, so that being shown cannot be what lets the page load.
    later->setHidden(true);
    UrlRequest request;
    request.url = server.url("/later");
    later->loadRequest(request);
    EXPECT_TRUE(waitUntil([&] { return laterDelegate.ends() > 0; }));
    later->setDelegate(nullptr);
    for (Tab& tab : tabs) tab.view->setDelegate(nullptr);
}

}  // namespace
}  // namespace md::test
