// The desktop window against the running core: what its widgets show after real loads in the
// engine, what typing, clicking and holding the mouse do, all through the real widgets. The
// core's timers run on the virtual clock; the engine and the test's pages run for real.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QWebEngineView>
#include <QWindow>
#include <cstdlib>
#include <memory>

#include "app/MainAppDelegate.h"
#include "app/MainViewController.h"
#include "browser/LinkScanner.h"
#include "browser/WebViewController.h"
#include "conversion/FfmpegMediaConverter.h"
#include "platform/CookieStore.h"
#include "platform/HostTrust.h"
#include "platform/posix/CurlUrlLoader.h"
#include "platform/posix/JsonSettingsStore.h"
#include "shell/qt/system/IdleInhibitor.h"
#include "shell/qt/system/LauncherBadge.h"
#include "shell/qt/web/QtWebProfile.h"
#include "shell/qt/web/QtWebView.h"
#include "shell/qt/window/ChoiceDialog.h"
#include "shell/qt/window/ControlsView.h"
#include "shell/qt/window/DesktopPorts.h"
#include "shell/qt/window/MainWindow.h"
#include "shell/qt/window/ModalLayer.h"
#include "shell/qt/window/QtUI.h"
#include "shell/qt/window/TapAndHoldEvents.h"
#include "tests/qt/FakeDesktopBus.h"
#include "tests/qt/PageServer.h"
#include "tests/qt/SharedProfileSuite.h"
#include "tests/qt/WebViewHarness.h"
#include "tests/support/FakeApplication.h"
#include "tests/support/FakeAudioSession.h"
#include "tests/support/FakeBackgroundTask.h"
#include "tests/support/FakeCredentialStore.h"
#include "tests/support/FakeFileOpener.h"
#include "tests/support/FakeMediaStore.h"
#include "tests/support/FakeMediaTools.h"
#include "tests/support/FakeMountTable.h"
#include "tests/support/FakeReachability.h"
#include "tests/support/FakeRemoteControlEvents.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempPaths.h"
#include "tests/support/VirtualRunLoop.h"

namespace md::test {
namespace {

// A page with three media links, a title that is markup and an ampersand, and a pad that
// counts the clicks it receives in the page's title.
const char* const kLinksPage =
    "<html><head><title>Songs &amp; <img src=/pixel.png></title>"
    "<style>body{margin:0}div{width:600px;height:150px}#pad{background:#ddd}</style>"
    "<script>var clicks = 0;</script></head><body>"
    "<div id=pad onclick=\"++clicks\"></div>"
    "<div id=mark onclick=\"document.title='pad clicks: ' + clicks\"></div>"
    "<a href=\"/media/one.mp3\">one</a> <a href=\"/media/two.mp4\">two</a> "
    "<a href=\"/media/three.m4a\">three</a></body></html>";

class DesktopWindowTest : public SharedProfileSuite {
  protected:
    void SetUp() override {
        server_.page("/songs.html", kLinksPage);
        server_.get("/media/one.mp3", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(70'000, 'x') + "end", "audio/mpeg");
        });
        heldPage_ = server_.heldPage("/held.html", "<title>Held</title>");
        ASSERT_TRUE(server_.start());
        if (firstPageHeld_) settings_.setString("saved url 1", server_.url("/held.html"));
        delegate_ = std::make_unique<MainAppDelegate>(paths_, settings_, ui_);
        ASSERT_TRUE(delegate_->didFinishLaunching(services_));
        screen_ = delegate_->viewController();
        controls_ = std::make_unique<ControlsView>(*screen_);
        window_.setControls(controls_.get(), &controls_->linksList());
        modal_ = std::make_unique<ModalLayer>(*screen_, window_.contentArea());
        tapAndHold_ = std::make_unique<TapAndHoldEvents>(loop_, screen_->tapAndHold());
        screen_->setChangeObserver([this] {
            if (screen_->tab() <= MainViewController::kTabCount)
                window_.showPage(webViews_.pageOf(screen_->tab()));
            window_.showFiles(screen_->isShowingFiles());
            controls_->refresh();
            modal_->refresh();
        });
        window_.show();
        window_.showPage(webViews_.pageOf(screen_->tab()));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
        if (firstPageHeld_) {
            // The tab reopens the held page: its load is under way, and stays so.
            ASSERT_TRUE(settle([&] {
                return tab().headerBar().refreshSelected && !server_.seen("/held.html").empty();
            }));
            return;
        }
        // The start page's load ends first: its end heard after a typed address's load began
        // would be taken for the typed page's (a race of the load events left open).
        ASSERT_TRUE(settle([&] {
            return screen_->loadCount(screen_->tab()) > 0 && tab().webView() &&
                   !tab().webView()->isLoading();
        }));
    }

