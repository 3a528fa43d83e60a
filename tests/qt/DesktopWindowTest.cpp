// The desktop window against the running core: what its widgets show after real loads in the
// engine, what typing, clicking and holding the mouse do, all through the real widgets. The
// core's timers run on the virtual clock; the engine and the test's pages run for real.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QWebEngineView>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/MainAppDelegate.h"
#include "app/MainViewController.h"
#include "base/SettingsKeys.h"
#include "browser/BookmarksViewController.h"
#include "browser/CertificateDialog.h"
#include "browser/LinkScanner.h"
#include "browser/LoginDialog.h"
#include "browser/ServerTrust.h"
#include "browser/WebViewController.h"
#include "conversion/ConversionOutcome.h"
#include "conversion/FfmpegMediaConverter.h"
#include "downloads/FileDownload.h"
#include "platform/CookieStore.h"
#include "platform/HostTrust.h"
#include "platform/posix/CurlUrlLoader.h"
#include "platform/posix/JsonSettingsStore.h"
#include "shell/qt/browser/BrowserScreens.h"
#include "shell/qt/browser/PageErrorView.h"
#include "shell/qt/files/TransferNotices.h"
#include "shell/qt/system/DesktopNotifications.h"
#include "shell/qt/system/IdleInhibitor.h"
#include "shell/qt/system/LauncherBadge.h"
#include "shell/qt/upload/QtPhotoChooser.h"
#include "shell/qt/upload/UploadArea.h"
#include "shell/qt/upload/UploadSheet.h"
#include "shell/qt/web/QtWebProfile.h"
#include "shell/qt/web/QtWebView.h"
#include "shell/qt/window/AppMenu.h"
#include "shell/qt/window/ChoiceDialog.h"
#include "shell/qt/window/ControlsView.h"
#include "shell/qt/window/DesktopPorts.h"
#include "shell/qt/window/KeyboardShortcuts.h"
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
#include "tests/support/FakeQueuePlayer.h"
#include "tests/support/FakeReachability.h"
#include "tests/support/FakeRemoteControlEvents.h"
#include "tests/support/FakeScreens.h"
#include "tests/support/FakeVideoPlayer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempPaths.h"
#include "tests/support/VirtualRunLoop.h"
#include "upload/UploadBridge.h"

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

// A link, an image and a video, one band of the page each, below a band of plain page.
const char* const kPressPage =
    "<html><head><title>Press</title><style>body{margin:0}"
    "a,img,video{display:block;width:500px;height:100px;background:#ccc}"
    "#top{height:100px}</style></head><body><div id=top></div>"
    "<a href=\"/media/held.mp3\">held</a><img src=\"/media/picture.png\">"
    "<video src=\"/media/clip.mp4\"></video></body></html>";

