#include "browser/WebViewController.h"

#include <cstdio>
#include <cstdlib>

#include "base/BuildSettings.h"
#include "base/SettingsKeys.h"
#include "browser/AddressEntry.h"
#include "browser/CallbackQuery.h"
#include "browser/CertificateDialog.h"
#include "browser/FileExtensionConverter.h"
#include "browser/FormBridge.h"
#include "browser/LoginDialog.h"
#include "browser/PageScript.h"
#include "browser/TabHost.h"
#include "platform/CookieStore.h"
#include "platform/RegistrableDomain.h"
#include "platform/SettingsStore.h"
#include "platform/Text.h"
#include "platform/UI.h"
#include "platform/Url.h"

namespace md {

namespace {

constexpr const char* kEmptyPage = "<HTML><BODY></BODY></HTML>";
constexpr const char* kUntitled = "Untitled";
constexpr const char* kErrorPageTitle = "Can’t Open Page";
constexpr double kParseDelay = 1.0;
constexpr double kVideoSiteParseDelay = 5.0;
constexpr double kParseInterval = 10.0;
constexpr double kVideoSiteParseInterval = 5.0;
constexpr double kControlsHideDelay = 5.0;
// Script characters per piece of a page read: small enough that no piece holds the main loop
// for long, large enough that a big page takes few round trips.
constexpr int kPagePieceLength = 256 * 1024;
// Ticks a read waits for the engine's answers before another read takes its place: a page that
// hangs, or answers lost with a renderer that went, must not stop the reads for good.
constexpr int kReadPatienceTicks = 3;

std::string savedKey(const char* format, int tag) {
    char key[64];
    std::snprintf(key, sizeof key, format, tag);
    return key;
}

bool onVideoSite(std::string_view address) {
    return asciiLower(AddressEntry::hostOf(address)).ends_with(build::kVideoSiteDomain);
}

// The extension of the query taken as a path: the text after the last "." of its last
// "/"-separated part.
std::string queryExtension(std::string_view query) {
    const std::size_t slash = query.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? query : query.substr(slash + 1);
    const std::size_t dot = last.rfind('.');
    if (dot == std::string_view::npos) return {};
    return std::string(last.substr(dot + 1));
}

// Document addresses that show nothing of the tab's own: a reset tab, an empty page.
bool isEmptyDocument(std::string_view address) {
    const std::string scheme = SchemePolicy::schemeOf(address);
    return address.empty() || scheme == "about" || scheme == "data";
}

}  // namespace

WebViewController::WebViewController(int tag, MakeWebView makeWebView, TabHost& host,
                                     Services services)
    : tag_(tag), makeWebView_(std::move(makeWebView)), host_(host), services_(services) {
    scanner_ =
        std::make_unique<LinkScanner>(static_cast<LinkScannerHost&>(*this), services_.settings);
    linksTable_ = std::make_unique<LinksTable>(
        *scanner_, [this](const std::string& link, const std::string& referer,
                          const std::optional<std::string>& cookie, bool canFollow) {
            // The page's cookies were kept with the link; they go only to the page's own site.
            std::optional<std::string> sent =
                RegistrableDomain::sameSite(link, referer) ? cookie : storeCookies(link);
            host_.askToDownload(link, referer, sent, canFollow);
        });
    login_ = std::make_unique<LoginDialog>(services_.ui);
    certificate_ = std::make_unique<CertificateDialog>(
        services_.ui, services_.settings, services_.hostTrust,
        [this](const std::string& address) { loadRequest(address); });
    webView_ = makeWebView_ ? makeWebView_() : nullptr;
    if (webView_) {
        webView_->setTag(tag_);
        webView_->setDelegate(this);
        webViewRect_ = webView_->frame();
    }
}

WebViewController::~WebViewController() {
    *alive_ = false;
    login_.reset();
    certificate_.reset();
    releaseNetwork();
    if (webView_) webView_->setDelegate(nullptr);
}

// --- Tab life --------------------------------------------------------------------------------

void WebViewController::viewDidLoad() {
    controlsHeight_ = host_.controlsHeight();
    if (webView_) {
        setUpWebView(*webView_);
        tag_ = webView_->tag() ? webView_->tag() : tag_;
    }
    tapAndHold_ = services_.tapAndHold.subscribe(
        [this](const TapAndHoldNotification& n) { contextualMenuAction(n); });
    updateHistoryButtons();
    loadSavedPage();
}

void WebViewController::setUpWebView(WebView& view) {
    view.setMediaPlaybackRequiresUserAction(true);
    view.setScrollsToTop(false);
    view.setContentInsetTop(controlsHeight_);
    view.setDelegate(this);
}

void WebViewController::unloadWebView() {
    if (!webView_) return;
    webViewRect_ = webView_->frame();
    tag_ = webView_->tag() ? webView_->tag() : tag_;
    // The question belongs to the page that goes.
    login_->dismiss();
    webView_->setDelegate(nullptr);
    // A load in progress ends without its event.
    releaseNetwork();
    pageScript_.reset();
    forgetReadPage();
    webView_.reset();
    clearForms();
}

void WebViewController::loadWebView() {
    if (webView_ || !makeWebView_) return;
    webView_ = makeWebView_();
    if (!webView_) return;
    webView_->setFrame(webViewRect_);
    webView_->setTag(tag_);
    setUpWebView(*webView_);
    loadSavedPage();
    updateHistoryButtons();
}

void WebViewController::loadSavedPage() {
    if (!webView_) return;
    const std::string url = services_.settings.stringOrEmpty(savedKey(keys::kSavedUrlFormat, tag_));
    const std::string referer =
        services_.settings.stringOrEmpty(savedKey(keys::kSavedRefererFormat, tag_));
    if (url.empty() || url.starts_with("file://") || isEmptyDocument(url)) {
        webView_->loadHTMLString(kEmptyPage, "");
        return;
    }
    header_.urlText = url;
    urlString_ = url;
    // Until the page names itself, a restored tab is known by its site.
    webButtonTitle_ = AddressEntry::hostOf(url);
    UrlRequest request;
    request.url = url;
    if (!referer.empty()) request.headers.set("Referer", referer);
    webView_->loadRequest(request);
    notifyChanged();
}

void WebViewController::loadDefaultWebsite() {
    services_.settings.synchronize();
    std::string home = services_.settings.stringOrEmpty(keys::kHomePage);
    if (home.empty()) home = build::kStartPageAddress;
    urlString_ = home;
    loadRequest(home);
}

void WebViewController::reset() {
    urlString_.clear();
    header_.urlText.clear();
    header_.searchText.clear();
    writeSavedPage("", "");
    if (webView_) webView_->loadHTMLString(kEmptyPage, "");
    clearForms();
    notifyChanged();
}

bool WebViewController::isValid() const {
    return !urlString_.empty() && !urlString_.starts_with("file:///") &&
           !isEmptyDocument(urlString_);
}

void WebViewController::show(bool visible) {
    if (webView_) {
        webView_->setHidden(!visible);
        webView_->setScrollsToTop(visible);
    }
    headerHidden_ = !visible;
    if (visible) {
        startWebControlsTimer();
    } else {
        login_->dismiss();
        cancelHideWebControlsTimer();
    }
    notifyChanged();
}

void WebViewController::resignResponders() {
    header_.editing = HeaderBar::Field::None;
    notifyChanged();
}

void WebViewController::resetScroll() {
    if (webView_) webView_->setContentOffset({0, -controlsHeight_});
    cancelHideWebControlsTimer();
}

// --- Navigation ------------------------------------------------------------------------------

void WebViewController::loadRequest(const std::string& address) {
    UrlRequest request;
    request.url = address;
    load(request);
}

void WebViewController::load(const UrlRequest& request) {
    webButtonTitle_ = AddressEntry::hostOf(request.url);
    if (webView_) webView_->loadRequest(request);
    notifyChanged();
}

void WebViewController::goBack() {
    if (webView_) webView_->goBack();
}

void WebViewController::goForward() {
    if (webView_) webView_->goForward();
}

void WebViewController::goRefresh() {
    if (!webView_) return;
    if (webView_->isLoading()) {
        webView_->stopLoading();
    } else {
        webView_->reload();
    }
}

void WebViewController::doCancelBtn() {
    resignResponders();
    header_.urlText = mainDocumentUrl();
    notifyChanged();
}

void WebViewController::setFieldText(HeaderBar::Field field, std::string text) {
    if (field == HeaderBar::Field::Url) header_.urlText = std::move(text);
    if (field == HeaderBar::Field::Search) header_.searchText = std::move(text);
}

bool WebViewController::textFieldShouldReturn(HeaderBar::Field field) {
    if (field == HeaderBar::Field::Search) {
        const std::string address = AddressEntry::searchAddress(header_.searchText);
        clearForms();
        if (webView_) webView_->stopLoading();
        loadRequest(address);
    } else if (field == HeaderBar::Field::Url) {
        clearForms();
        const std::string address = AddressEntry::addressForTypedText(header_.urlText);
        if (webView_) webView_->stopLoading();
        loadRequest(address);
    }
    endEditing(field);
    return true;
}

void WebViewController::beginEditing(HeaderBar::Field field) {
    if (field == HeaderBar::Field::None) return;
    header_.editing = field;
    header_.backHidden = header_.forwardHidden = header_.refreshHidden = true;
    header_.cancelHidden = false;
    header_.urlFieldWide = field == HeaderBar::Field::Url;
    header_.searchFieldWide = field == HeaderBar::Field::Search;
    header_.urlFieldHidden = field != HeaderBar::Field::Url;
    header_.searchFieldHidden = field != HeaderBar::Field::Search;
    cancelHideWebControlsTimer();
    notifyChanged();
}

void WebViewController::endEditing(HeaderBar::Field /*field*/) {
    header_.urlFieldWide = header_.searchFieldWide = false;
    header_.urlFieldHidden = header_.searchFieldHidden = false;
    header_.backHidden = header_.forwardHidden = header_.refreshHidden = false;
    header_.cancelHidden = true;
    if (header_.urlText.empty()) header_.urlText = mainDocumentUrl();
    header_.editing = HeaderBar::Field::None;
    startWebControlsTimer();
    notifyChanged();
}

// --- Navigation policy -----------------------------------------------------------------------

bool WebViewController::shouldStartLoad(WebView& view, const WebRequest& request,
                                        NavigationType type) {
    if (SchemePolicy::schemeOf(request.url) == kPageCallbackScheme) {
        // Whether or not the call consumed it, a callback address is no page and no download:
        // taken further, a "/download" whose href ends in ".zip" would be asked about itself.
        handleCallback(request.url, request.mainFrame);
        return false;
    }
    if (!bAsked_ && isDownloadAddress(request.url)) {
        askToDownload(request.url, true);
        return false;
    }
    if (type == NavigationType::Other) {
        startParseTimer();
        const std::string address = request.url;
        const double delay = onVideoSite(address) ? kVideoSiteParseDelay : kParseDelay;
        scheduleParse(delay, address);
        return true;
    }
    if (type == NavigationType::FormSubmitted || type == NavigationType::FormResubmitted) {
        if (formBridge_ && formBridge_->handleLoad(request)) {
            clearForms();
            return false;
        }
    }
    if (type == NavigationType::Reload || type == NavigationType::FormResubmitted) {
        lastURL_.reset();
    }
    if (!bEditing()) {
        const bool userLink = type == NavigationType::LinkClicked && request.mainFrame;
        if (isHTTP(request.url, userLink ? SchemePolicy::Activation::UserMainFrameLink
                                         : SchemePolicy::Activation::Other)) {
            header_.urlText = request.url;
            notifyChanged();
        }
    }
    if (type == NavigationType::LinkClicked) clearForms();
    (void)view;
    return true;
}

bool WebViewController::isDownloadAddress(const std::string& address) const {
    auto url = Url::parse(address);
    if (!url) return false;
    if (FileExtensionConverter::supportedExtension(services_.settings, url->pathExtension())) {
        return true;
    }
    const std::string query = url->query();
    return !query.empty() &&
           FileExtensionConverter::supportedExtension(services_.settings, queryExtension(query));
}

// --- Page callbacks --------------------------------------------------------------------------

bool WebViewController::handleCallback(const std::string& address, bool mainFrame) {
    const std::string path = asciiLower(CallbackQuery::pathOf(address));
    const CallbackQuery query = CallbackQuery::fromAddress(address);
    if (path == "/pagelift") {
        if (formBridge_) {
            const std::size_t mark = address.find('?');
            formBridge_->handlePageliftCallback(
                mark == std::string::npos ? std::string() : address.substr(mark + 1));
        }
        return true;
    }
    if (path == "/download") {
        const std::string href = query.valueOrEmpty("href");
        const std::string onclick = query.valueOrEmpty("onclick");
        // A frame of another site may raise this callback itself: its onclick text would run in
        // the main document. Only the main frame's callbacks run script; a frame's use href.
        if (mainFrame && !onclick.empty()) {
            if (webView_) webView_->stringByEvaluatingJavaScript(onclick);
        } else if (!href.empty()) {
            askToDownload(href, true);
        }
        return false;
    }
    return false;
}

// --- Load events -----------------------------------------------------------------------------

void WebViewController::didStartLoad(WebView& /*view*/) {
    titleHeard_ = false;
    pageError_ = {};
    bAsked_ = false;
    forgetReadPage();
    header_.refreshSelected = true;
    ++loadsInFlight_;
    host_.networkBusy(true);
    notifyChanged();
}

void WebViewController::didFinishLoad(WebView& view) {
    if (view.isLoading()) {
        // The end of a page that a newer load replaces, heard after the newer one was asked
        // for: the page is on its way out, and the title, the address and the saved page stay
        // the newer page's. Taken for the tab's page, an empty page's late end would leave the
        // tab looking unused, and the start page would be loaded over the page asked for.
        bAsked_ = false;
        header_.refreshSelected = true;
        endLoad();
        updateHistoryButtons();
        notifyChanged();
        return;
    }
    // The read can come back empty when the page gave no answer in time: a title the engine
    // already reported for this page stays.
    const std::string title = view.evaluateInAppWorld("document.title");
    if (!title.empty() || !titleHeard_) webButtonTitle_ = titleOrHost(title);
    injectJavascript();
    bAsked_ = false;
    header_.refreshSelected = false;
    endLoad();
    scheduleParse(kParseDelay, mainDocumentUrl());
    updateURL();
}

void WebViewController::didFailLoad(WebView& /*view*/, const WebError& error) {
    endLoad();
    if (error.domain == WebError::Domain::WebEngine &&
        error.code == WebError::kFrameLoadInterrupted && !error.failingUrl.empty() &&
        isHTTP(error.failingUrl, SchemePolicy::Activation::Other)) {
        askToDownload(error.failingUrl, false);
    } else if (error.domain == WebError::Domain::Network &&
               error.code == UrlError::kServerCertificateUntrusted) {
        header_.urlText = error.failingUrl;
        certificate_->open(error);
    } else if (showsErrorPage(error)) {
        pageError_ = {true, kErrorPageTitle,
                      "Melodrift could not open the page at " + error.failingUrl + ".",
                      error.failingUrl, error.description};
        // The address stays the one asked for, not the page shown before it.
        if (!bEditing()) header_.urlText = error.failingUrl;
    }
    header_.refreshSelected = webView_ && webView_->isLoading();
    updateHistoryButtons();
    notifyChanged();
}

bool WebViewController::showsErrorPage(const WebError& error) {
    if (error.failingUrl.empty()) return false;
    if (error.domain == WebError::Domain::WebEngine)
        return error.code != WebError::kFrameLoadInterrupted &&
               error.code != WebError::kPlugInWillHandleLoad;
    // A stop, a newer load or a login the user cancelled is the user's own doing.
    return error.code != UrlError::kCancelled &&
           error.code != UrlError::kUserCancelledAuthentication;
}

void WebViewController::tryAgain() {
    if (!pageError_.visible) return;
    const std::string address = pageError_.address;
    pageError_ = {};
    clearForms();
    loadRequest(address);
}

void WebViewController::didChangeTitle(WebView& /*view*/, const std::string& title) {
    titleHeard_ = !title.empty();
    webButtonTitle_ = titleOrHost(title);
    notifyChanged();
}

std::string WebViewController::titleOrHost(const std::string& title) const {
    if (!title.empty()) return title;
    std::string host = AddressEntry::hostOf(mainDocumentUrl());
    return host.empty() ? kUntitled : host;
}

void WebViewController::didReceiveAuthenticationChallenge(WebView& /*view*/,
                                                          const AuthChallenge& challenge,
                                                          AuthAnswer answer) {
    showAuthenticationChallenge(challenge, std::move(answer));
}

void WebViewController::showAuthenticationChallenge(const AuthChallenge& challenge,
                                                    AuthAnswer answer) {
    login_->showAuthenticationChallenge(challenge, std::move(answer));
}

void WebViewController::handleChallenge(const std::string& username, const std::string& password) {
    login_->handleChallenge(username, password);
}

void WebViewController::cancelChallenge() { login_->cancelChallenge(); }

void WebViewController::endLoad() {
    if (loadsInFlight_ == 0) return;
    --loadsInFlight_;
    host_.networkBusy(false);
}

void WebViewController::releaseNetwork() {
    while (loadsInFlight_ > 0) endLoad();
}

void WebViewController::updateURL() {
    const std::optional<std::string> document = getDocumentURL();
    std::string url = document.value_or("");
    std::string referer = getReferer().value_or("");
    // An empty page is no page of the tab's: a reset tab remembers nothing.
    if (isEmptyDocument(url)) {
        url.clear();
        referer.clear();
    }
    writeSavedPage(url, referer);
    if (!bEditing() && webView_ && !webView_->isHidden()) {
        header_.urlText = url;
        urlString_ = url;
        host_.adjustControls();
    }
    updateHistoryButtons();
    notifyChanged();
}

void WebViewController::writeSavedPage(const std::string& url, const std::string& referer) {
    SettingsStore& settings = services_.settings;
    const std::string urlKey = savedKey(keys::kSavedUrlFormat, tag_);
    const std::string refererKey = savedKey(keys::kSavedRefererFormat, tag_);
    // Every parse tick of every tab lands here: write and sync only what changed.
    bool changed = false;
    if (settings.getString(urlKey) != url) {
        settings.setString(urlKey, url);
        changed = true;
    }
    if (settings.getString(refererKey) != referer) {
        settings.setString(refererKey, referer);
        changed = true;
    }
    if (changed) settings.synchronize();
}

void WebViewController::injectJavascript() {
    PageScript* script = pageScript();
    if (!script || !script->loadJS()) return;
    // Until the upload pickers exist, file fields keep the engine's own chooser.
    if (formBridge_) script->changeFileInput();
}

void WebViewController::injectJavascriptLater(std::function<void()> then) {
    PageScript* script = pageScript();
    if (!script) return;
    std::weak_ptr<bool> alive = alive_;
    const WebView* view = webView_.get();
    script->loadJSLater([this, alive, view, then = std::move(then)](bool loaded) {
        if (!alive.lock() || webView_.get() != view) return;
        if (loaded && formBridge_) askPage(PageScript::changeFileInputCall(), [](std::string) {});
        then();
    });
}

PageScript* WebViewController::pageScript() {
    if (!webView_) return nullptr;
    if (!pageScript_) {
        if (!scriptSource_) scriptSource_ = PageScript::readSource(services_.paths);
        pageScript_ = std::make_unique<PageScript>(*webView_, *scriptSource_);
    }
    return pageScript_.get();
}

void WebViewController::clearForms() {
    if (formBridge_) formBridge_->clearForms();
    host_.updateStatusView();
}

std::string WebViewController::mainDocumentUrl() const {
    return webView_ ? webView_->request().mainDocumentUrl : std::string();
}

std::optional<std::string> WebViewController::getReferer() const {
    if (!webView_) return std::nullopt;
    const WebRequest request = webView_->request();
    if (auto referer = request.headers.get("Referer"); referer && !referer->empty()) {
        return std::string(*referer);
    }
    if (request.mainDocumentUrl.empty()) return std::nullopt;
    return request.mainDocumentUrl;
}

std::optional<std::string> WebViewController::getCookie() {
    const std::string document = mainDocumentUrl();
    if (document.empty()) return std::nullopt;
    return storeCookies(document);
}

std::optional<std::string> WebViewController::storeCookies(const std::string& address) const {
    std::string text = services_.cookies.cookieHeaderFor(address);
    if (text.empty()) return std::nullopt;
    return text;
}

std::optional<std::string> WebViewController::cookieForDownload(
    const std::string& address, const std::optional<std::string>& referer) {
    if (referer && RegistrableDomain::sameSite(address, *referer)) return getCookie();
    return storeCookies(address);
}

void WebViewController::askToDownload(const std::string& address, bool canFollow) {
    // Only web addresses are downloads; the download question hands anything else to the
    // system, and a page may name a file: or any other address here.
    if (!SchemePolicy::isWeb(address)) return;
    const std::optional<std::string> referer = getReferer();
    host_.askToDownload(address, referer, cookieForDownload(address, referer), canFollow);
}

std::optional<std::string> WebViewController::getDocumentURL() const {
    if (!webView_) return std::nullopt;
    std::string url = webView_->evaluateInAppWorld("document.URL");
    // A page that gave no answer in time still is the document shown: its address as the view
    // loaded it. Read as no page, a tab's only page would look unused, and the start page
    // would be loaded over it.
    if (url.empty()) url = webView_->request().mainDocumentUrl;
    if (url.empty()) return std::nullopt;
    return url;
}

std::optional<std::string> WebViewController::getDomain(std::string_view address) {
    const std::string host = AddressEntry::hostOf(address);
    const std::size_t last = host.rfind('.');
    if (host.empty() || last == std::string::npos || last == 0) return std::nullopt;
    const std::size_t before = host.rfind('.', last - 1);
    return host.substr(before == std::string::npos ? 0 : before + 1);
}

bool WebViewController::isHTTP(const std::string& address, SchemePolicy::Activation activation) {
    switch (SchemePolicy::decide(address, activation)) {
        case SchemePolicy::Decision::Web:
            return true;
        case SchemePolicy::Decision::OpenElsewhere:
            services_.ui.openUrlElsewhere(address);
            return false;
        case SchemePolicy::Decision::AskFirst: {
            Choice choice;
            choice.title = build::kProductName;
            choice.message = "Open this address in another application?\n" + address;
            choice.cancelButton = "Cancel";
            choice.buttons = {"Open"};
            UI& ui = services_.ui;
            choice.onAnswer = [&ui, address](const ChoiceAnswer& answer) {
                if (!answer.cancelled()) ui.openUrlElsewhere(address);
            };
            ui.show(std::move(choice));
            return false;
        }
        case SchemePolicy::Decision::Keep:
        case SchemePolicy::Decision::Ignore:
            return false;
    }
    return false;
}

void WebViewController::updateHistoryButtons() {
    header_.backEnabled = webView_ && webView_->canGoBack();
    header_.forwardEnabled = webView_ && webView_->canGoForward();
}

// --- Controls bar ----------------------------------------------------------------------------

void WebViewController::didScroll(WebView& view) {
    if (host_.isShowingFiles()) {
        host_.showDownloads();
        return;
    }
    const double h = controlsHeight_;
    const double y = view.contentOffset().y;
    if (y >= -h && y < h) {
        if (host_.isControlsBarHidden()) host_.showControlsBarAt(-h - y);
        cancelHideWebControlsTimer();
    } else if (y < -h) {
        host_.showControlsBarAt(0);
    } else {
        host_.showControlsBarAnimated();
        startWebControlsTimer();
    }
}

void WebViewController::startWebControlsTimer() {
    cancelHideWebControlsTimer();
    if (!webView_ || webView_->isHidden() || bEditing()) return;
    if (webView_->contentOffset().y <= controlsHeight_) return;
    webControlsHideTimer_ =
        ScopedTimer(services_.loop, services_.loop.schedule(kControlsHideDelay, [this] {
            webControlsHideTimer_ = ScopedTimer();
            showWebControls(false);
        }));
}

void WebViewController::cancelHideWebControlsTimer() { webControlsHideTimer_.invalidate(); }

void WebViewController::showWebControls(bool visible) {
    if (visible) {
        host_.showControlsBarAt(0);
    } else {
        host_.hideControlsBarAnimated();
    }
}

// --- Found links -----------------------------------------------------------------------------

struct WebViewController::PageRead {
    std::uint64_t generation = 0;
    std::string stamp;
    int pieces = 0;
    std::optional<std::string> text;  // none: the text kept is still the page's
};

void WebViewController::doParseWebView() {
    if (!webView_) return;
    if (!reading_ || ++ticksWaitedForRead_ > kReadPatienceTicks) startPageRead();
}

void WebViewController::startPageRead() {
    auto read = std::make_shared<PageRead>();
    read->generation = ++readGeneration_;
    reading_ = true;
    ticksWaitedForRead_ = 0;
    // Reading a big page out of the engine costs many times what scanning it does, and most
    // pages sit still between two ticks: while the page script's stamp has not moved, the text
    // read last time is still the page's text. The stamp is taken before the read: a change in
    // between moves it for the next tick.
    readStep(read, PageScript::pageStampCall(), [this, read](std::string stamp) {
        read->stamp = std::move(stamp);
        if (!read->stamp.empty() && read->stamp == readStamp_) {
            finishPageRead(read);
        } else if (read->stamp.empty()) {
            // Without the page script the text comes in one answer.
            readStep(read, "document.documentElement.outerHTML", [this, read](std::string text) {
                read->text = std::move(text);
                finishPageRead(read);
            });
        } else {
            readStep(read, PageScript::beginPageReadCall(kPagePieceLength),
                     [this, read](std::string counted) {
                         const std::optional<int> pieces = PageScript::pieceCount(counted);
                         if (!pieces) return failPageRead();
                         read->pieces = *pieces;
                         read->text.emplace();
                         readPiece(read, 0);
                     });
        }
    });
}

void WebViewController::readStep(const std::shared_ptr<PageRead>& read, const std::string& script,
                                 std::function<void(std::string)> next) {
    askPage(script,
            [this, generation = read->generation, next = std::move(next)](std::string answer) {
                if (generation == readGeneration_) next(std::move(answer));
            });
}

void WebViewController::readPiece(const std::shared_ptr<PageRead>& read, int index) {
    if (index == read->pieces) {
        releasePieces();
        return finishPageRead(read);
    }
    readStep(read, PageScript::pagePieceCall(index), [this, read, index](std::string piece) {
        // Pieces are never empty: an empty answer is a failed call, and a text with a hole in
        // it would be scanned as a page that does not exist.
        if (piece.empty()) {
            return failPageRead();
        }
        *read->text += piece;
        readPiece(read, index + 1);
    });
}

void WebViewController::finishPageRead(const std::shared_ptr<PageRead>& read) {
    readStep(read, "document.URL", [this, read](std::string address) {
        reading_ = false;
        if (read->text) {
            readPage_ = std::move(*read->text);
            readStamp_ = readPage_.empty() ? std::string() : read->stamp;
        }
        // Scanned at every read, changed or not: links deleted from the list come back and the
        // table is refreshed.
        scanner_->parseHtml(readPage_, address);
    });
}

void WebViewController::releasePieces() {
    webView_->evaluateInAppWorldLater(PageScript::endPageReadCall(), [](std::string) {});
}

void WebViewController::failPageRead() {
    // Nothing is kept: the next tick reads again. The page lets go of what it held for the read.
    releasePieces();
    reading_ = false;
    readStamp_.clear();
    std::string().swap(readPage_);
}

void WebViewController::forgetReadPage() {
    ++readGeneration_;
    reading_ = false;
    readStamp_.clear();
    std::string().swap(readPage_);
}

void WebViewController::scheduleParse(double delay, std::string address) {
    std::weak_ptr<bool> alive = alive_;
    services_.loop.schedule(delay, [this, alive, address = std::move(address)] {
        if (alive.lock()) downloadAndParseURL(address);
    });
}

void WebViewController::downloadAndParseURL(const std::string& address) {
    if (lastURL_ && *lastURL_ == address) return;
    doParseWebView();
    lastURL_ = address;
}

void WebViewController::startParseTimer() {
    stopParseTimer();
    const double interval =
        onVideoSite(mainDocumentUrl()) ? kVideoSiteParseInterval : kParseInterval;
    parseTimer_ = ScopedTimer(services_.loop, services_.loop.schedule(
                                                  interval, [this] { parseTimerTick(); }, true));
}

void WebViewController::stopParseTimer() { parseTimer_.invalidate(); }

void WebViewController::parseTimerTick() {
    doParseWebView();
    if (!bEditing()) updateURL();
}

void WebViewController::reloadLinks() {
    if (linksChanged_) linksChanged_();
    host_.updateStatusView();
}

void WebViewController::deleteLinkRow(std::size_t row) {
    if (rowDeleted_) rowDeleted_(row);
}

void WebViewController::queueParseWebView() {
    std::weak_ptr<bool> alive = alive_;
    services_.loop.post([this, alive] {
        if (alive.lock()) doParseWebView();
    });
}

// --- Tap-and-hold ----------------------------------------------------------------------------

void WebViewController::contextualMenuAction(const TapAndHoldNotification& notification) {
    // Heard from inside the engine's own callbacks too (a right-click on the page), where the
    // page cannot answer until we return: nothing here waits. Every question goes to the page
    // without waiting, the page script first, and the user is answered when the answers come.
    std::optional<ViewPoint> pressed;
    double viewWidth = 0;
    if (webView_ && !webView_->isHidden() && webView_->containsView(notification.view) &&
        webView_->containsPoint({notification.x, notification.y})) {
        const ViewPoint local = webView_->convertFromWindow({notification.x, notification.y});
        const ViewPoint offset = webView_->contentOffset();
        const ViewPoint point{local.x + offset.x, local.y + offset.y};
        if (point.x >= 0 && point.y >= 0) pressed = point;
        viewWidth = webView_->frame().width;
    }
    injectJavascriptLater([this, pressed, viewWidth] {
        if (!pressed) return;
        askPage("window.innerWidth", [this, pressed, viewWidth](const std::string& answer) {
            const double innerWidth = std::atof(answer.c_str());
            const double scale = viewWidth > 0 && innerWidth > 0 ? innerWidth / viewWidth : 1;
            openContextualMenuAt(static_cast<int>(pressed->x * scale),
                                 static_cast<int>(pressed->y * scale));
        });
    });
    std::weak_ptr<bool> alive = alive_;
    services_.loop.post([this, alive] {
        if (alive.lock()) clearAllLinks();
    });
}

void WebViewController::openContextualMenuAt(int x, int y) {
    if (host_.isPresentingModal() || !webView_) return;
    // Asked one after the other; the answers are kept until the last one arrives.
    auto found = std::make_shared<std::pair<std::string, std::string>>();
    askPage(PageScript::htmlElementsAtPointCall(x, y), [](const std::string&) {});
    askPage(PageScript::hrefElementsAtPointCall(x, y), [this, found, x, y](std::string href) {
        found->first = std::move(href);
        askPage(PageScript::srcElementsAtPointCall(x, y), [this, found, x, y](std::string src) {
            found->second = std::move(src);
            askPage(PageScript::frameAtPointCall(x, y), [this, found](const std::string& frame) {
                answerContextualMenu(found->first, found->second, frame);
            });
        });
    });
}

void WebViewController::answerContextualMenu(const std::string& href, const std::string& src,
                                             const std::string& frame) {
    // Another screen may have opened while the page answered.
    if (host_.isPresentingModal()) return;
    const std::optional<std::string> referer = getReferer();
    if (referer && isHTTP(*referer, SchemePolicy::Activation::Other)) {
        const std::string& target = src.empty() ? href : src;
        if (!target.empty() && !bAsked_) {
            askToDownload(target, true);
            bAsked_ = false;
            return;
        }
    }
    if (!formBridge_) return;
    if (!frame.empty()) {
        formBridge_->handleFrame(frame);
    } else {
        formBridge_->handleForm();
    }
}

void WebViewController::askPage(const std::string& script, std::function<void(std::string)> next) {
    if (!webView_) return;
    std::weak_ptr<bool> alive = alive_;
    const WebView* view = webView_.get();
    webView_->evaluateInAppWorldLater(
        script, [this, alive, view, next = std::move(next)](std::string answer) {
            if (!alive.lock() || webView_.get() != view) return;
            next(std::move(answer));
        });
}

void WebViewController::notifyChanged() {
    if (changed_) changed_();
}

}  // namespace md
