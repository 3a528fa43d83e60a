#include "browser/WebViewController.h"

#include "browser/TabHost.h"

namespace md {

WebViewController::WebViewController(int tag, MakeWebView makeWebView, TabHost& host,
                                     Services services)
    : tag_(tag), makeWebView_(std::move(makeWebView)), host_(host), services_(services) {
    scanner_ =
        std::make_unique<LinkScanner>(static_cast<LinkScannerHost&>(*this), services_.settings);
    linksTable_ = std::make_unique<LinksTable>(
        *scanner_, [this](const std::string& link, const std::string& referer,
                          const std::optional<std::string>& cookie, bool canFollow) {
            host_.askToDownload(link, referer, cookie, canFollow);
        });
    webView_ = makeWebView_();
    if (webView_) webView_->setTag(tag_);
}

WebViewController::~WebViewController() {
    if (webView_) webView_->setDelegate(nullptr);
}

void WebViewController::viewDidLoad() {}
void WebViewController::loadWebView() {}
void WebViewController::unloadWebView() {}
void WebViewController::loadSavedPage() {}
void WebViewController::loadDefaultWebsite() {}
void WebViewController::reset() {}
bool WebViewController::isValid() const { return !urlString_.empty(); }
void WebViewController::show(bool) {}
void WebViewController::resignResponders() {}
void WebViewController::resetScroll() {}
void WebViewController::loadRequest(const std::string&) {}
void WebViewController::load(const UrlRequest&) {}
void WebViewController::goBack() {}
void WebViewController::goForward() {}
void WebViewController::goRefresh() {}
void WebViewController::doCancelBtn() {}
void WebViewController::setFieldText(HeaderBar::Field, std::string) {}
bool WebViewController::textFieldShouldReturn(HeaderBar::Field) { return true; }
void WebViewController::beginEditing(HeaderBar::Field) {}
void WebViewController::endEditing(HeaderBar::Field) {}
bool WebViewController::handleCallback(const std::string&) { return false; }
void WebViewController::updateURL() {}
void WebViewController::injectJavascript() {}
void WebViewController::clearForms() {}
std::optional<std::string> WebViewController::getReferer() const { return std::nullopt; }
std::optional<std::string> WebViewController::getCookie() { return std::nullopt; }
std::optional<std::string> WebViewController::cookieForDownload(const std::string&,
                                                                const std::optional<std::string>&) {
    return std::nullopt;
}
std::optional<std::string> WebViewController::getDocumentURL() const { return std::nullopt; }
std::optional<std::string> WebViewController::getDomain(std::string_view) { return std::nullopt; }
bool WebViewController::isHTTP(const std::string&, SchemePolicy::Activation) { return false; }
void WebViewController::startWebControlsTimer() {}
void WebViewController::cancelHideWebControlsTimer() {}
void WebViewController::showWebControls(bool) {}
void WebViewController::doParseWebView() {}
void WebViewController::downloadAndParseURL(const std::string&) {}
void WebViewController::startParseTimer() {}
void WebViewController::stopParseTimer() {}
void WebViewController::contextualMenuAction(const TapAndHoldNotification&) {}
void WebViewController::openContextualMenuAt(int, int) {}

bool WebViewController::shouldStartLoad(WebView&, const WebRequest&, NavigationType) {
    return true;
}
void WebViewController::didStartLoad(WebView&) {}
void WebViewController::didFinishLoad(WebView&) {}
void WebViewController::didFailLoad(WebView&, const WebError&) {}
void WebViewController::didReceiveAuthenticationChallenge(WebView&, const AuthChallenge&,
                                                          AuthAnswer) {}
void WebViewController::didScroll(WebView&) {}
void WebViewController::reloadLinks() {}
void WebViewController::deleteLinkRow(std::size_t) {}
void WebViewController::queueParseWebView() {}
void WebViewController::notifyChanged() {
    if (changed_) changed_();
}

}  // namespace md