class DesktopWindowTest : public SharedProfileSuite {
  protected:
    void SetUp() override {
        server_.page("/songs.html", kLinksPage);
        server_.page("/press.html", kPressPage);
        server_.get("/media/one.mp3", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(70'000, 'x') + "end", "audio/mpeg");
        });
        heldPage_ = server_.heldPage("/held.html", "<title>Held</title>");
        ASSERT_TRUE(server_.start());
        if (firstPageHeld_) settings_.setString("saved url 1", server_.url("/held.html"));
        // As the application wires it: a right-click on a page is a tap-and-hold there.
        webViews_.setViewReady([this](int, QtWebView& view) {
            view.setContextMenuHandler([this](ViewPoint point, ViewHandle page) {
                if (screen_) screen_->tapAndHold().post({point.x, point.y, page});
            });
        });
        delegate_ = std::make_unique<MainAppDelegate>(paths_, settings_, ui_);
        ASSERT_TRUE(delegate_->didFinishLaunching(services_));
        screen_ = delegate_->viewController();
        controls_ = std::make_unique<ControlsView>(*screen_);
        window_.setControls(controls_.get(), &controls_->linksList());
        modal_ = std::make_unique<ModalLayer>(*screen_, window_.contentArea());
        browserScreens_ = std::make_unique<BrowserScreens>(*screen_, modal_->body());
        pageError_ = std::make_unique<PageErrorView>(*screen_, window_.pageArea());
        tapAndHold_ = std::make_unique<TapAndHoldEvents>(loop_, screen_->tapAndHold());
        screen_->setChangeObserver([this] {
            if (screen_->tab() <= MainViewController::kTabCount)
                window_.showPage(webViews_.pageOf(screen_->tab()));
            window_.showFiles(screen_->isShowingFiles());
            controls_->refresh();
            modal_->refresh();
            browserScreens_->refresh();
            pageError_->refresh();
            if (alsoRefresh_) alsoRefresh_();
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
        webViews_.setViewReady({});
        tapAndHold_.reset();
        pageError_.reset();
        browserScreens_.reset();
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

    // The tab buttons or their close buttons (stacked by the strip's order, not by tag).
    std::vector<QToolButton*> stripButtons(bool closers) {
        QWidget* strip = nullptr;
        for (QToolButton* button : controls_->findChildren<QToolButton*>())
            if (button->toolTip() == QStringLiteral("Close tab")) strip = button->parentWidget();
        std::vector<QToolButton*> found;
        for (QToolButton* button : controls_->findChildren<QToolButton*>()) {
            if (button->parentWidget() != strip) continue;
            if ((button->toolTip() == QStringLiteral("Close tab")) == closers)
                found.push_back(button);
        }
        return found;
    }
    // The button drawn where the core places the tab's button (or its close button).
    QToolButton* stripButton(int tag, bool closer) {
        const TabStrip::Button& state = screen_->tabStrip().button(tag);
        const ViewRect& frame = closer ? state.closeFrame : state.frame;
        for (QToolButton* button : stripButtons(closer))
            if (button->isVisible() && button->geometry().x() == static_cast<int>(frame.x))
                return button;
        return nullptr;
    }
    bool tabButtonChecked(int tag) {
        QToolButton* button = stripButton(tag, false);
        return button && button->isChecked();
    }
    QToolButton* closeButtonOf(int tag) { return stripButton(tag, true); }
    // The Alt+digit key of a tab among those in use.
    static int Alt1Key(int tag, const std::vector<int>& used) {
        for (std::size_t i = 0; i < used.size(); ++i)
            if (used[i] == tag) return Qt::Key_1 + static_cast<int>(i);
        return Qt::Key_unknown;
    }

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
    // What a suite adds to the window, redrawn with it.
    std::function<void()> alsoRefresh_;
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
    FakeQueuePlayerFactory queuePlayers_{loop_, loop_};
    FakeVideoPlayerFactory videoPlayers_{loop_, loop_};
    FakeScreens screens_;
    FakeApplication application_;
    FakeReachability reachability_;
    FakeCredentialStore keyring_;
    FakeCredentialStore passcodeFile_;
    AppServices services_{loop_,         loop_,       loader_,      trust_,        backgroundTask_,
                          audio_,        remote_,     browserData_, webViews_,     mediaTools_,
                          mountTable_,   mediaStore_, fileOpener_,  converter_,    queuePlayers_,
                          videoPlayers_, screens_,    application_, reachability_, keyring_,
                          passcodeFile_};
    std::unique_ptr<MainAppDelegate> delegate_;
    MainViewController* screen_ = nullptr;
    std::unique_ptr<ControlsView> controls_;
    std::unique_ptr<ModalLayer> modal_;
    std::unique_ptr<BrowserScreens> browserScreens_;
    std::unique_ptr<PageErrorView> pageError_;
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

    // The title comes as the engine reports it, which may be just after the load's end.
    EXPECT_TRUE(settle([&] { return tab().webButtonTitle().starts_with("Songs & <img"); }))
        << tab().webButtonTitle();
    EXPECT_EQ(tab().urlString(), address);
    EXPECT_EQ(field(QStringLiteral("Address"))->text().toStdString(), address);
    EXPECT_FALSE(tab().headerBar().refreshSelected);
    EXPECT_EQ(screen_->loadCount(screen_->tab()), loads + 1);
    heldPage_->release();
}

TEST_F(DesktopWindowTest, AnAddressWhereNothingListensShowsAnErrorPageThatTriesAgain) {
    ASSERT_NO_FATAL_FAILURE(openByTyping(server_.url("/songs.html")));
    // A port nobody listens on: a server's, stopped.
    auto later = std::make_unique<PageServer>();
    ASSERT_TRUE(later->start());
    const std::string address = later->url("/back.html");
    const int port = std::stoi(address.substr(address.rfind(':') + 1));
    later.reset();

    int loads = 0;
    ASSERT_NO_FATAL_FAILURE(typeAddress(address, loads));
    ASSERT_TRUE(settle([&] { return pageError_->isVisible(); }));
    const QString shown = [&] {
        QStringList texts;
        for (auto* label : pageError_->findChildren<QLabel*>()) texts << label->text();
        return texts.join('\n');
    }();
    EXPECT_TRUE(shown.contains(QStringLiteral("Can’t Open Page"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QString::fromStdString(address))) << shown.toStdString();
    // The address field keeps the address asked for, not the page shown before it.
    EXPECT_EQ(field(QStringLiteral("Address"))->text().toStdString(), address);

    // The server is back: Try Again shows its page.
    later = std::make_unique<PageServer>();
    later->page("/back.html", "<title>Back</title>");
    ASSERT_TRUE(later->start(port));
    auto* again = pageError_->findChild<QPushButton*>();
    ASSERT_NE(again, nullptr);
    QTest::mouseClick(again, Qt::LeftButton);
    ASSERT_TRUE(settle([&] { return tab().webButtonTitle() == "Back"; }));
    EXPECT_FALSE(pageError_->isVisible());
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
    // "+" stays, saying why it opens nothing.
    QToolButton* add = child<QToolButton>(QStringLiteral("All 5 tabs are open"));
    ASSERT_NE(add, nullptr);
    EXPECT_TRUE(add->isVisible());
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
        for (ChoiceDialog* dialog : window_.findChildren<ChoiceDialog*>())
            if (dialog->isVisible()) dialog->reject();
        loop_.runPending();
    }

    // The badge counts downloads that completed, not Save clicks: only one.mp3 is served, the
    // other two fail (404) and keep their rows instead.
    EXPECT_TRUE(settle([&] {
        loop_.advance(0.1);
        return screen_->filesBadge().count() == 1;
    }));
    loop_.advance(1.0);
    EXPECT_EQ(screen_->filesBadge().count(), 1);
    // The download went out as the tabs present themselves.
    ASSERT_FALSE(server_.seen("/media/one.mp3").empty());
    EXPECT_EQ(server_.seen("/media/one.mp3").back().header("User-Agent"),
              SharedProfile::kUserAgent);
    auto* files = child<QToolButton>(QStringLiteral("Files (1 new)"));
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

// The window's key table, key by key on the real window: what each key did to the core and the
// widgets. Tabs count in the strip's order; a background tab closes without leaving the tab
// shown; the sixth new tab says why it does not open.
TEST_F(DesktopWindowTest, TheKeysOfTheKeyTableDoWhatTheySay) {
    AppMenu menu(*screen_, window_);
    controls_->addMenuButton(menu.button());
    QObject::connect(controls_.get(), &ControlsView::notice, &window_, &MainWindow::showNotice);
    ASSERT_NO_FATAL_FAILURE(openByTyping(server_.url("/songs.html")));
    const int songsTab = screen_->tab();
    auto key = [&](int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier, QWidget* to = nullptr) {
        QTest::keyClick(to ? to : &window_, static_cast<Qt::Key>(k), modifiers);
        loop_.runPending();
    };
    auto inUse = [&] {
        std::vector<int> used;
        for (int tag : screen_->tabStrip().order())
            if (!screen_->tabStrip().button(tag).hidden) used.push_back(tag);
        return used;
    };
    for (int i = 0; i < 4; ++i) key(Qt::Key_T, Qt::ControlModifier);
    std::vector<int> used = inUse();
    ASSERT_EQ(used.size(), 5u);
    EXPECT_TRUE(window_.statusBar()->currentMessage().isEmpty());
    key(Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(inUse(), used);
    EXPECT_EQ(window_.statusBar()->currentMessage(),
              QStringLiteral("All 5 tabs are open: close one to open another."));
    EXPECT_TRUE(window_.statusBar()->isVisible());

    struct Case {
        const char* keys;
        int key;
        Qt::KeyboardModifiers modifiers;
        // The position in the order of tabs in use (1 …) shown afterwards.
        int position;
    };
    const Case cases[] = {
        {"Alt+1", Qt::Key_1, Qt::AltModifier, 1},
        {"Alt+3", Qt::Key_3, Qt::AltModifier, 3},
        {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier, 4},
        {"Ctrl+Page Down", Qt::Key_PageDown, Qt::ControlModifier, 5},
        {"Ctrl+Tab past the last", Qt::Key_Tab, Qt::ControlModifier, 1},
        {"Ctrl+Shift+Tab before the first", Qt::Key_Backtab,
         Qt::ControlModifier | Qt::ShiftModifier, 5},
        {"Ctrl+Page Up", Qt::Key_PageUp, Qt::ControlModifier, 4},
        {"Alt+5", Qt::Key_5, Qt::AltModifier, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        key(c.key, c.modifiers);
        EXPECT_EQ(screen_->tab(), used.at(static_cast<std::size_t>(c.position - 1)));
        EXPECT_TRUE(tabButtonChecked(screen_->tab()));
    }

    // A background tab's close button keeps the tab shown; Ctrl+W closes the shown one.
    const int shown = screen_->tab();
    const int background = used.at(1);
    ASSERT_NE(closeButtonOf(background), nullptr);
    closeButtonOf(background)->click();
    EXPECT_EQ(screen_->tab(), shown);
    EXPECT_EQ(inUse().size(), 4u);
    key(Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(inUse().size(), 3u);
    EXPECT_NE(screen_->tab(), shown);

    // Ctrl+J shows the files and goes back to the page.
    const int page = screen_->tab();
    key(Qt::Key_J, Qt::ControlModifier);
    EXPECT_TRUE(screen_->isShowingFiles());
    EXPECT_TRUE(window_.showsFiles());
    key(Qt::Key_J, Qt::ControlModifier);
    EXPECT_FALSE(screen_->isShowingFiles());
    EXPECT_EQ(screen_->tab(), page);

    // The links list: Ctrl+Shift+L opens it with the keyboard in it, typing filters it, Return
    // asks the download question of the selected link, Delete removes a link.
    key(Alt1Key(songsTab, inUse()), Qt::AltModifier);
    ASSERT_EQ(screen_->tab(), songsTab);
    auto* list = controls_->linksList().findChild<QListWidget*>();
    key(Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(list->isVisible());
    EXPECT_TRUE(list->hasFocus());
    QTest::keyClicks(list, QStringLiteral("thr"));
    std::vector<std::string> visible;
    for (int row = 0; row < list->count(); ++row)
        if (!list->item(row)->isHidden())
            visible.push_back(
                list->item(row)->text().section(QLatin1Char('\n'), 0, 0).toStdString());
    EXPECT_EQ(visible, std::vector<std::string>{"three.m4a"});
    auto* filter = field(QStringLiteral("Filter links"));
    ASSERT_NE(filter, nullptr);
    key(Qt::Key_Down, Qt::NoModifier, filter);
    EXPECT_TRUE(list->hasFocus());
    key(Qt::Key_Return, Qt::NoModifier, list);
    ChoiceDialog* question = nullptr;
    ASSERT_TRUE(settle([&] {
        for (ChoiceDialog* dialog : window_.findChildren<ChoiceDialog*>())
            if (dialog->isVisible() && dialog->windowTitle().contains(QStringLiteral("three.m4a")))
                question = dialog;
        return question != nullptr;
    }));
    EXPECT_EQ(question->windowTitle(), QStringLiteral("Download \u201Cthree.m4a\u201D?"));
    for (ChoiceDialog* dialog : window_.findChildren<ChoiceDialog*>())
        if (dialog->isVisible()) dialog->reject();
    filter->clear();
    ASSERT_EQ(list->count(), 3);
    list->setFocus();
    list->setCurrentRow(0);
    key(Qt::Key_Delete, Qt::NoModifier, list);
    EXPECT_EQ(list->count(), 2);

    // Ctrl+? opens the Keyboard Shortcuts window, which lists the whole table.
    key(Qt::Key_Question, Qt::ControlModifier);
    auto* keys = window_.findChild<KeyboardShortcuts*>();
    ASSERT_NE(keys, nullptr);
    EXPECT_TRUE(keys->isVisible());
    auto* tree = keys->findChild<QTreeWidget*>();
    for (const KeyRow& row : keyTable()) {
        SCOPED_TRACE(row.keys);
        EXPECT_FALSE(tree->findItems(QString::fromUtf8(row.keys), Qt::MatchExactly, 0).isEmpty());
    }
    keys->close();

    // Ctrl+Q closes the window, nothing running.
    key(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(window_.isVisible());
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

// A right-click and a long press on a link, an image and a video each bring the download
// question for what is under the pointer within a second, and the main loop runs on meanwhile:
// a timer keeps firing, and no nested loop waits for the page (inside the engine's own callback
// the page could not answer it).
TEST_F(DesktopWindowTest, ARightClickOrALongPressAsksAtOnceWhileTheLoopRuns) {
    int loads = 0;
    ASSERT_NO_FATAL_FAILURE(typeAddress(server_.url("/press.html"), loads));
    auto* engine = qobject_cast<QWebEngineView*>(webViews_.pageOf(screen_->tab()));
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(settle([&] {
        return screen_->loadCount(screen_->tab()) > loads && tab().webView() &&
               !tab().webView()->isLoading() && engine->title() == QStringLiteral("Press") &&
               tab().webButtonTitle() == "Press";
    }));
    QWidget* target = page();
    ASSERT_NE(target, nullptr);
    QWindow* window = window_.windowHandle();

    // The loop level inside settle(): one above the test's.
    const int settleLevel = QThread::currentThread()->loopLevel() + 1;
    QElapsedTimer sinceTick;
    qint64 longestGapMs = 0;
    int deepestLevel = 0;
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (sinceTick.isValid()) longestGapMs = std::max(longestGapMs, sinceTick.restart());
        sinceTick.start();
        deepestLevel = std::max(deepestLevel, QThread::currentThread()->loopLevel());
        ++ticks;
    });
    ticker.start(10);

    auto question = [&]() -> ChoiceDialog* {
        for (ChoiceDialog* dialog : window_.findChildren<ChoiceDialog*>()) {
            if (!dialog->isVisible()) continue;
            for (QPushButton* button : dialog->buttons())
                if (button->text() == QStringLiteral("Save")) return dialog;
        }
        return nullptr;
    };
    auto shownText = [](QWidget* dialog) {
        QString text = dialog->windowTitle();
        for (QLabel* label : dialog->findChildren<QLabel*>()) text += u'\n' + label->text();
        return text.toStdString();
    };

    struct Case {
        const char* name;
        int y;  // page pixels from the top
        const char* asked;
    };
    const Case cases[] = {
        {"link", 150, "/media/held.mp3"},
        {"image", 250, "/media/picture.png"},
        {"video", 350, "/media/clip.mp4"},
    };
    for (const bool longPress : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (longPress ? ", long press" : ", right-click"));
            const QPoint at = target->mapTo(&window_, QPoint(200, c.y));
            longestGapMs = 0;
            deepestLevel = 0;
            ticks = 0;
            sinceTick.invalidate();
            QElapsedTimer elapsed;
            elapsed.start();
            if (longPress) {
                QTest::mousePress(window, Qt::LeftButton, {}, at);
                loop_.advance(TapAndHoldDetector::kHoldSeconds);
            } else {
                QTest::mouseClick(window, Qt::RightButton, {}, at);
            }
            ASSERT_TRUE(settle([&] { return question() != nullptr; }, 10'000));
            EXPECT_LT(elapsed.elapsed(), 1000);
            if (longPress) QTest::mouseRelease(window, Qt::LeftButton, {}, at);
            EXPECT_NE(shownText(question()).find(server_.url(c.asked)), std::string::npos)
                << shownText(question());
            EXPECT_GT(ticks, 0);
            EXPECT_LT(longestGapMs, 500);
            EXPECT_LE(deepestLevel, settleLevel);
            for (ChoiceDialog* dialog : window_.findChildren<ChoiceDialog*>()) dialog->reject();
            ASSERT_TRUE(settle([&] { return question() == nullptr; }));
            // The held link was offered, not followed.
            EXPECT_EQ(engine->url(), QUrl(QString::fromStdString(server_.url("/press.html"))));
        }
    }
}

// Ended downloads and conversions are said on the desktop while the window is not active, each
// once; while the user looks at the window, and for a stopped conversion, nothing is said.
TEST_F(DesktopWindowTest, EndedTransfersAreNoticedOnTheDesktopWhileTheWindowIsInactive) {
    FakeDesktopBus bus;
    ASSERT_TRUE(bus.ok());
    DesktopNotifications notifications(bus.client(), [](const QString&) {});
    bool active = false;
    TransferNotices notices(*screen_, notifications, [&] { return active; });
    ASSERT_TRUE(bus.settle());

    auto finished = [&](const std::vector<std::shared_ptr<FileDownload>>& jobs) {
        return settle(
            [&] {
                loop_.advance(0.1);
                return std::all_of(jobs.begin(), jobs.end(),
                                   [](const auto& job) { return job && job->hasEnded(); });
            },
            30'000);
    };
    const auto good =
        screen_->downloadURL(server_.url("/media/one.mp3"), std::nullopt, std::nullopt, {});
    const auto missing =
        screen_->downloadURL(server_.url("/media/missing.mp3"), std::nullopt, std::nullopt, {});
    ASSERT_TRUE(finished({good, missing}));
    loop_.advance(2);
    ASSERT_TRUE(bus.settle());
    ASSERT_EQ(bus.notifications.notices.size(), 2u);
    std::vector<std::string> said;
    for (const auto& notice : bus.notifications.notices)
        said.push_back((notice.summary + u'|' + notice.body).toStdString());
    std::sort(said.begin(), said.end());
    EXPECT_EQ(said[0], "Download complete|one.mp3");
    EXPECT_TRUE(said[1].starts_with("Download failed")) << said[1];
    EXPECT_EQ(bus.notifications.notices[0].actions.size(), 2);

    active = true;
    const auto seen =
        screen_->downloadURL(server_.url("/media/one.mp3"), std::nullopt, std::nullopt, {});
    ASSERT_TRUE(finished({seen}));
    loop_.advance(2);
    ASSERT_TRUE(bus.settle());
    EXPECT_EQ(bus.notifications.notices.size(), 2u);

    active = false;
    ConversionOutcome converted;
    converted.inputPath = paths_.documents() + "/clip.mp4";
    converted.outputPath = paths_.documents() + "/clip.aif";
    converted.good = true;
    screen_->conversionEnded(converted);
    ConversionOutcome stopped = converted;
    stopped.good = false;
    stopped.stopped = true;
    screen_->conversionEnded(stopped);
    ConversionOutcome failed = converted;
    failed.good = false;
    screen_->conversionEnded(failed);
    ASSERT_TRUE(bus.settle());
    ASSERT_EQ(bus.notifications.notices.size(), 4u);
    EXPECT_EQ(bus.notifications.notices[2].summary, QStringLiteral("Conversion finished"));
    EXPECT_EQ(bus.notifications.notices[2].body, QStringLiteral("clip.aif"));
    EXPECT_EQ(bus.notifications.notices[3].summary, QStringLiteral("Conversion failed"));
    EXPECT_EQ(bus.notifications.notices[3].body, QStringLiteral("clip.mp4"));
}

// The dialog the core shows over the window now, once it is there.
ChoiceDialog* shownDialog(QWidget& window, const std::string& title) {
    ChoiceDialog* found = nullptr;
    waitUntil([&] {
        for (ChoiceDialog* dialog : window.findChildren<ChoiceDialog*>()) {
            for (QLabel* label : dialog->findChildren<QLabel*>())
                if (dialog->isVisible() && label->text().toStdString() == title) found = dialog;
        }
        return found != nullptr;
    });
    return found;
}

QString labelTexts(const ChoiceDialog& dialog) {
    QString texts;
    for (QLabel* label : dialog.findChildren<QLabel*>()) texts += label->text() + u'\n';
    return texts;
}

QPushButton* button(const ChoiceDialog& dialog, const QString& text) {
    for (QPushButton* b : dialog.buttons())
        if (b->text() == text) return b;
    return nullptr;
}

// Whether any file under `dir` holds `secret`.
bool anyFileHolds(const std::string& dir, const std::string& secret) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        if (TempDir::read(entry.path().string()).find(secret) != std::string::npos) return true;
    }
    return false;
}

TEST_F(DesktopWindowTest, ALoginTypedIntoTheDialogReachesTheServerAndIsKeptNowhere) {
    const std::string password = "pw-" + std::to_string(::getpid()) + "-secret";
    const std::string credential =
        "Basic " + QByteArray::fromStdString("ann:" + password).toBase64().toStdString();
    PageServer members;
    members.get("/members", [&](const httplib::Request& request, httplib::Response& response) {
        if (request.get_header_value("Authorization") == credential) {
            response.set_content("<title>Members</title>", "text/html");
            return;
        }
        response.status = 401;
        response.set_header("WWW-Authenticate", "Basic realm=\"Club\"");
        response.set_content("denied", "text/plain");
    });
    ASSERT_TRUE(members.start());
    // The dialog is answered as a user would, once it shows; the page loads again with the
    // credential.
    QString texts;
    bool hidden = false;
    bool focused = false;
    int polls = 0;
    QTimer answer;
    answer.setInterval(50);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        ChoiceDialog* dialog = nullptr;
        for (ChoiceDialog* shown : window_.findChildren<ChoiceDialog*>())
            if (shown->isVisible() && labelTexts(*shown).startsWith(QStringLiteral("127.0.0.1")))
                dialog = shown;
        if (!dialog || dialog->fields().size() != 2) return;
        QLineEdit* user = dialog->fields()[0];
        QLineEdit* secret = dialog->fields()[1];
        focused = user->hasFocus();
        if (!focused && ++polls < 20) return;
        answer.stop();
        texts = labelTexts(*dialog) + user->placeholderText() + u'\n' + secret->placeholderText();
        hidden = secret->echoMode() == QLineEdit::Password;
        QTest::keyClicks(user, QStringLiteral("ann"));
        QTest::keyClicks(secret, QString::fromStdString(password));
        if (QPushButton* ok = button(*dialog, QStringLiteral("OK"))) ok->click();
    });
    answer.start();
    int loads = 0;
    ASSERT_NO_FATAL_FAILURE(typeAddress(members.url("/members"), loads));

    auto* engine = qobject_cast<QWebEngineView*>(webViews_.pageOf(screen_->tab()));
    ASSERT_TRUE(settle([&] { return engine->title() == QStringLiteral("Members"); }));
    EXPECT_EQ(members.seen("/members").back().header("Authorization"), credential);
    for (const char* shown : {"Club", LoginDialog::kUnencrypted, "Username", "Password"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(shown))) << shown << texts.toStdString();
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(focused);
    // The password went to the server and nowhere else: no file, no view state.
    settings_.synchronize();
    EXPECT_FALSE(anyFileHolds(home_.path(), password));
    EXPECT_EQ(screen_->viewStateJson().find(password), std::string::npos);
}

TEST_F(DesktopWindowTest, ContinuingPastAnUntrustedCertificateTrustsItsHostForGood) {
    auto secure = PageServer::withSelfSignedCertificate();
    secure->page("/secure", "<title>Secure</title>");
    ASSERT_TRUE(secure->start());
    // By name, so that the suite's other pages on 127.0.0.1 keep their certificate checks.
    std::string address = secure->url("/secure");
    address.replace(address.find("127.0.0.1"), 9, "localhost");
    int loads = 0;
    ASSERT_NO_FATAL_FAILURE(typeAddress(address, loads));

    ChoiceDialog* dialog = shownDialog(window_, CertificateDialog::kTitle);
    ASSERT_NE(dialog, nullptr);
    const QString texts = labelTexts(*dialog);
    for (const char* shown :
         {"SHA-256 fingerprint: ", "Valid until: ", "trusts every certificate of localhost"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(shown))) << shown << texts.toStdString();
    ASSERT_NE(button(*dialog, QStringLiteral("Continue")), nullptr);
    button(*dialog, QStringLiteral("Continue"))->click();

    auto* engine = qobject_cast<QWebEngineView*>(webViews_.pageOf(screen_->tab()));
    ASSERT_TRUE(settle([&] { return engine->title() == QStringLiteral("Secure"); }));
    EXPECT_EQ(secure->seen("/secure").size(), 1u);
    settings_.synchronize();
    EXPECT_EQ(settings_.getStringList(keys::kHosts), std::vector<std::string>{"localhost"});

    // A new start trusts the host from the stored list: the loader fetches from it, as a
    // download does.
    HostTrust restarted;
    ServerTrust::allowAllHosts(settings_, restarted);
    CurlUrlLoader loader(loop_, cookies_, restarted);
    std::optional<int> status;
    UrlRequest request;
    request.url = address;
    auto connection = loader.start(request, {[&](const UrlResponse& r) { status = r.statusCode; },
                                             {},
                                             {},
                                             [&](const UrlError&) { status = -1; }});
    ASSERT_TRUE(settle([&] { return status.has_value(); }));
    EXPECT_EQ(*status, 200);
}

TEST_F(DesktopWindowTest, TheBookmarksButtonKeepsThePageAndOpensItAgain) {
    ASSERT_NO_FATAL_FAILURE(openByTyping(server_.url("/songs.html")));
    auto* open = child<QToolButton>(QStringLiteral("Bookmarks"));
    ASSERT_NE(open, nullptr);
    open->click();
    EXPECT_TRUE(screen_->modal().contains(ModalStack::kBookmarks));
    auto* list = modal_->findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->isVisible());
    auto screenButton = [&](const char* text) -> QToolButton* {
        for (QToolButton* b : list->parentWidget()->findChildren<QToolButton*>())
            if (b->text() == QLatin1String(text)) return b;
        return nullptr;
    };
    auto clickRow = [&](int row) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(row)).center());
    };
    EXPECT_TRUE(list->item(0)->text().startsWith(BookmarksViewController::kAddRowTitle));
    clickRow(0);
    ASSERT_TRUE(settle([&] { return list->count() == 2; }));
    EXPECT_EQ(list->item(1)->text().toStdString(),
              tab().webButtonTitle() + "\n" + server_.url("/songs.html"));

    // While editing a row is picked, not opened.
    ASSERT_NE(screenButton("Edit"), nullptr);
    screenButton("Edit")->click();
    ASSERT_NE(screenButton("Done"), nullptr);
    // One "Done", the one that ends editing; the layer's button reads "Close".
    int dones = 0;
    for (QToolButton* b : window_.findChildren<QToolButton*>())
        if (b->isVisible() && b->text() == QLatin1String("Done")) ++dones;
    EXPECT_EQ(dones, 1);
    ASSERT_NE(child<QToolButton>(QStringLiteral("Close")), nullptr);
    EXPECT_TRUE(child<QToolButton>(QStringLiteral("Close"))->isVisible());
    clickRow(1);
    EXPECT_TRUE(screen_->modal().contains(ModalStack::kBookmarks));
    screenButton("Done")->click();

    const int loads = screen_->loadCount(screen_->tab());
    clickRow(1);
    EXPECT_TRUE(screen_->modal().empty());
    EXPECT_FALSE(list->isVisible());
    EXPECT_FALSE(screen_->bookmarks().isEditing());
    ASSERT_TRUE(settle([&] { return screen_->loadCount(screen_->tab()) > loads; }));
    EXPECT_EQ(field(QStringLiteral("Address"))->text().toStdString(), server_.url("/songs.html"));
}

// A form with a text field and a file field, and a frame with a form of its own.
const char* const kUploadPage =
    "<html><head><title>Upload</title><style>body{margin:0}input{display:block;width:300px;"
    "height:40px}</style></head><body>"
    "<form id=up name=up method=post action=\"/upload\" enctype=\"multipart/form-data\">"
    "<input type=text name=t value=\"v\"><input type=file id=f name=f>"
    "<input type=submit id=send value=Send></form>"
    "<iframe name=side src=\"/side.html\"></iframe></body></html>";
const char* const kSidePage =
    "<html><body><form id=other name=other method=post action=\"/upload\" "
    "enctype=\"multipart/form-data\"><input type=file id=g name=g></form></body></html>";

void writeFile(const std::string& path, const std::string& bytes) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
}

