/*
 * Drives a browser tab against a fake web view, a virtual run loop and recording services, so
 * loads, timers, dialogs and page answers happen when a test makes them happen. The fixture owns
 * the services and the tab. The tab gets its view from makeView(), and the tests play the engine
 * by starting, finishing or failing loads on that view. Effects are read from the host, the shown
 * dialogs, the settings and the evaluated scripts. Page answers go through the loop, so a test has
 * to run it before looking at what a scan found.
 */
#include "browser/WebViewController.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/BuildSettings.h"
#include "base/SettingsKeys.h"
#include "browser/AddressEntry.h"
#include "browser/CallbackQuery.h"
#include "browser/CertificateDialog.h"
#include "browser/FormBridge.h"
#include "browser/LoginDialog.h"
#include "browser/ServerTrust.h"
#include "browser/TabHost.h"
#include "platform/CookieStore.h"
#include "platform/HostTrust.h"
#include "platform/Paths.h"
#include "platform/Url.h"
#include "platform/posix/JsonSettingsStore.h"
#include "tests/browser/RecordingTabHost.h"
#include "tests/support/FakeWebView.h"
#include "tests/support/RecordingUI.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempPaths.h"
#include "tests/support/VirtualRunLoop.h"

namespace md {
namespace {

using test::FakeWebView;
using test::RecordingTabHost;
using Field = HeaderBar::Field;

// Counts what reaches the settings file: writes and synchronisations.
class CountingSettings final : public SettingsStore {
  public:
    bool contains(std::string_view k) const override { return inner.contains(k); }
    bool getBool(std::string_view k) const override { return inner.getBool(k); }
    std::int64_t getInteger(std::string_view k) const override { return inner.getInteger(k); }
    double getDouble(std::string_view k) const override { return inner.getDouble(k); }
    std::optional<std::string> getString(std::string_view k) const override {
        return inner.getString(k);
    }
    std::optional<StringList> getStringList(std::string_view k) const override {
        return inner.getStringList(k);
    }
    std::optional<Dictionary> getDictionary(std::string_view k) const override {
        return inner.getDictionary(k);
    }
    // The count goes up whether or not the value differs from the one stored, so a test can tell a
    // skipped write from a write of the same value.
    void setBool(std::string_view k, bool v) override { ++writes, inner.setBool(k, v); }
    void setInteger(std::string_view k, std::int64_t v) override {
        ++writes, inner.setInteger(k, v);
    }
    void setDouble(std::string_view k, double v) override { ++writes, inner.setDouble(k, v); }
    void setString(std::string_view k, std::string_view v) override {
        ++writes, inner.setString(k, v);
    }
    void setStringList(std::string_view k, const StringList& v) override {
        ++writes, inner.setStringList(k, v);
    }
    void setDictionary(std::string_view k, const Dictionary& v) override {
        ++writes, inner.setDictionary(k, v);
    }
    void remove(std::string_view k) override { ++writes, inner.remove(k); }
    // Registering a default is not counted as a write.
    void registerDefaultString(std::string_view k, std::string_view v) override {
        inner.registerDefaultString(k, v);
    }
    // Just counted, not passed on: the inner store is not synchronised.
    void synchronize() override { ++syncs; }

    // Public so that tests can seed and read settings without moving the counters.
    JsonSettingsStore inner;
    int writes = 0;
    int syncs = 0;
};

// Records what the tab hands to the forms code and reports the callbacks, frames and forms as
// handled. Loads are left to the tab as long as takeOver is false.
class RecordingFormBridge final : public FormBridge {
  public:
    bool handlePageliftCallback(const std::string& query) override {
        callbacks.push_back(query);
        return true;
    }
    bool handleFrame(const std::string& frame) override {
        frames.push_back(frame);
        return true;
    }
    bool handleForm() override {
        ++forms;
        return true;
    }
    bool handleLoad(const WebRequest&) override { return takeOver; }
    void clearForms() override { ++clears; }

    std::vector<std::string> callbacks;
    std::vector<std::string> frames;
    int forms = 0;
    bool takeOver = false;
    int clears = 0;
};

class WebViewControllerTest : public ::testing::Test {
  protected:
    // The tab under test is number 2, which is why its settings keys and its view's tag carry a 2.
    // The services are passed by reference to members that are declared before the tab.
    WebViewControllerTest()
        : paths(dir.path()),
          cookies(loop),
          tab(
              2, [this] { return makeView(); }, host,
              WebViewController::Services{settings, loop, ui, cookies, paths, center, trust}) {}

    std::unique_ptr<WebView> makeView() {
        auto made = std::make_unique<FakeWebView>();
        made->setFrame({0, 0, 400, 600});
        // Answers are posted to the loop rather than given inside the call, so code that expects
        // an answer at once fails here. A test collects them with loop.runPending().
        made->setAnswerPoster(
            [this](std::function<void()> answer) { loop.post(std::move(answer)); });
        // The handler belongs to the view it points to, so the raw pointer is good for as long as
        // the handler can run. Answering "yes" to the presence check makes the tab treat the page
        // script as injected.
        made->setScriptHandler(
            [raw = made.get()](const std::string& script) -> std::optional<std::string> {
                if (script == "document.URL") return raw->request().url;
                if (script == "hasInjectedJS();") return "yes";
                return std::nullopt;
            });
        // The tab owns the view; this pointer is a way to reach the newest one. A second tab built
        // in a test also comes through here and moves the pointer to its own view, and after
        // unloadWebView() it is not to be used until a new view is made.
        view = made.get();
        ++viewsMade;
        return made;
    }

    // One parse tick, with the engine's answers to the read it asks for.
    void tick() {
        tab.doParseWebView();
        loop.runPending();
    }

    // The tab set up, showing the page at `url` (finished and scanned).
    void openPage(const std::string& url) {
        tab.viewDidLoad();
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_TRUE(view->open(url));
    }

    // Searches from the newest load backwards and skips pages loaded as text, such as the empty
    // page. With no request at all it returns a blank one, so a comparison fails instead of
    // crashing.
    UrlRequest lastRequest() const {
        for (auto it = view->loads().rbegin(); it != view->loads().rend(); ++it) {
            if (it->kind == FakeWebView::Load::Kind::Request) return it->request;
        }
        return {};
    }

    // The format holds a place for the tab number; with 2 the page address is found under "saved
    // url 2". A missing key reads as empty.
    std::string saved(const char* format) const {
        char key[64];
        std::snprintf(key, sizeof key, format, 2);
        return settings.inner.stringOrEmpty(key);
    }

    // Counts exact matches, so a call with other arguments is not included.
    int countAppWorld(const std::string& script) const {
        int n = 0;
        for (const auto& s : view->appWorldScripts()) n += s == script;
        return n;
    }

    // The order of these members matters: paths is built from dir and cookies from loop, and
    // members are constructed in the order they are declared.
    test::TempDir dir;
    test::TempPaths paths;
    test::VirtualRunLoop loop;
    test::RecordingUI ui;
    CountingSettings settings;
    CookieStore cookies;
    TapAndHoldCenter center;
    HostTrust trust;
    RecordingTabHost host;
    // Set by makeView(), which the tab calls while it is being constructed. Both this and
    // viewsMade have to be declared before the tab, or their initialisers would wipe what
    // makeView() stored.
    FakeWebView* view = nullptr;
    int viewsMade = 0;
    // Last, so that it is destroyed first, while the services it refers to still exist.
    WebViewController tab;
};

TEST_F(WebViewControllerTest, TypedAddressesLoadEscapedWithAScheme) {
    struct Row {
        const char* typed;
        const char* loaded;
        const char* title;
    };
    // Text without a scheme gets http, and "localhost:8080" is not mistaken for a scheme with a
    // path. Escaping leaves an existing %20 alone but turns a lone % into %25. The title is the
    // host without its port.
    const Row rows[] = {
        {"h/a b", "http://h/a%20b", "h"},
        {"h/a%20b", "http://h/a%20b", "h"},
        {"localhost:8080/x", "http://localhost:8080/x", "localhost"},
        {"localhost:8080", "http://localhost:8080", "localhost"},
        {"https://h/x?q=1&r=2", "https://h/x?q=1&r=2", "h"},
        {"  h/x  ", "http://h/x", "h"},
        {"h/100%", "http://h/100%25", "h"},
    };
    tab.viewDidLoad();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        tab.beginEditing(Field::Url);
        tab.setFieldText(Field::Url, row.typed);
        EXPECT_TRUE(tab.textFieldShouldReturn(Field::Url));
        EXPECT_EQ(lastRequest().url, row.loaded);
        EXPECT_EQ(tab.webButtonTitle(), row.title);
        EXPECT_FALSE(tab.bEditing());
    }
}

TEST_F(WebViewControllerTest, SearchTextIsOneQueryValue) {
    // These hold the characters that would split, end or change a query if they went in raw: & and
    // = would start a second parameter, # a fragment, and % an escape.
    const char* queries[] = {"rock & roll", "a=b", "c#", "1+1", "ünïcode ✓", "100%", "x?y/z"};
    tab.viewDidLoad();
    const std::string prefix = std::string(build::kWebSearchEndpoint) + "/search?q=";
    for (const char* query : queries) {
        SCOPED_TRACE(query);
        tab.setFieldText(Field::Search, query);
        tab.textFieldShouldReturn(Field::Search);
        const std::string loaded = lastRequest().url;
        ASSERT_TRUE(loaded.starts_with(prefix)) << loaded;
        auto url = Url::parse(loaded);
        ASSERT_TRUE(url);
        // A raw # from "c#" would show up here as a fragment and be missing from the query.
        EXPECT_EQ(url->fragment(), "");
        EXPECT_EQ(CallbackQuery::parse(url->query()).value("q"), query);
        // No part of the text may turn into a parameter of its own.
        EXPECT_EQ(CallbackQuery::parse(url->query()).value("b"), std::nullopt);
    }
}

TEST_F(WebViewControllerTest, SchemePolicyTable) {
    using A = SchemePolicy::Activation;
    using D = SchemePolicy::Decision;
    struct Row {
        const char* address;
        A activation;
        D decision;
    };
    // The activation decides for addresses that belong to other programs: mailto opens at once for
    // a user's link, magnet asks first, and both are ignored otherwise. Web addresses stay web for
    // either activation, and local or in-page ones are kept even when the user clicked. Schemes
    // are compared without regard to case.
    const Row rows[] = {
        {"http://h/", A::Other, D::Web},
        {"HTTPS://h/", A::UserMainFrameLink, D::Web},
        {"ftp://h/a", A::Other, D::Web},
        {"ftps://h/a", A::Other, D::Web},
        {"about:blank", A::UserMainFrameLink, D::Keep},
        {"data:text/html,x", A::UserMainFrameLink, D::Keep},
        {"blob:http://h/1", A::UserMainFrameLink, D::Keep},
        {"javascript:alert(1)", A::UserMainFrameLink, D::Keep},
        {"file:///etc/passwd", A::UserMainFrameLink, D::Keep},
        {"pagelift:/download?href=x", A::UserMainFrameLink, D::Keep},
        {"melodrift://app/start.html", A::UserMainFrameLink, D::Keep},
        {"mailto:a@b", A::UserMainFrameLink, D::OpenElsewhere},
        {"tel:123", A::UserMainFrameLink, D::OpenElsewhere},
        {"SMS:123", A::UserMainFrameLink, D::OpenElsewhere},
        {"mailto:a@b", A::Other, D::Ignore},
        {"magnet:?xt=1", A::UserMainFrameLink, D::AskFirst},
        {"magnet:?xt=1", A::Other, D::Ignore},
        {"no scheme here", A::UserMainFrameLink, D::Keep},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.address);
        EXPECT_EQ(SchemePolicy::decide(row.address, row.activation), row.decision);
    }
}

