#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "browser/LinkScanner.h"
#include "browser/LinkScannerHost.h"
#include "browser/LinksTable.h"
#include "browser/SchemePolicy.h"
#include "browser/TapAndHold.h"
#include "platform/RunLoop.h"
#include "platform/WebView.h"

namespace md {

class CertificateDialog;
class CookieStore;
class FormBridge;
class HostTrust;
class LoginDialog;
class PageScript;
class Paths;
class SettingsStore;
class TabHost;
class UI;

// The header bar of a tab as the front end draws it.
struct HeaderBar {
    enum class Field { None, Url, Search };

    std::string urlText;
    std::string searchText;
    // The field being edited; None while the bar is at rest.
    Field editing = Field::None;
    bool backEnabled = false;
    bool forwardEnabled = false;
    // Selected while a page loads.
    bool refreshSelected = false;
    // While a field is edited, back, forward and refresh hide, cancel shows, the edited field
    // spans the bar up to cancel and the other field hides (a 0.2 s animation either way).
    bool backHidden = false;
    bool forwardHidden = false;
    bool refreshHidden = false;
    bool cancelHidden = true;
    bool urlFieldHidden = false;
    bool searchFieldHidden = false;
    bool urlFieldWide = false;
    bool searchFieldWide = false;
};

// One browser tab: its web view, header bar, navigation policy, load events, page callbacks,
// found links and the controls bar's auto-hide. Reaches the main screen only through TabHost.
// Main thread only. Everything given to the constructor must outlive the tab.
class WebViewController final : private WebViewDelegate, private LinkScannerHost {
  public:
    // Makes a web view for the tab and places it in the main screen's page area; the view is
    // taken off the screen when dropped.
    using MakeWebView = std::function<std::unique_ptr<WebView>()>;

    struct Services {
        SettingsStore& settings;
        RunLoop& loop;
        UI& ui;
        CookieStore& cookies;
        const Paths& paths;
        TapAndHoldCenter& tapAndHold;
        // Certificate hosts the user accepts in the tab's certificate dialog.
        HostTrust& hostTrust;
    };

    // The first web view is made at once; viewDidLoad sets the tab up.
    WebViewController(int tag, MakeWebView makeWebView, TabHost& host, Services services);
    ~WebViewController() override;
    WebViewController(const WebViewController&) = delete;
    WebViewController& operator=(const WebViewController&) = delete;

    // Called after every change of the header bar, the title or the tab's address.
    void setChangeObserver(std::function<void()> observer) { changed_ = std::move(observer); }
    // The upload pickers; none: file fields keep the engine's own chooser. Not owned.
    void setFormBridge(FormBridge* bridge) { formBridge_ = bridge; }

    // --- State ---
    int tag() const { return tag_; }
    WebView* webView() const { return webView_.get(); }
    const HeaderBar& headerBar() const { return header_; }
    // The header bar is shown with the tab's page (show:).
    bool isHeaderHidden() const { return headerHidden_; }
    // The text of the tab's title button in the tab strip.
    const std::string& webButtonTitle() const { return webButtonTitle_; }
    const std::string& urlString() const { return urlString_; }
    bool bEditing() const { return header_.editing != HeaderBar::Field::None; }
    bool bAsked() const { return bAsked_; }
    void setAsked(bool asked) { bAsked_ = asked; }
    double controlsHeight() const { return controlsHeight_; }

    // What the tab shows in place of a page that could not be loaded, as every browser does:
    // a failure is never only the address field going quiet.
    struct PageError {
        bool visible = false;
        std::string title;    // "Can’t Open Page"
        std::string message;  // what failed, naming the address
        std::string address;  // the address that failed
        std::string reason;   // the engine's own words
    };
    const PageError& pageError() const { return pageError_; }
    // Loads the failed address again.
    void tryAgain();

    // --- Tab life ---
    void viewDidLoad();
    void loadWebView();
    void unloadWebView();
    void loadSavedPage();
    void loadDefaultWebsite();
    void reset();
    // A tab is in use while it shows a page of its own: a web address or the start page.
    bool isValid() const;
    void show(bool visible);
    void resignResponders();
    void resetScroll();

    // --- Navigation ---
    void loadRequest(const std::string& address);
    void load(const UrlRequest& request);
    void goBack();
    void goForward();
    void goRefresh();
    void doCancelBtn();
    // The user typed into a field (the front end keeps the text here).
    void setFieldText(HeaderBar::Field field, std::string text);
    bool textFieldShouldReturn(HeaderBar::Field field);
    void beginEditing(HeaderBar::Field field);
    void endEditing(HeaderBar::Field field);

    // --- Page ---
    // A page-script callback; `mainFrame` false for one raised by a frame. True when consumed.
    bool handleCallback(const std::string& address, bool mainFrame = true);
    void updateURL();
    void injectJavascript();
    // The same without waiting; `then` runs once the page answered, after the script is there
    // (or could not be put there).
    void injectJavascriptLater(std::function<void()> then);
    void clearForms();
    std::optional<std::string> getReferer() const;
    // The cookies the cookie store holds for the main document, "name=value; …"; none when
    // there is no document or no cookie.
    std::optional<std::string> getCookie() override;
    // The cookie text that goes with a download of `address` found on or linked from this tab:
    // the page's cookies only for an address on the referer's site, otherwise the store's own
    // cookies for the address.
    std::optional<std::string> cookieForDownload(const std::string& address,
                                                 const std::optional<std::string>& referer);
    // The page's address as its script reads it; as the view loaded it when the page gives no
    // answer.
    std::optional<std::string> getDocumentURL() const;
    static std::optional<std::string> getDomain(std::string_view address);
    // Whether the tab may load the address itself; other schemes go through the scheme policy.
    bool isHTTP(const std::string& address, SchemePolicy::Activation activation);