std::string readFile(const std::string& path) {
    std::string bytes;
    if (std::FILE* in = std::fopen(path.c_str(), "rb")) {
        char buffer[8192];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.append(buffer, n);
        std::fclose(in);
    }
    return bytes;
}

// A field of a multipart body as Python's own parser reads it.
struct ParsedPart {
    std::string name;
    std::string filename;
    std::string content;
};

std::vector<ParsedPart> parsedParts(const std::string& contentType, const std::string& body,
                                    const TempDir& dir) {
    const std::string script =
        "import sys,email,email.policy\n"
        "raw=open(sys.argv[2],'rb').read()\n"
        "m=email.message_from_bytes(b'Content-Type: '+sys.argv[1].encode()+b'\\r\\n\\r\\n'+raw,"
        "policy=email.policy.HTTP)\n"
        "for i,p in enumerate(m.iter_parts()):\n"
        "  open(sys.argv[2]+'.%d'%i,'wb').write(p.get_payload(decode=True))\n"
        "  print(p.get_param('name',header='content-disposition'),p.get_filename() or '',"
        "sep='\\t')\n";
    writeFile(dir / "parts.py", script);
    writeFile(dir / "body.bin", body);
    const std::string command =
        "python3 '" + dir / "parts.py" + "' '" + contentType + "' '" + dir / "body.bin" + "'";
    std::string printed;
    if (std::FILE* in = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) printed.append(buffer, n);
        ::pclose(in);
    }
    std::vector<ParsedPart> parts;
    std::size_t line = 0;
    for (std::size_t end; (end = printed.find('\n', line)) != std::string::npos; line = end + 1) {
        const std::string text = printed.substr(line, end - line);
        const std::size_t tab = text.find('\t');
        parts.push_back({text.substr(0, tab), tab == std::string::npos ? "" : text.substr(tab + 1),
                         readFile(dir / "body.bin" + "." + std::to_string(parts.size()))});
    }
    return parts;
}