TEST_F(WebViewControllerTest, OnlyAUsersMainFrameLinkLeavesTheApplication) {
    openPage("http://h/page.html");
    WebRequest mail;
    mail.url = "mailto:a@b";
    mail.mainDocumentUrl = "http://h/page.html";
    // A frame or a script asking for it opens nothing.
    mail.mainFrame = false;
    view->startLoad(mail, NavigationType::LinkClicked);
    mail.mainFrame = true;
    // The same address in the main frame, but not from a click: both conditions have to hold
    // before something opens.
    view->startLoad(mail, NavigationType::Other);
    EXPECT_TRUE(ui.openedElsewhere.empty());
    view->startLoad(mail, NavigationType::LinkClicked);
    EXPECT_EQ(ui.openedElsewhere, std::vector<std::string>{"mailto:a@b"});

    // Local and in-page schemes never leave, whoever asks.
    for (const char* address : {"file:///etc/passwd", "about:blank", "data:text/html,x"}) {
        WebRequest request;
        request.url = address;
        request.mainDocumentUrl = "http://h/page.html";
        view->startLoad(request, NavigationType::LinkClicked);
    }
    // Still the one mailto address from before.
    EXPECT_EQ(ui.openedElsewhere.size(), 1u);
    EXPECT_TRUE(ui.shown.empty());

    // Any other scheme asks first.
    WebRequest magnet;
    magnet.url = "magnet:?xt=urn:1";
    magnet.mainDocumentUrl = "http://h/page.html";
    view->startLoad(magnet, NavigationType::LinkClicked);
    ASSERT_EQ(ui.shown.size(), 1u);
    // The question alone opens nothing; the address leaves after "Open" is tapped.
    EXPECT_EQ(ui.openedElsewhere.size(), 1u);
    ui.tap("Open");
    EXPECT_EQ(ui.openedElsewhere.back(), "magnet:?xt=urn:1");

    // A failing address is only examined.
    WebError error;
    error.domain = WebError::Domain::WebEngine;
    error.code = WebError::kFrameLoadInterrupted;
    error.failingUrl = "mailto:x@y";
    // The page load is interrupted and the error names a mailto address. Neither the opening of
    // other programs nor the download question may follow from an address in an error.
    view->startLoad("http://h/next", NavigationType::LinkClicked);
    view->failLoad(error);
    EXPECT_EQ(ui.openedElsewhere.size(), 2u);
    EXPECT_TRUE(host.asked.empty());
}

TEST_F(WebViewControllerTest, CallbackQueryDecodesEveryValue) {
    // The string is cut at & and = before decoding, so the encoded x%26y%3Dz stays one value,
    // "x&y=z". Empty pairs are skipped, a name without = has an empty value, and the fragment does
    // not stick to the last value.
    const auto query = CallbackQuery::fromAddress(
        "pagelift:/pagelift?id=a%20b&NAME=x%26y%3Dz&form=&formName=%27q%27%3C%2Fscript%3E"
        "&frameId=f%C3%BC&bare&&action=http%3A%2F%2Fh%2Fu%3Fa%3D1#frag");
    // The path is found with and without a host part, and the scheme may be in capitals.
    EXPECT_EQ(CallbackQuery::pathOf("pagelift:/pagelift?id=1"), "/pagelift");
    EXPECT_EQ(CallbackQuery::pathOf("PAGELIFT://x/download?h=1"), "/download");
    EXPECT_EQ(query.value("id"), "a b");
    EXPECT_EQ(query.value("name"), "x&y=z");
    // Present but empty, unlike "missing" below, which gives no value at all.
    EXPECT_EQ(query.value("form"), "");
    EXPECT_EQ(query.value("formname"), "'q'</script>");
    EXPECT_EQ(query.value("frameId"), "f\xC3\xBC");
    EXPECT_EQ(query.value("bare"), "");
    EXPECT_EQ(query.value("action"), "http://h/u?a=1");
    EXPECT_EQ(query.value("missing"), std::nullopt);
}

TEST_F(WebViewControllerTest, DownloadCallbackRunsOnclickOnlyFromTheMainFrame) {
    openPage("http://h/page.html");
    const std::string callback =
        "pagelift:/download?href=http%3A%2F%2Fh%2Fa.zip&onclick=go%28%27x%27%29";
    WebRequest fromFrame;
    fromFrame.url = callback;
    fromFrame.mainFrame = false;
    fromFrame.mainDocumentUrl = "http://h/page.html";
    // The load is refused, since the address is a message to the tab and not a page. From a frame
    // the onclick text is ignored and the href is offered as a download instead.
    EXPECT_FALSE(view->startLoad(fromFrame, NavigationType::LinkClicked));
    for (const auto& script : view->evaluatedScripts()) EXPECT_NE(script, "go('x')");
    ASSERT_EQ(host.asked.size(), 1u);
    EXPECT_EQ(host.asked[0].url, "http://h/a.zip");
    EXPECT_TRUE(host.asked[0].canFollow);

    WebRequest fromMain = fromFrame;
    fromMain.mainFrame = true;
    view->startLoad(fromMain, NavigationType::Other);
    EXPECT_EQ(view->evaluatedScripts().back(), "go('x')");
    // From the main frame the script runs in place of the question, so the count stays at one.
    EXPECT_EQ(host.asked.size(), 1u);
}

TEST_F(WebViewControllerTest, FileFieldCallbackGoesToTheFormBridgeWhole) {
    RecordingFormBridge bridge;
    tab.setFormBridge(&bridge);
    openPage("http://h/page.html");
    WebRequest request;
    request.url = "pagelift:/pagelift?id=a%26b&form=f%3D1";
    request.mainDocumentUrl = "http://h/page.html";
    EXPECT_FALSE(view->startLoad(request, NavigationType::Other));
    // The bridge receives the query still encoded. Decoded here, a%26b would become a&b and could
    // no longer be told from two parameters.
    EXPECT_EQ(bridge.callbacks, std::vector<std::string>{"id=a%26b&form=f%3D1"});
}

TEST_F(WebViewControllerTest, PageCookiesGoOnlyToThePagesOwnSite) {
    cookies.setCookieFromHeader("http://www.site.com/", "sid=page; Domain=site.com; HttpOnly");
    cookies.setCookieFromHeader("http://other.com/", "theirs=1");
    openPage("http://www.site.com/page.html");
    struct Row {
        const char* href;
        std::optional<std::string> cookie;
    };
    const Row rows[] = {
        {"http://cdn.site.com/a.zip", "sid=page"},
        {"http://other.com/a.zip", "theirs=1"},
        {"http://third.org/a.zip", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.href);
        host.asked.clear();
        WebRequest request;
        // The inner address is escaped to survive as a single value of the outer query.
        request.url = std::string("pagelift:/download?href=") + Url::escape(row.href);
        request.mainDocumentUrl = "http://www.site.com/page.html";
        view->startLoad(request, NavigationType::Other);
        ASSERT_EQ(host.asked.size(), 1u);
        // The cookie sent is the one that belongs to the download's host, not to the page:
        // other.com gets its own, and a host without cookies gets none. The referer is the page in
        // each case.
        EXPECT_EQ(host.asked[0].cookie, row.cookie);
        EXPECT_EQ(host.asked[0].referer, "http://www.site.com/page.html");
    }

    // A found link keeps the page's cookies, but a tap sends them only to the page's site.
    tab.scanner().addLink("http://other.com/b.mp3", "http://www.site.com/page.html", "sid=page");
    tab.scanner().addLink("http://www.site.com/c.mp3", "http://www.site.com/page.html", "sid=page");
    host.asked.clear();
    // Row 0 was stored with the page's cookie but points to another site, so the tap must look up
    // that site's own cookie.
    tab.linksTable().didSelectRow(0);
    tab.linksTable().didSelectRow(1);
    ASSERT_EQ(host.asked.size(), 2u);
    EXPECT_EQ(host.asked[0].cookie, "theirs=1");
    EXPECT_EQ(host.asked[1].cookie, "sid=page");
}