    void TearDown() override {
        if (screen_) screen_->setChangeObserver({});
        tapAndHold_.reset();
        modal_.reset();
        controls_.reset();
        delegate_.reset();
    }

    // Lets the engine, the loader's threads and the core's posted work run until `condition`
    // holds; the core's timers wait for the virtual clock.
    bool settle(const std::function<bool()>& condition, int timeoutMs = 15'000) {
        return waitUntil(
            [&] {
                loop_.runPending();
                return condition();
            },
            timeoutMs);
    }

    template <typename T>
    T* child(const QString& text) {
        for (T* widget : window_.findChildren<T*>())
            if (widget->text() == text || widget->toolTip() == text) return widget;
        return nullptr;
    }

    QLineEdit* field(const QString& placeholder) {
        for (QLineEdit* edit : window_.findChildren<QLineEdit*>())
            if (edit->placeholderText() == placeholder) return edit;
        return nullptr;
    }

    WebViewController& tab() { return screen_->currentWebViewController(); }

    // Types the address into the address field and presses Return; `loads` is the tab's load
    // count before Return.
    void typeAddress(const std::string& address, int& loads) {
        QLineEdit* url = field(QStringLiteral("Address"));
        ASSERT_NE(url, nullptr);
        QTest::mouseClick(url, Qt::LeftButton);
        url->selectAll();
        QTest::keyClicks(url, QString::fromStdString(address));
        loads = screen_->loadCount(screen_->tab());
        QTest::keyClick(url, Qt::Key_Return);
    }

    // Types the address, presses Return and waits for the page and its scan.
    void openByTyping(const std::string& address) {
        int loads = 0;
        ASSERT_NO_FATAL_FAILURE(typeAddress(address, loads));
        // The end of the page shown before may be heard after Return, before the engine reports
        // the new load as started: the tab has heard of this page's end once the engine shows
        // the address and the tab has taken the engine's title of it.
        auto* engine = qobject_cast<QWebEngineView*>(webViews_.pageOf(screen_->tab()));
        ASSERT_NE(engine, nullptr);
        ASSERT_TRUE(settle([&] {
            return screen_->loadCount(screen_->tab()) > loads && tab().webView() &&
                   !tab().webView()->isLoading() &&
                   engine->url() == QUrl(QString::fromStdString(address)) &&
                   QString::fromStdString(tab().webButtonTitle()) == engine->title();
        }));
        loop_.advance(1.0);  // the tab scans a second after the load
        ASSERT_TRUE(settle([&] { return tab().scanner().links().items().size() == 3; }));
    }