// The window as the application wires it with the upload pickers drawn: the file fields of
// pages open the sheet, and a submission carrying a chosen file is sent by the core.
class DesktopUploadTest : public DesktopWindowTest {
  protected:
    DesktopUploadTest() {
        services_.drawsUploadPickers = true;
        services_.photoChooser = &photoChooser_;
    }

    void SetUp() override {
        server_.page("/upload.html", kUploadPage);
        server_.page("/side.html", kSidePage);
        server_.post("/upload", [this](const httplib::Request& request, const std::string&,
                                       httplib::Response& response) {
            (void)request;
            response.set_content(answer_, answerType_);
        });
        ASSERT_NO_FATAL_FAILURE(DesktopWindowTest::SetUp());
        area_ = std::make_unique<UploadArea>(*screen_, window_);
        alsoRefresh_ = [this] { area_->refresh(); };
    }

    void TearDown() override {
        alsoRefresh_ = nullptr;
        area_.reset();
        DesktopWindowTest::TearDown();
    }

    UploadBridge& bridge() { return *screen_->uploadBridge(screen_->tab()); }
    UploadSheet& sheet() { return area_->sheet(); }
    QWebEngineView* engine() {
        return qobject_cast<QWebEngineView*>(webViews_.pageOf(screen_->tab()));
    }