TEST_F(WebViewControllerTest, EmptyDocumentsAreRememberedAsNothing) {
    // A real page is opened and saved first, so that the empty values afterwards show that
    // something was cleared.
    for (const char* address : {"about:blank", "data:text/html,<p>x</p>"}) {
        SCOPED_TRACE(address);
        openPage("http://h/page.html");
        EXPECT_EQ(saved(keys::kSavedUrlFormat), "http://h/page.html");
        EXPECT_TRUE(tab.isValid());
        view->open(address);
        EXPECT_EQ(saved(keys::kSavedUrlFormat), "");
        EXPECT_EQ(saved(keys::kSavedRefererFormat), "");
        EXPECT_FALSE(tab.isValid());
    }
    // A reset tab's empty page stays forgotten after it loads.
    openPage("http://h/page.html");
    tab.reset();
    // reset() leaves its empty page as a recorded load; the test starts and finishes it to see
    // that the end of that load does not save an address again.
    view->startNextRecordedLoad();
    view->finishLoad();
    EXPECT_EQ(saved(keys::kSavedUrlFormat), "");
    EXPECT_FALSE(tab.isValid());
}

// The page's script may give no answer when the tab reads the page's address at its end: the
// page is still the one shown, known by the address the view loaded it with.
TEST_F(WebViewControllerTest, APageGivingNoAddressIsKnownByTheAddressItWasLoadedWith) {
    tab.viewDidLoad();
    // Replaces the fixture's answers, including the one for document.URL, so the address can come
    // from nothing but the view's own request.
    view->setScriptHandler([](const std::string&) { return std::nullopt; });
    ASSERT_TRUE(view->open("http://h/quiet.html"));
    EXPECT_TRUE(tab.isValid());
    EXPECT_EQ(tab.urlString(), "http://h/quiet.html");
    EXPECT_EQ(tab.headerBar().urlText, "http://h/quiet.html");
    EXPECT_EQ(saved(keys::kSavedUrlFormat), "http://h/quiet.html");
    // Without a title the tab is named by the page's site.
    EXPECT_EQ(tab.webButtonTitle(), "h");
}

TEST_F(WebViewControllerTest, SavedPagesReopenWithTheirReferer) {
    // The settings have to be in place before viewDidLoad(), which reads them to restore the tab.
    settings.inner.setString("saved url 2", "http://h/a.html");
    settings.inner.setString("saved referer 2", "http://r/");
    tab.viewDidLoad();
    EXPECT_EQ(lastRequest().url, "http://h/a.html");
    EXPECT_EQ(lastRequest().headers.get("Referer"), "http://r/");
    EXPECT_EQ(tab.headerBar().urlText, "http://h/a.html");

    // Nothing stored, a local file and an empty document are not requested again; the tab shows an
    // empty page instead, loaded as text.
    for (const char* stored : {"", "file:///etc/passwd", "about:blank"}) {
        SCOPED_TRACE(stored);
        settings.inner.setString("saved url 2", stored);
        // One more load, and not just a matching last one, shows that the empty page was loaded
        // again for this stored value.
        const size_t before = view->loads().size();
        tab.loadSavedPage();
        ASSERT_EQ(view->loads().size(), before + 1);
        EXPECT_EQ(view->loads().back().kind, FakeWebView::Load::Kind::HTMLString);
        EXPECT_EQ(view->loads().back().content, "<HTML><BODY></BODY></HTML>");
    }
}

TEST_F(WebViewControllerTest, TheStartPageCountsAsInUse) {
    tab.viewDidLoad();
    tab.loadDefaultWebsite();
    // Two loads are waiting by now, the empty page from viewDidLoad() and then the start page;
    // this reads the newer one although neither has started.
    EXPECT_EQ(lastRequest().url, build::kStartPageAddress);
    view->startNextRecordedLoad();  // the saved page (none): the empty page
    view->finishLoad();
    // The start page is the second recorded load, so it begins here, after the end of the empty
    // page has been handled.
    ASSERT_TRUE(view->startNextRecordedLoad());
    view->finishLoad();
    EXPECT_TRUE(tab.isValid());
    EXPECT_EQ(saved(keys::kSavedUrlFormat), build::kStartPageAddress);
}

TEST_F(WebViewControllerTest, ParseTicksWriteTheSavedPageOnlyWhenItChanges) {
    openPage("http://h/page.html");
    view->startLoad("http://h/page.html", NavigationType::Other);  // starts the parse timer
    view->finishLoad();
    // Taken after the load has ended, so the writes that belong to the load itself are not counted
    // against the ticks.
    const int writes = settings.writes;
    const int syncs = settings.syncs;
    // At 10 seconds a tick, 35 seconds cover the ticks at 10, 20 and 30.
    loop.advance(35);  // three ticks
    EXPECT_EQ(settings.writes, writes);
    EXPECT_EQ(settings.syncs, syncs);
    view->open("http://h/other.html", NavigationType::LinkClicked);
    EXPECT_EQ(saved(keys::kSavedUrlFormat), "http://h/other.html");
    // The changed address was also pushed through to the store by a synchronisation, not just set.
    EXPECT_GT(settings.syncs, syncs);
}

TEST_F(WebViewControllerTest, NetworkCounterBalancesOverEveryEnding) {
    tab.viewDidLoad();
    view->open("http://h/1");
    EXPECT_EQ(host.network, 0);
    // One load is running, so the balance is one until it ends in some way.
    view->startLoad("http://h/2", NavigationType::LinkClicked);
    EXPECT_EQ(host.network, 1);
    WebError lost;
    lost.code = UrlError::kCancelled;
    view->failLoad(lost);
    EXPECT_EQ(host.network, 0);
    // A failure without a start of ours releases nothing.
    view->failLoad(lost);
    EXPECT_EQ(host.network, 0);
    // A view dropped while loading releases its load.
    view->startLoad("http://h/3", NavigationType::LinkClicked);
    EXPECT_EQ(host.network, 1);
    // The load can report no end any more once its view is gone, so the tab has to give back its
    // count here.
    tab.unloadWebView();
    EXPECT_EQ(host.network, 0);
    tab.loadWebView();
    // One view from the fixture's tab and one made by loadWebView().
    EXPECT_EQ(viewsMade, 2);
    EXPECT_EQ(view->frame().width, 400);
    // A new view gets the tab's number again.
    EXPECT_EQ(view->tag(), 2);
}

// The page a tab is loading may end after the user asked for another one, before the engine
// reports the new load: that end is the old page's. The tab stays on the page asked for (in
// use, its host as the title, loading) and ends on it.
TEST_F(WebViewControllerTest, AReplacedPagesLateEndLeavesTheTabOnThePageAskedFor) {
    struct Row {
        const char* name;
        bool finishes;  // otherwise it fails as cancelled, as a stopped load does
    };
    const Row rows[] = {{"finished", true}, {"cancelled", false}};
    tab.viewDidLoad();
    // Address and title follow what the view shows at the moment of asking, so a title read during
    // the old page's end would be the old page's title and fail the checks below.
    view->setScriptHandler([this](const std::string& script) -> std::optional<std::string> {
        const std::string shown = view->request().url;
        if (script == "document.URL") return shown;
        if (script == "document.title") return shown.empty() ? "" : "Title of " + shown;
        return std::nullopt;
    });
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string typed = std::string("b.test/") + row.name;
        const std::string asked = "http://" + typed;
        // The tab's first page (the start page) is still loading.
        tab.loadDefaultWebsite();
        ASSERT_TRUE(view->startLoad(build::kStartPageAddress));
        // The late end of the old page must not overwrite what is stored, so the value from before
        // is kept for comparison.
        const std::string saved = this->saved(keys::kSavedUrlFormat);

        tab.beginEditing(Field::Url);
        tab.setFieldText(Field::Url, typed);
        // This records the new request but the engine has not started it yet. The old page ends in
        // exactly that gap.
        tab.textFieldShouldReturn(Field::Url);
        if (row.finishes) {
            view->finishLoad();
        } else {
            view->failLoad({WebError::Domain::Network, UrlError::kCancelled, "", ""});
        }
        // The old page's end must not be taken for the end of the new one: the view still counts
        // as loading because of the waiting request.
        EXPECT_TRUE(view->isLoading());
        EXPECT_TRUE(tab.isValid());
        EXPECT_EQ(tab.webButtonTitle(), "b.test");
        EXPECT_EQ(tab.headerBar().urlText, typed);
        EXPECT_TRUE(tab.headerBar().refreshSelected);
        EXPECT_EQ(this->saved(keys::kSavedUrlFormat), saved);
        // The old load has been released and the new one has not begun, so nothing is counted.
        EXPECT_EQ(host.network, 0);

        ASSERT_EQ(lastRequest().url, asked);
        // Now the engine takes up the new request; from here on, start and end belong to the page
        // asked for.
        ASSERT_TRUE(view->startLoad(asked));
        EXPECT_EQ(host.network, 1);
        view->finishLoad();
        EXPECT_FALSE(view->isLoading());
        // With the right page ended, its title replaces the host and its full address replaces the
        // typed text.
        EXPECT_EQ(tab.webButtonTitle(), "Title of " + asked);
        EXPECT_EQ(tab.urlString(), asked);
        EXPECT_EQ(tab.headerBar().urlText, asked);
        EXPECT_FALSE(tab.headerBar().refreshSelected);
        EXPECT_EQ(this->saved(keys::kSavedUrlFormat), asked);
        EXPECT_EQ(host.network, 0);
    }
}