    // Clicks the page's mark, which writes how often the pad was clicked into the title.
    void expectPadClicks(QWindow* window, QWidget* target, int clicks) {
        QTest::mouseClick(window, Qt::LeftButton, {}, target->mapTo(&window_, QPoint(100, 220)));
        const QString expected = QStringLiteral("pad clicks: %1").arg(clicks);
        auto* view = qobject_cast<QWebEngineView*>(webViews_.pageOf(screen_->tab()));
        ASSERT_TRUE(settle([&] { return view->title().startsWith(QStringLiteral("pad clicks")); }));
        ASSERT_TRUE(settle([&] { return view->title() == expected; }, 3'000))
            << view->title().toStdString() << " instead of " << expected.toStdString();
        view->page()->runJavaScript(QStringLiteral("document.title = 'waiting'"));
        ASSERT_TRUE(settle([&] { return view->title() == QStringLiteral("waiting"); }));
    }

    QWidget* page() {
        auto* view = qobject_cast<QWebEngineView*>(webViews_.pageOf(screen_->tab()));
        return view && view->focusProxy() ? view->focusProxy() : view;
    }

    // The first tab's saved page is the held page.
    bool firstPageHeld_ = false;
    PageServer server_;
    std::shared_ptr<PageServer::HeldAnswer> heldPage_;
    TempDir home_;
    TempPaths paths_{home_.path()};
    JsonSettingsStore settings_{home_ / "settings.json"};
    VirtualRunLoop loop_;
    CookieStore cookies_{loop_};
    HostTrust trust_;
    CurlUrlLoader loader_{loop_, cookies_, trust_};
    FakeBackgroundTask backgroundTask_;
    FakeAudioSession audio_;
    FakeRemoteControlEvents remote_;
    FakeMediaTools mediaTools_;
    FakeMountTable mountTable_;
    FakeMediaStore mediaStore_;
    FakeFileOpener fileOpener_;
    FfmpegMediaConverter converter_;
    MainWindow window_;
    QtBrowserData browserData_{*shared_->profile, cookies_};
    QtWebViewFactory webViews_{*shared_->profile, window_.pageArea()};
    LauncherBadge badge_{noBus()};
    IdleInhibitor idle_{noBus()};
    QtUI ui_{&window_, badge_, idle_};
    FakeApplication application_;
    FakeReachability reachability_;
    FakeCredentialStore keyring_;
    FakeCredentialStore passcodeFile_;
    AppServices services_{loop_,         loop_,       loader_,      trust_,     backgroundTask_,
                          audio_,        remote_,     browserData_, webViews_,  mediaTools_,
                          mountTable_,   mediaStore_, fileOpener_,  converter_, application_,
                          reachability_, keyring_,    passcodeFile_};
    std::unique_ptr<MainAppDelegate> delegate_;
    MainViewController* screen_ = nullptr;
    std::unique_ptr<ControlsView> controls_;
    std::unique_ptr<ModalLayer> modal_;
    std::unique_ptr<TapAndHoldEvents> tapAndHold_;
};

TEST_F(DesktopWindowTest, WidgetsShowTheTabTheLinksAndThePanelStrip) {
    ASSERT_NO_FATAL_FAILURE(openByTyping(server_.url("/songs.html")));

    // The tab's title is text: its markup loads nothing and its "&" is drawn, not a shortcut.
    const QString title = QString::fromStdString(tab().webButtonTitle());
    EXPECT_TRUE(title.startsWith(QStringLiteral("Songs & <img"))) << title.toStdString();
    auto* button = child<QToolButton>(title);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isChecked());
    EXPECT_TRUE(button->text().startsWith(QStringLiteral("Songs && ")));
    EXPECT_TRUE(server_.seen("/pixel.png").empty());
    EXPECT_EQ(field(QStringLiteral("Address"))->text().toStdString(), server_.url("/songs.html"));

    // The panel's strip shows while it is collapsed; a click opens it on two-line rows and
    // the next click collapses it again.
    auto* strip = child<QToolButton>(QStringLiteral("LINKS"));
    ASSERT_NE(strip, nullptr);
    auto* list = controls_->linksList().findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(strip->isVisible());
    EXPECT_FALSE(list->isVisible());
    strip->click();
    EXPECT_TRUE(screen_->linksPanel().open());
    ASSERT_TRUE(list->isVisible());
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text().toStdString(), "one.mp3\n" + server_.url("/media/one.mp3"));
    EXPECT_EQ(list->item(2)->text().toStdString(), "three.m4a\n" + server_.url("/media/three.m4a"));
    strip->click();
    EXPECT_FALSE(screen_->linksPanel().open());
    EXPECT_FALSE(list->isVisible());
}

// The first tab reopens a page that is still loading when an address is typed: the old
// page's load ends after the address was asked for. Once the tab's load count moved and it no
// longer loads, it shows the typed page, its title and its address.
class DesktopWindowSlowFirstPageTest : public DesktopWindowTest {
  protected:
    DesktopWindowSlowFirstPageTest() { firstPageHeld_ = true; }
};

TEST_F(DesktopWindowSlowFirstPageTest, AnAddressTypedWhileThePageLoadsEndsOnTheTypedPage) {
    const std::string address = server_.url("/songs.html");
    int loads = 0;
    ASSERT_NO_FATAL_FAILURE(typeAddress(address, loads));
    ASSERT_TRUE(settle([&] {
        return screen_->loadCount(screen_->tab()) > loads && tab().webView() &&
               !tab().webView()->isLoading();
    }));

    EXPECT_TRUE(tab().webButtonTitle().starts_with("Songs & <img")) << tab().webButtonTitle();
    EXPECT_EQ(tab().urlString(), address);
    EXPECT_EQ(field(QStringLiteral("Address"))->text().toStdString(), address);
    EXPECT_FALSE(tab().headerBar().refreshSelected);
    EXPECT_EQ(screen_->loadCount(screen_->tab()), loads + 1);
    heldPage_->release();
}

TEST_F(DesktopWindowTest, EditingShowsCancelWhichGivesTheAddressBack) {
    ASSERT_NO_FATAL_FAILURE(openByTyping(server_.url("/songs.html")));
    QLineEdit* url = field(QStringLiteral("Address"));
    QLineEdit* search = field(QStringLiteral("Search"));
    auto* cancel = child<QToolButton>(QStringLiteral("Cancel"));
    auto* back = child<QToolButton>(QStringLiteral("Back"));
    ASSERT_TRUE(url && search && cancel && back);
    EXPECT_FALSE(cancel->isVisible());

    QTest::mouseClick(url, Qt::LeftButton);
    EXPECT_EQ(tab().headerBar().editing, HeaderBar::Field::Url);
    EXPECT_TRUE(cancel->isVisible());
    EXPECT_FALSE(back->isVisible());
    EXPECT_FALSE(search->isVisible());
    url->selectAll();
    QTest::keyClicks(url, QStringLiteral("half typed"));
    EXPECT_EQ(tab().headerBar().urlText, "half typed");
    cancel->click();
    EXPECT_EQ(tab().headerBar().editing, HeaderBar::Field::None);
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_TRUE(back->isVisible());
    EXPECT_EQ(url->text().toStdString(), server_.url("/songs.html"));

    // Escape is Cancel too; the search field keeps what was searched.
    QTest::mouseClick(search, Qt::LeftButton);
    EXPECT_EQ(tab().headerBar().editing, HeaderBar::Field::Search);
    EXPECT_FALSE(url->isVisible());
    QTest::keyClicks(search, QStringLiteral("loops"));
    EXPECT_EQ(tab().headerBar().searchText, "loops");
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_EQ(tab().headerBar().editing, HeaderBar::Field::None);
    EXPECT_EQ(search->text(), QStringLiteral("loops"));
    EXPECT_TRUE(url->isVisible());
    EXPECT_FALSE(search->hasFocus());
}

// Five tabs, the panel open on the page's three links, each saved from the download question:
// the badge counts them until the files button shows the files.
TEST_F(DesktopWindowTest, RowsAskToDownloadSavesRaiseTheBadgeAndTheFilesButtonShowsFiles) {
    ASSERT_NO_FATAL_FAILURE(openByTyping(server_.url("/songs.html")));
    const QString songs = QString::fromStdString(tab().webButtonTitle());
    for (int i = 0; i < 4; ++i) QTest::keyClick(&window_, Qt::Key_T, Qt::ControlModifier);
    EXPECT_FALSE(child<QToolButton>(QStringLiteral("New tab"))->isVisible());
    child<QToolButton>(songs)->click();
    ASSERT_TRUE(settle([&] { return tab().webButtonTitle() == songs.toStdString(); }));

    child<QToolButton>(QStringLiteral("LINKS"))->click();
    auto* list = controls_->linksList().findChild<QListWidget*>();
    ASSERT_EQ(list->count(), 3);
    // A saved link leaves the list once its download ends: each is looked up by name.
    for (const char* name : {"one.mp3", "two.mp4", "three.m4a"}) {
        SCOPED_TRACE(name);
        const auto found = list->findItems(QLatin1String(name), Qt::MatchStartsWith);
        ASSERT_EQ(found.size(), 1);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(found.front()).center());
        // The question (a first download also brings a hint over it).
        QPushButton* save = nullptr;
        ASSERT_TRUE(settle([&] {
            for (ChoiceDialog* dialog : window_.findChildren<ChoiceDialog*>()) {
                for (QPushButton* b : dialog->buttons())
                    if (dialog->isVisible() && b->text() == QStringLiteral("Save")) save = b;
            }
            return save != nullptr;
        }));
        // The question is the window's: it takes the keyboard while it is open.
        EXPECT_EQ(save->window()->windowModality(), Qt::WindowModal);
        save->click();
        for (ChoiceDialog* dialog : window_.findChildren<ChoiceDialog*>()) dialog->reject();
        loop_.runPending();
    }