    // An app-world script's answer, asked from the test (never from an engine callback).
    std::string inPage(const std::string& script) {
        return tab().webView() ? tab().webView()->evaluateInAppWorld(script) : std::string();
    }

    // Types the page's address and waits until its file fields answer to the pickers.
    void openUploadPage() {
        int loads = 0;
        ASSERT_NO_FATAL_FAILURE(typeAddress(server_.url("/upload.html"), loads));
        ASSERT_TRUE(settle([&] {
            return screen_->loadCount(screen_->tab()) > loads && tab().webView() &&
                   !tab().webView()->isLoading();
        }));
        ASSERT_TRUE(settle([&] {
            return inPage(
                       "typeof MD_fileFields == 'object' && "
                       "MD_fileFields.has(document.getElementById('f')) ? 'yes' : ''") == "yes";
        }));
    }

    // Clicks the page's file field with the mouse.
    void clickFileField() {
        const std::string box = inPage(
            "(function(){var r=document.getElementById('f').getBoundingClientRect();"
            "return Math.round(r.left+r.width/2)+','+Math.round(r.top+r.height/2);})()");
        const auto comma = box.find(',');
        ASSERT_NE(comma, std::string::npos) << box;
        const QPoint at(std::stoi(box.substr(0, comma)), std::stoi(box.substr(comma + 1)));
        QTest::mouseClick(window_.windowHandle(), Qt::LeftButton, {}, page()->mapTo(&window_, at));
        ASSERT_TRUE(settle([&] { return sheet().isVisible(); }));
    }