TEST_F(WebViewControllerTest, DownloadAddressesAreAskedOncePerLoad) {
    openPage("http://h/page.html");
    EXPECT_FALSE(view->startLoad("http://h/doc.pdf", NavigationType::LinkClicked));
    // The file name is in the query here, and its extension counts as much as one in the path.
    EXPECT_FALSE(view->startLoad("http://h/get?file=report.pdf", NavigationType::LinkClicked));
    ASSERT_EQ(host.asked.size(), 2u);
    EXPECT_EQ(host.asked[0].url, "http://h/doc.pdf");
    EXPECT_TRUE(host.asked[0].canFollow);
    // With the question marked as asked, the same address is let through as a normal load and no
    // further question comes. Without this a user who chose to open the document would be asked
    // again.
    tab.setAsked(true);
    EXPECT_TRUE(view->startLoad("http://h/doc.pdf", NavigationType::LinkClicked));
    EXPECT_EQ(host.asked.size(), 2u);
}

TEST_F(WebViewControllerTest, InterruptedLoadsAreOfferedWithoutFollowing) {
    openPage("http://h/page.html");
    view->startLoad("http://h/movie.xyz", NavigationType::LinkClicked);
    WebError error;
    error.domain = WebError::Domain::WebEngine;
    error.code = WebError::kFrameLoadInterrupted;
    error.failingUrl = "http://h/movie.xyz";
    view->failLoad(error);
    ASSERT_EQ(host.asked.size(), 1u);
    // The engine has already given up on the address, so following it in the tab is not offered,
    // unlike for an address stopped before its load.
    EXPECT_FALSE(host.asked[0].canFollow);
    WebError lost;
    lost.code = UrlError::kUnknown;
    // A second failure for the same page brings neither another download question nor a dialog.
    view->failLoad(lost);
    EXPECT_EQ(host.asked.size(), 1u);
    EXPECT_TRUE(ui.shown.empty());
}

TEST_F(WebViewControllerTest, AFailedLoadShowsAnErrorPageThatTriesAgain) {
    struct Case {
        WebError::Domain domain;
        int code;
        bool shown;
    };
    const Case cases[] = {
        {WebError::Domain::Network, UrlError::kCannotConnectToHost, true},
        {WebError::Domain::Network, UrlError::kUnknown, true},
        {WebError::Domain::WebEngine, 1, true},
        // The user's own doing, or handled otherwise: a download question, a login cancelled.
        {WebError::Domain::Network, UrlError::kCancelled, false},
        {WebError::Domain::Network, UrlError::kUserCancelledAuthentication, false},
        {WebError::Domain::WebEngine, WebError::kFrameLoadInterrupted, false},
    };
    for (const Case& c : cases) {
        // A fresh page for each case, so an error page from the previous one cannot be mistaken
        // for this one's.
        openPage("http://h/before.html");
        view->startLoad("http://127.0.0.1:9/", NavigationType::Other);
        // The description ends up as the reason on the error page, and the failing address is the
        // one named in its message.
        view->failLoad({c.domain, c.code, "Connection refused", "http://127.0.0.1:9/"});
        const auto& shown = tab.pageError();
        EXPECT_EQ(shown.visible, c.shown) << c.code;
        if (!c.shown) continue;
        EXPECT_EQ(shown.title, "Can’t Open Page");
        EXPECT_EQ(shown.message, "Melodrift could not open the page at http://127.0.0.1:9/.");
        EXPECT_EQ(shown.reason, "Connection refused");
        // The address field keeps the address asked for, not the page shown before.
        EXPECT_EQ(tab.headerBar().urlText, "http://127.0.0.1:9/");

        // Asks for the failed address again, not for the page shown before it, and hides the error
        // page straight away without waiting for the result.
        tab.tryAgain();
        EXPECT_EQ(lastRequest().url, "http://127.0.0.1:9/");
        EXPECT_FALSE(tab.pageError().visible);
        view->finishLoad();
    }
    // The next load takes the page away.
    openPage("http://h/before.html");
    view->startLoad("http://127.0.0.1:9/", NavigationType::Other);
    view->failLoad({WebError::Domain::Network, UrlError::kUnknown, "", "http://127.0.0.1:9/"});
    ASSERT_TRUE(tab.pageError().visible);
    openPage("http://h/after.html");
    EXPECT_FALSE(tab.pageError().visible);
}

TEST_F(WebViewControllerTest, TheTabIsNamedByItsPagesTitleElseItsHost) {
    openPage("http://h.example/page.html");
    // Title changes are sent through the delegate directly, as the engine would send them while
    // the page stays the same.
    auto& delegate = *view->delegate();
    delegate.didChangeTitle(*view, "Songs");
    EXPECT_EQ(tab.webButtonTitle(), "Songs");
    // An empty title falls back to the host; the earlier "Songs" must not linger.
    delegate.didChangeTitle(*view, "");
    EXPECT_EQ(tab.webButtonTitle(), "h.example");
    // A restored tab is named by its site before its page answers.
    settings.inner.setString("saved url 3", "http://restored.example/a");
    WebViewController restored(
        3, [this] { return makeView(); }, host,
        WebViewController::Services{settings, loop, ui, cookies, paths, center, trust});
    // No load is started or finished after this, so the name has to come from the stored address.
    restored.viewDidLoad();
    EXPECT_EQ(restored.webButtonTitle(), "restored.example");
}

TEST_F(WebViewControllerTest, ScansAfterLoadsAndOnTheParseTimer) {
    int pageReads = 0;
    tab.viewDidLoad();
    // There is no answer for the page script's own calls here, so the tab reads the page as one
    // text through outerHTML.
    view->setScriptHandler([&](const std::string& script) -> std::optional<std::string> {
        if (script == "document.URL") return view->request().url;
        if (script == "document.documentElement.outerHTML") {
            ++pageReads;
            return "<html><a href=\"/a.mp3\">a</a></html>";
        }
        return std::nullopt;
    });
    view->open("http://h/page.html");
    // The end of the load does not read the page on the spot; the read comes through the loop
    // within the next second.
    EXPECT_EQ(pageReads, 0);
    loop.advance(1.0);
    EXPECT_GE(pageReads, 1);
    ASSERT_EQ(tab.scanner().links().size(), 1u);
    EXPECT_EQ(tab.scanner().links()[0].link, "http://h/a.mp3");
    // Reading again finds the same link, so the number of reads grows while the list keeps its
    // single entry.
    const int afterLoad = pageReads;
    loop.advance(10.0);
    EXPECT_GT(pageReads, afterLoad);  // the parse timer ticks every 10 s
    EXPECT_EQ(tab.scanner().links().size(), 1u);

    // A video-site page is scanned 5 s after its navigation starts.
    const int before = pageReads;
    view->startLoad("http://www.youtube.com/watch?v=1", NavigationType::Other);
    // 4.9 seconds and then 0.2 more put the 5 second mark between the two looks, so both an early
    // and a late scan would be noticed.
    loop.advance(4.9);
    const int mid = pageReads;
    loop.advance(0.2);
    EXPECT_EQ(mid, before);
    EXPECT_GT(pageReads, mid);
}