    // --- Login and server trust ---
    // The login dialog for a server's question; handleChallenge and cancelChallenge answer the
    // challenge it shows.
    void showAuthenticationChallenge(const AuthChallenge& challenge, AuthAnswer answer);
    void handleChallenge(const std::string& username, const std::string& password);
    void cancelChallenge();
    const LoginDialog& loginDialog() const { return *login_; }
    const CertificateDialog& certificateDialog() const { return *certificate_; }

    // --- Controls bar ---
    void startWebControlsTimer();
    void cancelHideWebControlsTimer();
    void showWebControls(bool visible);

    // --- Found links ---
    LinkScanner& scanner() { return *scanner_; }
    const LinkScanner& scanner() const { return *scanner_; }
    LinksTable& linksTable() { return *linksTable_; }
    void setLinksTableObserver(std::function<void()> observer) {
        linksChanged_ = std::move(observer);
    }
    void setLinkRowDeleted(std::function<void(std::size_t)> observer) {
        rowDeleted_ = std::move(observer);
    }
    // Asks the engine for the page's text; the answers come while the main loop goes on, and
    // the text (the one kept from the last read while the page did not change) is scanned when
    // they are all there.
    void doParseWebView();
    bool isReadingPage() const { return reading_; }
    void downloadAndParseURL(const std::string& address);
    void startParseTimer();
    void stopParseTimer();
    void removeLink(const std::string& address) { scanner_->removeLink(address); }
    void clearAllLinks() { scanner_->clearAllLinks(); }

    // --- Tap-and-hold ---
    // Neither waits for the page: the download question or the pickers come when the page's
    // answers do.
    void contextualMenuAction(const TapAndHoldNotification& notification);
    void openContextualMenuAt(int x, int y);

  private:
    // WebViewDelegate
    bool shouldStartLoad(WebView& view, const WebRequest& request, NavigationType type) override;
    void didStartLoad(WebView& view) override;
    void didFinishLoad(WebView& view) override;
    void didFailLoad(WebView& view, const WebError& error) override;
    void didChangeTitle(WebView& view, const std::string& title) override;
    void didReceiveAuthenticationChallenge(WebView& view, const AuthChallenge& challenge,
                                           AuthAnswer answer) override;
    void didScroll(WebView& view) override;

    // LinkScannerHost
    void reloadLinks() override;
    void deleteLinkRow(std::size_t row) override;
    void queueParseWebView() override;

    void notifyChanged();
    // The page's title; the host of its address when it has none.
    std::string titleOrHost(const std::string& title) const;
    static bool showsErrorPage(const WebError& error);
    void setUpWebView(WebView& view);
    // The network counter: one per started load, released by its finish or failure, or when
    // the view goes with loads unfinished.
    void endLoad();
    void releaseNetwork();
    void writeSavedPage(const std::string& url, const std::string& referer);
    PageScript* pageScript();
    std::string mainDocumentUrl() const;
    std::optional<std::string> storeCookies(const std::string& address) const;
    // The download question for a web address of this page, with the page's referer.
    void askToDownload(const std::string& address, bool canFollow);
    bool isDownloadAddress(const std::string& address) const;
    void updateHistoryButtons();
    // Asks the page in the application's world without waiting; `next` hears the answer while
    // the tab and this web view remain.
    void askPage(const std::string& script, std::function<void(std::string)> next);
    void answerContextualMenu(const std::string& href, const std::string& src,
                              const std::string& frame);
    void scheduleParse(double delay, std::string address);
    void parseTimerTick();
    void forgetReadPage();
    // A read of the page, step by step as the engine answers: the stamp, the pieces when it
    // moved, the address.
    struct PageRead;
    void startPageRead();
    void readStep(const std::shared_ptr<PageRead>& read, const std::string& script,
                  std::function<void(std::string)> next);
    void readPiece(const std::shared_ptr<PageRead>& read, int index);
    void finishPageRead(const std::shared_ptr<PageRead>& read);
    void releasePieces();
    void failPageRead();

    int tag_;
    MakeWebView makeWebView_;
    TabHost& host_;
    Services services_;
    FormBridge* formBridge_ = nullptr;
    std::unique_ptr<WebView> webView_;
    // Made for the view on first use; the source is read once.
    std::unique_ptr<PageScript> pageScript_;
    std::optional<std::string> scriptSource_;
    int loadsInFlight_ = 0;
    bool headerHidden_ = false;
    ViewRect webViewRect_;
    HeaderBar header_;
    std::string webButtonTitle_;
    // The engine reported a title for the page loading or shown since its load started.
    bool titleHeard_ = false;
    PageError pageError_;
    std::string urlString_;
    bool bAsked_ = false;
    double controlsHeight_ = 0;
    std::unique_ptr<LinkScanner> scanner_;
    std::unique_ptr<LinksTable> linksTable_;
    std::unique_ptr<LoginDialog> login_;
    std::unique_ptr<CertificateDialog> certificate_;
    std::optional<std::string> lastURL_;
    // The page text last read and the page script's stamp of it: kept while the stamp stays the
    // same, forgotten when a load starts or the view goes.
    std::string readPage_;
    std::string readStamp_;
    // Answers belong to the read under way while this is unchanged; a load or the view going
    // moves it.
    std::uint64_t readGeneration_ = 0;
    bool reading_ = false;
    int ticksWaitedForRead_ = 0;
    ScopedTimer parseTimer_;
    ScopedTimer webControlsHideTimer_;
    TapAndHoldCenter::Subscription tapAndHold_;
    std::function<void()> changed_;
    std::function<void()> linksChanged_;
    std::function<void(std::size_t)> rowDeleted_;
    // Alive as long as the tab; delayed calls hold a weak copy.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace md