    int rowOf(const QString& title) {
        QListWidget& list = sheet().list();
        for (int r = 0; r < list.count(); ++r)
            if (list.item(r)->text().section(QLatin1Char('\n'), 0, 0) == title) return r;
        return -1;
    }

    void clickRow(int row) {
        QListWidget& list = sheet().list();
        ASSERT_GE(row, 0);
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                          list.visualItemRect(list.item(row)).center());
    }

    std::string fieldLabel() {
        return inPage(
            "(function(){var s=document.getElementById('f').nextElementSibling;"
            "return s && s.hasAttribute('data-melodrift-file') ? s.textContent : '';})()");
    }

    QtPhotoChooser photoChooser_{&window_};
    std::unique_ptr<UploadArea> area_;
    std::string answer_ = "<html><head><title>Received</title></head><body>got it</body></html>";
    std::string answerType_ = "text/html";
};

TEST_F(DesktopUploadTest, AFileChosenInTheSheetReachesTheServerWithThePagesFields) {
    std::string bytes;
    for (int i = 0; i < 256 * 64; ++i) bytes.push_back(static_cast<char>(i * 7));
    // A line that looks like a delimiter of the page's body, inside the file.
    bytes += "\r\n------WebKitFormBoundary\r\n";
    ASSERT_TRUE(std::filesystem::create_directories(paths_.documents() + "/sub"));
    ASSERT_NO_FATAL_FAILURE(writeFile(paths_.documents() + "/clip.bin", bytes));
    ASSERT_NO_FATAL_FAILURE(openUploadPage());
    ASSERT_NO_FATAL_FAILURE(clickFileField());
    EXPECT_EQ(bridge().pickerStack().top(), PickerStack::Screen::FilePicker);
    EXPECT_EQ(sheet().list().item(0)->text(), QStringLiteral("Take Photo"));
    EXPECT_EQ(sheet().list().item(1)->text(), QStringLiteral("Photo Album"));
    EXPECT_FALSE(sheet().doneButton().isVisible());
    EXPECT_FALSE(sheet().backButton().isVisible());

    // Into the folder and back out, then the file.
    ASSERT_NO_FATAL_FAILURE(clickRow(rowOf(QStringLiteral("sub"))));
    EXPECT_EQ(bridge().filePicker().currentDirectory(), paths_.documents() + "/sub");
    ASSERT_EQ(rowOf(QStringLiteral("clip.bin")), -1);
    ASSERT_NO_FATAL_FAILURE(clickRow(2));
    ASSERT_NO_FATAL_FAILURE(clickRow(rowOf(QStringLiteral("clip.bin"))));
    EXPECT_FALSE(bridge().pickerStack().presented());
    ASSERT_TRUE(settle([&] { return !sheet().isVisible() && fieldLabel() == "clip.bin"; }));

    engine()->page()->runJavaScript(QStringLiteral("document.getElementById('send').click()"));
    ASSERT_TRUE(settle([&] { return engine()->title() == QStringLiteral("Received"); }));
    const std::vector<PageServer::Seen> posts = server_.seen("/upload");
    ASSERT_EQ(posts.size(), 1u);
    const std::string contentType = posts[0].header("Content-Type");
    EXPECT_EQ(contentType.rfind("multipart/form-data; boundary=", 0), 0u) << contentType;
    // Each field once, with its exact bytes.
    const std::vector<ParsedPart> parts = parsedParts(contentType, posts[0].body, home_);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].name, "t");
    EXPECT_EQ(parts[0].content, "v");
    EXPECT_EQ(parts[1].name, "f");
    EXPECT_EQ(parts[1].filename, "clip.bin");
    EXPECT_TRUE(parts[1].content == bytes) << parts[1].content.size() << " bytes";
    EXPECT_FALSE(area_->progress().isVisible());
}