// A tick reads the page text only when the page script's stamp moved since the last read; an
// unchanged page is scanned again from the text kept, so its links are listed as after a read.
TEST_F(WebViewControllerTest, ParseTicksReadThePageOnlyWhenItChanged) {
    std::string stamp;
    std::string page = "<html><a href=\"/a.mp3\">a</a></html>";
    int pageReads = 0;
    tab.viewDidLoad();
    view->setScriptHandler([&](const std::string& script) -> std::optional<std::string> {
        if (script == "document.URL") return view->request().url;
        // Stamp and page are captured by reference: a step changes what the page answers by
        // assigning to them, without installing a new handler.
        if (script == "MD_pageStamp();") return stamp;
        // With the page script there the page comes in pieces, here in one.
        if (script.starts_with("MD_beginPageRead(")) {
            ++pageReads;
            return "1";
        }
        if (script == "MD_pagePiece('0');") return page;
        if (script == "document.documentElement.outerHTML") {
            ++pageReads;
            return page;
        }
        return std::nullopt;
    });
    view->open("http://h/page.html");

    // Links pile up over the steps because the list belongs to the tab and is not emptied by a new
    // page or a changed text.
    struct Step {
        const char* what;
        bool navigate;
        const char* stamp;
        const char* page;  // the page from this step on; null: as before
        bool reads;
        std::vector<std::string> links;  // listed after the tick, in order
    } steps[] = {
        {"first tick", false, "t1:0", nullptr, true, {"http://h/a.mp3"}},
        {"unchanged", false, "t1:0", nullptr, false, {"http://h/a.mp3"}},
        {"changed",
         false,
         "t1:1",
         "<html><a href=\"/b.mp3\">b</a></html>",
         true,
         {"http://h/a.mp3", "http://h/b.mp3"}},
        {"unchanged again", false, "t1:1", nullptr, false, {"http://h/a.mp3", "http://h/b.mp3"}},
        // A load forgets the text even when the new document's stamp reads the same.
        {"after a navigation",
         true,
         "t1:1",
         "<html><a href=\"/c.mp3\">c</a></html>",
         true,
         {"http://h/a.mp3", "http://h/b.mp3", "http://h/c.mp3"}},
        {"another document, same count",
         false,
         "t2:1",
         "<html><a href=\"/d.mp3\">d</a></html>",
         true,
         {"http://h/a.mp3", "http://h/b.mp3", "http://h/c.mp3", "http://h/d.mp3"}},
        // Without the page script there is no stamp: every tick reads.
        {"no stamp",
         false,
         "",
         nullptr,
         true,
         {"http://h/a.mp3", "http://h/b.mp3", "http://h/c.mp3", "http://h/d.mp3"}},
        {"still no stamp",
         false,
         "",
         nullptr,
         true,
         {"http://h/a.mp3", "http://h/b.mp3", "http://h/c.mp3", "http://h/d.mp3"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // The new page is opened before its stamp and text are set. Its stamp equals the previous
        // one, so a comparison of stamps alone would wrongly reuse the old text.
        if (step.navigate) view->open("http://h/next.html", NavigationType::LinkClicked);
        stamp = step.stamp;
        if (step.page) page = step.page;
        // Taken after a possible navigation, so the difference covers the tick that follows.
        const int before = pageReads;
        tick();
        EXPECT_EQ(pageReads - before, step.reads ? 1 : 0);
        std::vector<std::string> listed;
        // Copied in list order: the comparison below also fails when the right links come in the
        // wrong order.
        for (const URLLink& link : tab.scanner().links().items()) listed.push_back(link.link);
        EXPECT_EQ(listed, step.links);
    }

    // A link deleted from the list comes back with the next tick, read or not, and the table is
    // refreshed by every tick.
    stamp = "t3:0";
    tick();
    // The list is a, b, c, d, so index 3 is the link of the page now showing. The earlier three
    // belong to pages that are gone and would not come back.
    tab.scanner().deleteLinkAt(3);  // the page's own link
    // Counted after the tick that read the page with the new stamp, so the text for that stamp is
    // already kept.
    const int reads = pageReads;
    const int refreshes = host.statusUpdates;
    tick();
    EXPECT_EQ(pageReads, reads);
    EXPECT_GT(host.statusUpdates, refreshes);
    // It is back although the page was not read, which shows that the kept text was scanned again.
    EXPECT_TRUE(tab.scanner().links().contains("http://h/d.mp3"));

    // A view dropped and made again starts without a kept text.
    tab.unloadWebView();
    tab.loadWebView();
    // The new view comes from makeView() with the fixture's own answers, so the page's answers
    // have to be installed again. The stamp is the one from before, and still one read is
    // expected.
    view->setScriptHandler([&](const std::string& script) -> std::optional<std::string> {
        if (script == "MD_pageStamp();") return stamp;
        if (script.starts_with("MD_beginPageRead(")) {
            ++pageReads;
            return "1";
        }
        if (script == "MD_pagePiece('0');") return page;
        return std::nullopt;
    });
    tick();
    EXPECT_EQ(pageReads, reads + 1);
}

// The page comes over in pieces that are put together before the scan; a piece that cannot be
// read leaves nothing to scan and nothing kept, so the next tick reads again.
TEST_F(WebViewControllerTest, APageReadInPiecesIsScannedWhole) {
    // The failing rows differ in how they fail: an empty piece, a piece with no answer, no count,
    // and a count with a stray letter. The second and third rows of the six show that a single
    // piece works while an empty one spoils the whole.
    struct Case {
        const char* what;
        const char* count;
        std::vector<std::string> pieces;
        bool listed;
    } cases[] = {
        {"three pieces", "3", {"<html><a href=\"/a", ".mp3\">a</a>", "</html>"}, true},
        {"one piece", "1", {"<html><a href=\"/a.mp3\">a</a></html>"}, true},
        {"a piece lost", "3", {"<html><a href=\"/a", "", "</html>"}, false},
        {"a piece missing", "3", {"<html><a href=\"/a", ".mp3\">a</a>"}, false},
        {"no count", "", {"<html><a href=\"/a.mp3\">a</a></html>"}, false},
        {"a broken count", "2x", {"<html><a href=\"/a.mp3\">a</a></html>"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int begun = 0;
        int ended = 0;
        // Counts beginnings and ends of reads. With a stamp that stays the same, the number of
        // beginnings tells whether a text was kept.
        view->setScriptHandler([&](const std::string& script) -> std::optional<std::string> {
            if (script == "document.URL") return "http://h/page.html";
            if (script == "MD_pageStamp();") return "t:0";
            if (script.starts_with("MD_beginPageRead(")) {
                ++begun;
                return c.count;
            }
            if (script == "MD_endPageRead();") ++ended;
            // An index past the given pieces matches nothing and falls through to no answer, which
            // is how the missing piece is made.
            for (std::size_t i = 0; i < c.pieces.size(); ++i) {
                if (script == "MD_pagePiece('" + std::to_string(i) + "');") return c.pieces[i];
            }
            return std::nullopt;
        });
        tab.clearAllLinks();
        loop.runPending();  // the rescan clearAllLinks queues
        // For the broken rows the first piece, or the only one, may already hold a link or part of
        // one; nothing of it may be listed.
        EXPECT_EQ(tab.scanner().links().contains("http://h/a.mp3"), c.listed);
        // A second look at an unchanged page. After a whole read it needs no new one, so begun
        // stays at 1; after a failed read it tries again and begun reaches 2.
        tick();
        // A whole text is kept for the next tick; anything else is read again.
        EXPECT_EQ(begun, c.listed ? 1 : 2);
        // A read that was begun is also ended, even where its pieces were unusable.
        EXPECT_EQ(ended, begun);
        view->open("http://h/page.html");  // forget the kept text
    }
}

// A read's answers come after its tick. When the view goes (the tab closed, the lock came on) or
// another page begins before they are all there, what they bring is not scanned as the tab's
// page.
TEST_F(WebViewControllerTest, AReadOvertakenByTheViewGoingOrALoadIsDropped) {
    // The two ways in which a read can lose its page: the view itself is dropped, or it stays but
    // starts on another page.
    enum class Then { ViewGoes, LoadStarts };
    for (Then then : {Then::ViewGoes, Then::LoadStarts}) {
        // Three moments of one read: when the stamp is asked, when the text comes, and when the
        // address is asked. The event is made to happen just before that answer is given.
        for (const char* at : {"MD_pageStamp();", "MD_pagePiece('0');", "document.URL"}) {
            SCOPED_TRACE(std::string(then == Then::ViewGoes ? "view goes at " : "load at ") + at);
            // The case before may have dropped the view, so each one makes sure that there is a
            // view to give the answers.
            tab.loadWebView();
            bool happened = false;
            view->setScriptHandler(
                [&, then, at](const std::string& script) -> std::optional<std::string> {
                    // The flag makes it happen once. The same script may be asked again by a later
                    // read, and dropping or loading again would change the case.
                    if (script == at && !happened) {
                        happened = true;
                        if (then == Then::ViewGoes) {
                            // This runs inside the view's own script handler, so the view is
                            // dropped while one of its questions is still being answered.
                            tab.unloadWebView();
                        } else {
                            view->startLoad("http://h/next.html");
                        }
                    }
                    if (script == "document.URL") return "http://h/page.html";
                    if (script == "MD_pageStamp();") return "t:0";
                    if (script.starts_with("MD_beginPageRead(")) return "1";
                    if (script == "MD_pagePiece('0');")
                        return "<html><a href=\"/a.mp3\">a</a></html>";
                    return std::nullopt;
                });
            tab.clearAllLinks();
            loop.runPending();  // the rescan clearAllLinks queues, and its answers
            // Guards the case itself: if the read never asked this script, the checks below would
            // pass without testing anything.
            EXPECT_TRUE(happened);
            EXPECT_EQ(tab.webView() == nullptr, then == Then::ViewGoes);
            // The page text was answered, yet its link must not be listed, because the text no
            // longer belongs to what the tab shows.
            EXPECT_FALSE(tab.scanner().links().contains("http://h/a.mp3"));
        }
    }
}

// A read the engine never answers (a page that hangs) gives way to a new one after a few ticks:
// the reads do not stop for good.
TEST_F(WebViewControllerTest, AReadWithoutAnswersGivesWayAfterAFewTicks) {
    openPage("http://h/page.html");
    int asked = 0;
    // The poster receives each answer and throws it away, so it counts the questions asked while
    // the tab hears nothing back.
    view->setAnswerPoster([&](std::function<void()>) { ++asked; });  // every answer lost
    std::vector<int> askedAfterTicks;
    for (int i = 0; i < 5; ++i) {
        tick();
        askedAfterTicks.push_back(asked);
    }
    // The first tick asks and waits. The next three leave the open read alone, and the fifth gives
    // it up and asks again, so the count goes from 1 to 2.
    EXPECT_EQ(askedAfterTicks, (std::vector<int>{1, 1, 1, 1, 2}));
}

TEST_F(WebViewControllerTest, ControlsBarHidesFiveSecondsAfterScrollingDown) {
    openPage("http://h/page.html");
    tab.show(true);
    // The bar is 44 high, so an offset of 100 is past it: the bar is shown over the page with an
    // animation and its hiding is timed.
    view->scrollTo({0, 100});  // y >= h
    EXPECT_EQ(host.animatedShows, 1);
    loop.advance(4.9);
    EXPECT_EQ(host.animatedHides, 0);
    loop.advance(0.2);
    EXPECT_EQ(host.animatedHides, 1);
    EXPECT_TRUE(host.barHidden);

    // Near the top the bar sits above the page and scrolls with it.
    view->scrollTo({0, 10});
    EXPECT_FALSE(host.barHidden);
    // An offset of 10 is less than the bar's height of 44, so the bar is placed without animation
    // at -54 and moves with the page.
    EXPECT_EQ(host.barY, -44 - 10);

    // While a field is edited it never hides.
    view->scrollTo({0, 200});
    tab.beginEditing(Field::Search);
    // Twice the usual delay: the timer from the last scroll comes due during the editing and must
    // leave the bar alone.
    loop.advance(10);
    EXPECT_EQ(host.animatedHides, 1);

    // With the files pane in front a scroll only re-shows it.
    tab.endEditing(Field::Search);
    host.showingFiles = true;
    // Compared below, since a scroll here must call for the files pane and not bring in the bar.
    const int shows = host.animatedShows;
    view->scrollTo({0, 300});
    EXPECT_EQ(host.showDownloadsCalls, 1);
    EXPECT_EQ(host.animatedShows, shows);
}

TEST_F(WebViewControllerTest, HeaderBarWhileEditing) {
    openPage("http://h/page.html");
    tab.beginEditing(Field::Url);
    // A reference to the tab's own bar, so the checks further down see later changes without
    // asking again.
    const HeaderBar& bar = tab.headerBar();
    EXPECT_TRUE(bar.backHidden && bar.forwardHidden && bar.refreshHidden);
    EXPECT_FALSE(bar.cancelHidden);
    EXPECT_TRUE(bar.urlFieldWide);
    EXPECT_TRUE(bar.searchFieldHidden);
    // Left empty, the field goes back to the page's address when editing ends.
    tab.setFieldText(Field::Url, "");
    tab.endEditing(Field::Url);
    EXPECT_EQ(bar.urlText, "http://h/page.html");
    EXPECT_TRUE(bar.cancelHidden);
    EXPECT_FALSE(bar.searchFieldHidden);

    tab.beginEditing(Field::Url);
    tab.setFieldText(Field::Url, "typed");
    // Cancel throws away typed text as well, and unlike Return it loads nothing.
    tab.doCancelBtn();
    EXPECT_EQ(bar.urlText, "http://h/page.html");
    EXPECT_FALSE(tab.bEditing());

    view->startLoad("http://h/next", NavigationType::LinkClicked);
    // The refresh button is selected for as long as the page loads.
    EXPECT_TRUE(bar.refreshSelected);
    view->finishLoad();
    EXPECT_FALSE(bar.refreshSelected);
    // The second page gave the history an entry to go back to, but nothing to go forward to.
    EXPECT_TRUE(bar.backEnabled);
    EXPECT_FALSE(bar.forwardEnabled);
}

TEST_F(WebViewControllerTest, OnlyWebAddressesReachTheDownloadQuestion) {
    openPage("http://h/page.html");
    WebRequest request;
    request.mainDocumentUrl = "http://h/page.html";
    // The addresses end in .pdf, so by extension they would count as downloads. The scheme is what
    // keeps them out, also when it appears inside the href of a callback.
    for (const char* address :
         {"pagelift:/download?href=file%3A%2F%2F%2Fetc%2Fpasswd.pdf",
          "pagelift:/download?href=mailto%3Aa%40b.pdf", "file:///home/u/a.pdf"}) {
        SCOPED_TRACE(address);
        request.url = address;
        view->startLoad(request, NavigationType::LinkClicked);
    }
    EXPECT_TRUE(host.asked.empty());
    // The mailto address inside a callback is not passed on to another program either, although
    // the user clicked.
    EXPECT_TRUE(ui.openedElsewhere.empty());
}

TEST_F(WebViewControllerTest, DomainIsTheLastTwoLabels) {
    struct Row {
        const char* address;
        std::optional<std::string> domain;
    };
    const Row rows[] = {
        {"http://www.example.co.uk/a", "co.uk"}, {"https://a.b.example.com:8080/x", "example.com"},
        {"http://example.com", "example.com"},   {"http://localhost/x", std::nullopt},
        {"not an address", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.address);
        EXPECT_EQ(WebViewController::getDomain(row.address), row.domain);
    }
}

// --- Tap-and-hold ---------------------------------------------------------------------------

struct Held {
    std::vector<TapAndHoldNotification> seen;
};

TEST(TapAndHoldDetectorTest, HoldDriftAndSecondFinger) {
    using Phase = PointerEvent::Phase;
    struct Row {
        const char* name;
        std::vector<std::pair<double, PointerEvent>> events;  // time offset, event
        double wait;
        size_t notifications;
    };
    // Pointer 1 goes down at (100, 100) in view 7. The rows vary what follows, and the 1 against 2
    // tells one finger from another.
    const PointerEvent began{Phase::Began, 1, {100, 100}, 7};
    // The drift is measured along each axis: (114, 86) is 14 away on both and still counts as a
    // hold, though it is almost 20 away in a straight line. 15 on one axis ends the hold.
    const Row rows[] = {
        {"lifted after 0.4 s", {{0, began}, {0.4, {Phase::Ended, 1, {100, 100}, 7}}}, 1, 0},
        {"held 0.5 s", {{0, began}}, 0.5, 1},
        {"drift of 14 points", {{0, began}, {0.1, {Phase::Moved, 1, {114, 86}, 7}}}, 0.5, 1},
        {"drift of 15 points", {{0, began}, {0.1, {Phase::Moved, 1, {115, 100}, 7}}}, 0.5, 0},
        {"second finger", {{0, began}, {0.1, {Phase::Began, 2, {100, 100}, 7}}}, 0.5, 0},
        {"stationary", {{0, began}, {0.2, {Phase::Stationary, 1, {100, 100}, 7}}}, 0.5, 1},
        {"cancelled", {{0, began}, {0.2, {Phase::Cancelled, 1, {100, 100}, 7}}}, 0.5, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::VirtualRunLoop loop;
        TapAndHoldCenter center;
        TapAndHoldDetector detector(loop, center);
        Held held;
        auto subscription =
            center.subscribe([&](const TapAndHoldNotification& n) { held.seen.push_back(n); });
        double now = 0;
        for (const auto& [at, event] : row.events) {
            // The offsets count from the start of the row, so the clock moves by the difference to
            // the event before.
            loop.advance(at - now);
            now = at;
            detector.sendEvent(event);
        }
        // The wait is added after the last event. In the first row the finger lifts at 0.4
        // seconds, and a full second more shows that no late notification comes.
        loop.advance(row.wait);
        ASSERT_EQ(held.seen.size(), row.notifications);
        if (!held.seen.empty()) {
            // The position is where the finger went down, also in the row where it drifted to
            // (114, 86).
            EXPECT_EQ(held.seen[0].x, 100);
            EXPECT_EQ(held.seen[0].y, 100);
            EXPECT_EQ(held.seen[0].view, 7u);
        }
    }
}

TEST(TapAndHoldCenterTest, SubscriptionsEndWithTheirScope) {
    TapAndHoldCenter center;
    int heard = 0;
    {
        auto first = center.subscribe([&](const TapAndHoldNotification&) { ++heard; });
        // Moving hands over the subscription: it is still heard once afterwards, and not twice,
        // and it ends with the object that now holds it.
        TapAndHoldCenter::Subscription moved = std::move(first);
        center.post({});
        EXPECT_EQ(heard, 1);
    }
    // The moved subscription ended with the block, and the empty one it came from ended nothing a
    // second time.
    EXPECT_EQ(center.observerCount(), 0u);
    center.post({});
    EXPECT_EQ(heard, 1);
    // An observer may end another's subscription while the notification goes round.
    TapAndHoldCenter::Subscription second;
    // The first observer ends the second one in the middle of the round. The second must then not
    // be called, so heard stays at 1.
    auto first = center.subscribe([&](const TapAndHoldNotification&) { second.reset(); });
    second = center.subscribe([&](const TapAndHoldNotification&) { ++heard; });
    center.post({});
    EXPECT_EQ(heard, 1);
}

TEST_F(WebViewControllerTest, PressedPointsAreDocumentPixels) {
    openPage("http://h/page.html");
    tab.show(true);
    view->setFrame({0, 44, 400, 600});
    view->setContentOffset({10, 100});
    // The page is 800 CSS pixels wide in a view of 400 points, which is where the factor of two
    // comes from.
    view->setScriptAnswer("window.innerWidth", "800");
    view->setScriptAnswer("MyAppGetHREFElementsAtPoint(120, 400);", "http://h/a.mp4");
    // Window (50, 144) is view (50, 100); with the scroll (60, 200); twice as many CSS pixels.
    // The notification may come from inside an engine callback, where the page cannot answer:
    // nothing is evaluated while it is heard, and the question comes with the page's answers.
    const std::size_t evaluated = view->evaluatedScripts().size();
    center.post({50, 144, view->handle()});
    // A question asked inside the notification would raise this count.
    EXPECT_EQ(view->evaluatedScripts().size(), evaluated);
    EXPECT_TRUE(host.asked.empty());
    loop.runPending();
    // The general element question is asked for the same point as the link question, once.
    EXPECT_EQ(countAppWorld("MyAppGetHTMLElementsAtPoint(120, 400);"), 1);
    ASSERT_EQ(host.asked.size(), 1u);
    EXPECT_EQ(host.asked[0].url, "http://h/a.mp4");
    EXPECT_TRUE(host.asked[0].canFollow);
    // A download offered from a press does not mark the tab's question as asked.
    EXPECT_FALSE(tab.bAsked());
}

TEST_F(WebViewControllerTest, PressesOutsideThePageOnlyRebuildTheLinks) {
    RecordingFormBridge bridge;
    tab.setFormBridge(&bridge);
    openPage("http://h/page.html");
    // The page itself holds no such link, so it disappears when the list is built again from the
    // page.
    tab.scanner().addLink("http://h/old.mp3", "http://h/page.html", std::nullopt);
    const ViewHandle picker = 99;
    center.post({50, 50, picker});
    loop.runPending();
    for (const auto& script : view->appWorldScripts()) {
        // No question about elements at a point may be asked for a press on something other than
        // the page.
        EXPECT_FALSE(script.starts_with("MyApp")) << script;
    }
    EXPECT_GE(countAppWorld("changeFileInput();"), 1);
    loop.runPending();
    EXPECT_TRUE(tab.scanner().links().empty());

    // On the page with nothing to download: the forms of the pressed frame.
    view->setScriptAnswer("QM_getFrame(5, 5);", "up'load");
    // The frame name arrives at the bridge as the page gave it, with its quote unescaped.
    center.post({5, 5, view->handle()});
    loop.runPending();
    EXPECT_EQ(bridge.frames, std::vector<std::string>{"up'load"});
    // No frame is scripted for (6, 6), so the bridge is asked for the page's forms in general.
    center.post({6, 6, view->handle()});
    loop.runPending();
    EXPECT_EQ(bridge.forms, 1);
    // Nothing while the tab presents another screen, or when one opened before the page
    // answered.
    host.presenting = true;
    center.post({6, 6, view->handle()});
    loop.runPending();
    // Unchanged: the press was ignored while another screen was up.
    EXPECT_EQ(bridge.forms, 1);
    host.presenting = false;
    // Without a poster the answers stay with the view until answerEvaluations() gives them, which
    // leaves room to change the state between question and answer.
    view->setAnswerPoster({});
    center.post({6, 6, view->handle()});
    loop.runPending();
    // Set after the press was accepted, so the tab has to look again once the answers are in.
    host.presenting = true;
    while (view->answerEvaluations()) loop.runPending();
    EXPECT_EQ(bridge.forms, 1);
}

TEST_F(WebViewControllerTest, FileFieldsKeepTheEnginesChooserWithoutPickers) {
    openPage("http://h/page.html");
    // With no form bridge the page's file fields are left alone.
    EXPECT_EQ(countAppWorld("changeFileInput();"), 0);
    RecordingFormBridge bridge;
    tab.setFormBridge(&bridge);
    // The bridge takes effect with the next page, whose fields are then changed once.
    view->open("http://h/two.html");
    EXPECT_EQ(countAppWorld("changeFileInput();"), 1);
    // The bridge is a local and goes before the tab does, so the tab must let go of it first.
    tab.setFormBridge(nullptr);
}

// --- Login dialog ----------------------------------------------------------------------------

AuthChallenge challengeFor(const std::string& url, const std::string& host,
                           const std::string& realm = "Members") {
    // Builds a login question as a server would cause it. No user name is proposed; tests that
    // need one set it afterwards.
    AuthChallenge challenge;
    challenge.host = host;
    // The addresses used with this name no port of their own, so the scheme's usual port is
    // enough.
    challenge.port = url.starts_with("https") ? 443 : 80;
    challenge.realm = realm;
    challenge.failingUrl = url;
    return challenge;
}

TEST_F(WebViewControllerTest, LoginDialogAsksForTheChallengeItShows) {
    struct Case {
        const char* name;
        const char* url;
        std::optional<UrlCredential> proposed;
        std::vector<std::string> typed;  // empty: Cancel
        bool warnsUnencrypted;
    };
    // An empty list of typed texts means Cancel, while two empty texts mean OK with nothing filled
    // in. The two must stay apart: OK answers with an empty credential and Cancel with none.
    const Case cases[] = {
        {"proposed credential fills the fields",
         "https://h/a",
         UrlCredential{"ann", "pw"},
         {"ann", "pw"},
         false},
        {"no credential: empty fields", "https://h/a", std::nullopt, {"bob", "secret"}, false},
        {"OK with empty fields still answers", "https://h/a", std::nullopt, {"", ""}, false},
        {"plain http says the password goes readable",
         "http://h/a",
         std::nullopt,
         {"u", "p"},
         true},
        {"cancel", "http://h/a", UrlCredential{"ann", "pw"}, {}, true},
    };
    openPage("http://h/start");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AuthChallenge challenge = challengeFor(c.url, "h");
        challenge.proposedCredential = c.proposed;
        // The dialogs of earlier cases stay in the list, so a new one is noticed by the growth.
        const size_t shownBefore = ui.shown.size();
        auto outcome = view->challenge(challenge);
        ASSERT_EQ(ui.shown.size(), shownBefore + 1);
        const Choice& dialog = ui.last();
        EXPECT_EQ(dialog.title, "h");
        EXPECT_NE(dialog.message.find("Members"), std::string::npos);
        // The warning depends on the scheme of the failing address: present for http, absent for
        // https.
        EXPECT_EQ(dialog.message.find(LoginDialog::kUnencrypted) != std::string::npos,
                  c.warnsUnencrypted);
        ASSERT_EQ(dialog.textFields.size(), 2u);
        EXPECT_EQ(dialog.textFields[0].placeholder, "Username");
        EXPECT_EQ(dialog.textFields[1].placeholder, "Password");
        EXPECT_FALSE(dialog.textFields[0].secure);
        EXPECT_TRUE(dialog.textFields[1].secure);
        EXPECT_EQ(dialog.textFields[0].text, c.proposed ? c.proposed->user : "");
        EXPECT_EQ(dialog.textFields[1].text, c.proposed ? c.proposed->password : "");
        EXPECT_EQ(ui.lastButtons(), (std::vector<std::string>{"OK", "Cancel"}));
        if (c.typed.empty()) {
            ASSERT_TRUE(ui.tap("Cancel"));
            // Cancelling is an answer too. Answered without a credential lets the load go on to
            // its end instead of waiting.
            EXPECT_TRUE(outcome->answered);
            EXPECT_FALSE(outcome->credential);
        } else {
            ASSERT_TRUE(ui.tap("OK", c.typed));
            ASSERT_TRUE(outcome->credential);
            EXPECT_EQ(outcome->credential->user, c.typed[0]);
            EXPECT_EQ(outcome->credential->password, c.typed[1]);
        }
        EXPECT_FALSE(tab.loginDialog().isOpen());
        // Nothing of the credential is kept by the tab or written to the settings.
        EXPECT_EQ(settings.inner.getStringList(keys::kHosts), std::nullopt);
    }
}

TEST_F(WebViewControllerTest, ASecondChallengeForTheSameSpaceTakesTheFirstOnesPlace) {
    openPage("http://h/start");
    auto first = view->challenge(challengeFor("http://h/a", "h"));
    // The host differs in case alone, so it is the same space and needs no second dialog.
    auto second = view->challenge(challengeFor("http://H/b", "H"));
    // Still one dialog; the earlier question is cancelled, not left hanging.
    EXPECT_EQ(ui.shown.size(), 1u);
    EXPECT_TRUE(first->answered);
    EXPECT_FALSE(first->credential);
    ASSERT_TRUE(ui.tap("OK", {"u", "p"}));
    // The dialog on screen was opened for the first question, but what is typed goes to the newest
    // one.
    ASSERT_TRUE(second->credential);
    EXPECT_EQ(second->credential->user, "u");
}

TEST_F(WebViewControllerTest, AChallengeFromAnotherServerRetitlesTheDialog) {
    openPage("http://a.example/start");
    auto fromA = view->challenge(challengeFor("https://a.example/x", "a.example"));
    ASSERT_EQ(ui.shown.size(), 1u);
    // A copy of the shared pointer, because the entry behind ui.last() changes as soon as the next
    // dialog is shown.
    const std::shared_ptr<ChoiceCloser> dialogForA = ui.last().closer;
    auto fromB = view->challenge(challengeFor("https://b.example/y", "b.example"));
    // A's dialog is taken down and A's load is told at once; B gets a dialog of its own.
    EXPECT_TRUE(dialogForA->isDone());
    EXPECT_TRUE(fromA->answered);
    EXPECT_FALSE(fromA->credential);
    ASSERT_EQ(ui.shown.size(), 2u);
    EXPECT_EQ(ui.last().title, "b.example");
    // The password goes to the server named in the title the user saw, which is why one dialog may
    // not be reused for another server.
    ASSERT_TRUE(ui.tap("OK", {"user", "typed for b"}));
    ASSERT_TRUE(fromB->credential);
    EXPECT_EQ(fromB->credential->password, "typed for b");
    // What is typed into A's dialog, had it still been on screen, goes nowhere.
    ui.shown.erase(ui.shown.end() - 1);
    // With B's entry removed, the tap presses the button of A's closed dialog.
    ASSERT_TRUE(ui.tap("OK", {"user", "typed for a"}));
    EXPECT_FALSE(fromA->credential);
    // Another realm on the same server is another space too.
    auto members = view->challenge(challengeFor("https://b.example/z", "b.example", "Members"));
    auto staff = view->challenge(challengeFor("https://b.example/z", "b.example", "Staff"));
    // Same address and host, so the realm by itself is enough to replace the question.
    EXPECT_TRUE(members->answered);
    EXPECT_FALSE(staff->answered);
}

TEST_F(WebViewControllerTest, HidingTheTabOrDroppingItCancelsTheOpenLogin) {
    openPage("http://h/start");
    auto hidden = view->challenge(challengeFor("http://h/a", "h"));
    // A hidden tab cannot leave its dialog on screen, so the question is cancelled in the same
    // call, without the loop having to run.
    tab.show(false);
    EXPECT_TRUE(ui.last().closer->isDone());
    EXPECT_TRUE(hidden->answered);
    EXPECT_FALSE(hidden->credential);
    EXPECT_FALSE(tab.loginDialog().isOpen());
    // A late answer of the closed dialog reaches nobody.
    EXPECT_TRUE(ui.tap("OK", {"u", "p"}));
    EXPECT_FALSE(hidden->credential);

    // A tab that goes with its dialog open cancels the question instead of leaving it waiting.
    std::shared_ptr<const FakeWebView::ChallengeOutcome> dropped;
    {
        WebViewController other(
            3, [this] { return makeView(); }, host,
            WebViewController::Services{settings, loop, ui, cookies, paths, center, trust});
        other.viewDidLoad();
        // The view is the other tab's by now, since makeView() has just made one for it. The
        // outcome is shared and can still be read after the tab and its view are gone.
        dropped = view->challenge(challengeFor("http://h/b", "h"));
        EXPECT_TRUE(other.loginDialog().isOpen());
    }
    EXPECT_TRUE(dropped->answered);
    EXPECT_FALSE(dropped->credential);
    EXPECT_TRUE(ui.last().closer->isDone());
}

// --- Server trust ----------------------------------------------------------------------------

TEST_F(WebViewControllerTest, AcceptedHostsAreKeptOnceInOneForm) {
    struct Step {
        const char* host;
        std::vector<std::string> stored;  // "HostsKey" afterwards
    };
    // Hosts are stored in lower case and in their ASCII form, so bücher.example becomes
    // xn--bcher-kva.example and three spellings of it make one entry. New hosts are added at the
    // end. An empty name changes nothing.
    const Step steps[] = {
        {"Self-Signed.example", {"self-signed.example"}},
        {"self-signed.example", {"self-signed.example"}},
        {"SELF-SIGNED.EXAMPLE", {"self-signed.example"}},
        {"bücher.example", {"self-signed.example", "xn--bcher-kva.example"}},
        {"xn--bcher-kva.example", {"self-signed.example", "xn--bcher-kva.example"}},
        {"BÜCHER.example", {"self-signed.example", "xn--bcher-kva.example"}},
        {"", {"self-signed.example", "xn--bcher-kva.example"}},
        {"127.0.0.1", {"self-signed.example", "xn--bcher-kva.example", "127.0.0.1"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.host);
        // The result is false for the empty name and true for the rest, including hosts that were
        // stored before.
        EXPECT_EQ(ServerTrust::allowAnyHTTPS(settings, trust, step.host), *step.host != '\0');
        EXPECT_EQ(settings.inner.getStringList(keys::kHosts), step.stored);
    }
    // The web view and the loader ask in whatever spelling their address has.
    for (const char* asked : {"self-signed.example", "Self-Signed.Example", "bücher.example",
                              "Bücher.Example", "xn--bcher-kva.example", "127.0.0.1"})
        EXPECT_TRUE(trust.allowsAnyCertificate(asked)) << asked;
    // Trust is for the exact host: neither a shorter name that a trusted one ends in nor a
    // look-alike without the umlaut is covered.
    for (const char* asked : {"", "other.example", "signed.example", "bucher.example"})
        EXPECT_FALSE(trust.allowsAnyCertificate(asked)) << asked;

    // A new start trusts the stored hosts again.
    HostTrust restarted;
    // Starts from an empty trust table and fills it from the stored list alone.
    ServerTrust::allowAllHosts(settings, restarted);
    EXPECT_TRUE(restarted.allowsAnyCertificate("BÜCHER.example"));
    EXPECT_TRUE(restarted.allowsAnyCertificate("self-signed.example"));
}

// A certificate failure that the user may override. No answerCertificate is set, so continuing
// loads the address again; tests of a load held by the engine add that callback themselves.
WebError untrusted(const std::string& failingUrl) {
    WebError error;
    error.code = UrlError::kServerCertificateUntrusted;
    error.description = "The certificate for this server is invalid.";
    error.failingUrl = failingUrl;
    error.certificate = ServerCertificate{
        "CN=self.example",         "CN=self.example", "2026-01-01 00:00:00 UTC",
        "2027-01-01 00:00:00 UTC", "AB:CD",           "The certificate is self-signed."};
    return error;
}

TEST_F(WebViewControllerTest, ContinueTrustsTheFailingAddressesHostAndLoadsItAgain) {
    openPage("http://h/start");
    ASSERT_TRUE(view->startLoad("https://Self.example:8443/page"));
    view->failLoad(untrusted("https://Self.example:8443/page"));
    // The failed address replaces that of the page before, so the dialog and the address field
    // speak of the same server.
    EXPECT_EQ(tab.headerBar().urlText, "https://Self.example:8443/page");
    const Choice& dialog = ui.last();
    EXPECT_EQ(dialog.title, CertificateDialog::kTitle);
    EXPECT_EQ(dialog.tag, CertificateDialog::kTag);
    EXPECT_EQ(ui.lastButtons(), (std::vector<std::string>{"Continue", "Cancel"}));
    // The message has to hold what the user needs for a decision, including that continuing trusts
    // the host for every certificate and not just for this one.
    for (const char* shown : {"The certificate for this server is invalid.", "CN=self.example",
                              "2027-01-01 00:00:00 UTC", "AB:CD", "self-signed",
                              "trusts every certificate of Self.example"})
        EXPECT_NE(dialog.message.find(shown), std::string::npos) << shown;

    // The address field no longer holds the failing address when the user answers.
    tab.setFieldText(Field::Url, "https://elsewhere.example/");
    const size_t loadsBefore = view->loads().size();
    // The tab must use the address kept with the failure. Reading the address field now would
    // trust and load elsewhere.example.
    ASSERT_TRUE(ui.tap("Continue"));
    // The stored form is the host in lower case without the port 8443, so the exception covers the
    // host's other ports as well.
    EXPECT_EQ(settings.inner.getStringList(keys::kHosts), std::vector<std::string>{"self.example"});
    EXPECT_TRUE(trust.allowsAnyCertificate("self.example"));
    EXPECT_FALSE(trust.allowsAnyCertificate("elsewhere.example"));
    ASSERT_EQ(view->loads().size(), loadsBefore + 1);
    // The address is loaded again as it was, with its port and capitals.
    EXPECT_EQ(lastRequest().url, "https://Self.example:8443/page");

    // "Cancel" stores and loads nothing.
    view->failLoad(untrusted("https://other.example/"));
    ASSERT_TRUE(ui.tap("Cancel"));
    EXPECT_FALSE(trust.allowsAnyCertificate("other.example"));
    EXPECT_EQ(view->loads().size(), loadsBefore + 1);
}

TEST_F(WebViewControllerTest, AHeldLoadGoesOnOrIsRefusedWithTheAnswer) {
    openPage("http://h/start");
    std::vector<bool> answers;
    for (const char* button : {"Continue", "Cancel"}) {
        // The button's name becomes part of the host, so the two rounds concern different servers.
        WebError error = untrusted(std::string("https://") + button + ".example/");
        // Setting this callback marks the load as held: the engine waits for the answer and then
        // continues or gives up by itself.
        error.answerCertificate = [&answers](bool proceed) { answers.push_back(proceed); };
        const size_t loadsBefore = view->loads().size();
        view->failLoad(error);
        ASSERT_TRUE(ui.tap(button));
        // The engine goes on with its own load: nothing is loaded again.
        EXPECT_EQ(view->loads().size(), loadsBefore);
    }
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
    // A newer failure while the dialog is open refuses the older held load.
    answers.clear();
    // Two failures without a tap in between. The second dialog takes the place of the first, and
    // the first load is told no, so it is not left waiting.
    for (const char* host : {"https://one.example/", "https://two.example/"}) {
        WebError error = untrusted(host);
        error.answerCertificate = [&answers](bool proceed) { answers.push_back(proceed); };
        view->failLoad(error);
    }
    // One answer: the second load is still held, because its dialog is open.
    EXPECT_EQ(answers, std::vector<bool>{false});
    // The last but one dialog is that of the first failure, and it has been closed.
    EXPECT_TRUE(ui.shown[ui.shown.size() - 2].closer->isDone());
}

TEST_F(WebViewControllerTest, NoExceptionWhereTheEngineAllowsNoneOrTheAddressHasNoHost) {
    openPage("http://h/start");
    WebError pinned = untrusted("https://pinned.example/");
    // Where no exception is allowed, the dialog informs but offers no "Continue", and its text
    // makes no mention of trusting the host.
    pinned.overridable = false;
    view->failLoad(pinned);
    EXPECT_EQ(ui.lastButtons(), std::vector<std::string>{"Cancel"});
    EXPECT_EQ(ui.last().message.find("trusts every certificate"), std::string::npos);
    // There is no host to make an exception for, so "Continue" is left out although the error may
    // be overridden.
    view->failLoad(untrusted("about:blank"));
    EXPECT_EQ(ui.lastButtons(), std::vector<std::string>{"Cancel"});
    ASSERT_TRUE(ui.tap("Cancel"));
    // Not even an empty list was written.
    EXPECT_EQ(settings.inner.getStringList(keys::kHosts), std::nullopt);
}

}  // namespace
}  // namespace md