    EXPECT_EQ(screen_->filesBadge().count(), 3);
    auto* files = child<QToolButton>(QStringLiteral("Files (3 new)"));
    ASSERT_NE(files, nullptr);
    // A person looks at the window this way: the picture goes where the variable says.
    if (const char* picture = std::getenv("MELODRIFT_WINDOW_PICTURE")) {
        if (!screen_->linksPanel().open()) child<QToolButton>(QStringLiteral("LINKS"))->click();
        EXPECT_TRUE(window_.grab().save(QString::fromLocal8Bit(picture)));
    }
    const std::string saved = paths_.documents() + "/one.mp3";
    ASSERT_TRUE(settle(
        [&] {
            loop_.advance(0.1);
            return TempDir::read(saved).size() == 70'003;
        },
        30'000));
    EXPECT_EQ(TempDir::read(saved), std::string(70'000, 'x') + "end");

    files->click();
    EXPECT_EQ(screen_->tab(), MainViewController::kFilesMode);
    EXPECT_TRUE(window_.showsFiles());
    EXPECT_EQ(screen_->filesBadge().count(), 0);
    EXPECT_FALSE(controls_->linksList().isVisible());
    // A tab button brings the page back.
    child<QToolButton>(songs)->click();
    EXPECT_FALSE(window_.showsFiles());
    EXPECT_TRUE(controls_->linksList().isVisible());
}

TEST_F(DesktopWindowTest, InfoOpensALayerOverTheContentThatDoneCloses) {
    auto* info = child<QToolButton>(QStringLiteral("Settings and help"));
    ASSERT_NE(info, nullptr);
    info->click();
    EXPECT_TRUE(screen_->modal().contains(ModalStack::kSettings));
    EXPECT_TRUE(modal_->isVisible());
    EXPECT_EQ(modal_->parentWidget(), &window_.contentArea());
    EXPECT_EQ(modal_->geometry(), window_.contentArea().rect());
    // The layer, not the page behind it, is what a click in the content lands on.
    QWidget* hit = window_.contentArea().childAt(window_.contentArea().rect().center());
    EXPECT_TRUE(hit == modal_.get() || modal_->isAncestorOf(hit));
    child<QToolButton>(QStringLiteral("Help"))->click();
    EXPECT_TRUE(screen_->modal().contains(ModalStack::kHelp));
    child<QToolButton>(QStringLiteral("Done"))->click();
    EXPECT_TRUE(screen_->modal().empty());
    EXPECT_FALSE(modal_->isVisible());
}

// A left button held still on the page for half a second is a finger resting there: the tabs
// hear of it, and the release that follows clicks nothing. A short click still clicks.
TEST_F(DesktopWindowTest, HoldingTheMouseAnnouncesATapAndHoldAndItsReleaseClicksNothing) {
    ASSERT_NO_FATAL_FAILURE(openByTyping(server_.url("/songs.html")));
    std::vector<TapAndHoldNotification> heard;
    auto subscription = screen_->tapAndHold().subscribe(
        [&](const TapAndHoldNotification& n) { heard.push_back(n); });
    QWidget* target = page();
    ASSERT_NE(target, nullptr);
    // Through the window, as the system delivers the mouse.
    QWindow* window = window_.windowHandle();
    const QPoint onPad = target->mapTo(&window_, QPoint(100, 100));
    const QPointF inWindow(onPad);

    struct Case {
        const char* name;
        double held;
        QPoint drift;
        bool announced;
    };
    const Case cases[] = {
        {"held half a second", 0.5, {}, true},
        {"drifted 14 points", 0.6, {14, 14}, true},
        {"short press", 0.4, {}, false},
        {"drifted 15 points", 0.6, {15, 0}, false},
    };
    int clicks = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        QTest::mousePress(window, Qt::LeftButton, {}, onPad);
        if (!c.drift.isNull()) QTest::mouseMove(window, onPad + c.drift);
        loop_.advance(c.held);
        EXPECT_EQ(heard.size(), c.announced ? 1u : 0u);
        if (c.announced) {
            EXPECT_NEAR(heard.front().x, inWindow.x(), 1);
            EXPECT_NEAR(heard.front().y, inWindow.y(), 1);
            EXPECT_NE(heard.front().view, kNoView);
        }
        QTest::mouseRelease(window, Qt::LeftButton, {}, onPad + c.drift);
        EXPECT_FALSE(tapAndHold_->isPending());
        // The page counts the clicks it got; the mark reads the count after them.
        if (!c.announced) ++clicks;
        ASSERT_NO_FATAL_FAILURE(expectPadClicks(window, target, clicks));
    }

    // Off the page a slow click is still a click: the tabs hear of the hold, the button of
    // its release.
    heard.clear();
    auto* info = child<QToolButton>(QStringLiteral("Settings and help"));
    ASSERT_NE(info, nullptr);
    const QPoint onInfo = info->mapTo(&window_, info->rect().center());
    QTest::mousePress(window, Qt::LeftButton, {}, onInfo);
    loop_.advance(0.6);
    EXPECT_EQ(heard.size(), 1u);
    QTest::mouseRelease(window, Qt::LeftButton, {}, onInfo);
    EXPECT_TRUE(screen_->modal().contains(ModalStack::kSettings));
    child<QToolButton>(QStringLiteral("Done"))->click();

    // A second button while the first is held cancels, as a second finger does.
    heard.clear();
    QTest::mousePress(window, Qt::LeftButton, {}, onPad);
    QTest::mousePress(window, Qt::RightButton, {}, onPad);
    loop_.advance(0.6);
    EXPECT_TRUE(heard.empty());
    QTest::mouseRelease(window, Qt::RightButton, {}, onPad);
    QTest::mouseRelease(window, Qt::LeftButton, {}, onPad);
}

}  // namespace
}  // namespace md::test