TEST_F(DesktopUploadTest, AJsonAnswerGoesToThePageScriptAndThePageReloads) {
    answer_ = "{\"saved\": \"it's\\n\"}";
    answerType_ = "application/json";
    ASSERT_NO_FATAL_FAILURE(writeFile(paths_.documents() + "/a.bin", "A"));
    ASSERT_NO_FATAL_FAILURE(openUploadPage());
    const std::size_t pageLoads = server_.seen("/upload.html").size();
    ASSERT_NO_FATAL_FAILURE(clickFileField());
    ASSERT_NO_FATAL_FAILURE(clickRow(rowOf(QStringLiteral("a.bin"))));
    ASSERT_TRUE(settle([&] { return fieldLabel() == "a.bin"; }));
    engine()->page()->runJavaScript(QStringLiteral("document.getElementById('send').click()"));
    ASSERT_TRUE(settle([&] {
        return !server_.seen("/upload").empty() &&
               server_.seen("/upload.html").size() > pageLoads && !tab().webView()->isLoading();
    }));
    // Not put in the page's place: the page itself came again.
    EXPECT_EQ(engine()->title(), QStringLiteral("Upload"));
    EXPECT_EQ(engine()->url(), QUrl(QString::fromStdString(server_.url("/upload.html"))));
}

TEST_F(DesktopUploadTest, CancellingTheSheetLeavesTheFieldEmptyAndThePageAsItWas) {
    ASSERT_NO_FATAL_FAILURE(openUploadPage());
    ASSERT_NO_FATAL_FAILURE(clickFileField());
    QTest::keyClick(&sheet(), Qt::Key_Escape);
    ASSERT_TRUE(settle([&] { return !sheet().isVisible(); }));
    EXPECT_FALSE(bridge().pickerStack().presented());
    EXPECT_EQ(fieldLabel(), "");
    // The engine's own chooser never opened: the page still answers.
    EXPECT_EQ(engine()->title(), QStringLiteral("Upload"));
}

TEST_F(DesktopUploadTest, APhotoFromTheAlbumIsCopiedUnchangedUnderTheTimeAndChosen) {
    const std::string photo =
        std::string("\xff\xd8\xff\xe0", 4) + std::string(3000, 'j') + "\xff\xd9";
    ASSERT_NO_FATAL_FAILURE(writeFile(home_ / "holiday.jpg", photo));
    ASSERT_NO_FATAL_FAILURE(openUploadPage());
    ASSERT_NO_FATAL_FAILURE(clickFileField());
    ASSERT_NO_FATAL_FAILURE(clickRow(rowOf(QStringLiteral("Photo Album"))));
    QPointer<QDialog> files = photoChooser_.dialog();
    ASSERT_TRUE(settle([&] { return files && files->isVisible(); }));
    auto* dialog = qobject_cast<QFileDialog*>(files.data());
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(QString::fromStdString(home_ / "holiday.jpg"));
    // Through the dialog's public face: the file dialog's own accept is protected.
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(settle([&] { return !bridge().pickerStack().presented(); }));
    const std::vector<std::string>* chosen = bridge().uploadForms()->forms.front()->files("f");
    ASSERT_NE(chosen, nullptr);
    ASSERT_EQ(chosen->size(), 1u);
    const std::filesystem::path copy = chosen->front();
    EXPECT_EQ(copy.parent_path().string(), paths_.documents());
    EXPECT_EQ(copy.extension().string(), ".jpg");
    EXPECT_EQ(copy.stem().string().size(), 12u);
    EXPECT_TRUE(readFile(copy) == photo);
    ASSERT_TRUE(settle([&] { return fieldLabel() == copy.filename().string(); }));
}

}  // namespace
}  // namespace md::test
