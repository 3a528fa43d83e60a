#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/UrlLoader.h"

namespace md {

class WebView;

// Page script calls the application by navigating to addresses of this scheme. Such
// navigations reach shouldStartLoad like any other, but a view never loads them: whatever the
// answer, no load event follows.
inline constexpr const char* kPageCallbackScheme = "pagelift";

// A request the web view is about to load, or the one its main document was loaded with.
// Form submissions carry their real method, header fields and body (a POST's multipart body is
// the bytes the browser sends), so the request can be rebuilt and sent through the UrlLoader.
struct WebRequest : UrlRequest {
    // Address of the top-level document the request belongs to; for a main-frame request its
    // own address.
    std::string mainDocumentUrl;
    // False for a request that loads into a frame of the page.
    bool mainFrame = true;
};

// How a navigation came about.
enum class NavigationType {
    LinkClicked,      // the user activated a link
    FormSubmitted,    // a form was submitted
    BackForward,      // a step through the history
    Reload,           // the page is loaded again
    FormResubmitted,  // a history step or reload that sends a form's POST again
    Other,            // anything else: typed, loaded by the application, page script, redirect
};

// The certificate a server showed, as the engine read it, for the user to judge.
struct ServerCertificate {
    std::string subject;
    std::string issuer;
    // Dates as the engine gives them, for reading ("2026-01-31 12:00:00 UTC").
    std::string validFrom;
    std::string validUntil;
    // Upper-case hexadecimal pairs joined by ":".
    std::string sha256Fingerprint;
    // Why the engine does not trust it, in its words.
    std::string reason;
};

// The answer to a server certificate the engine holds its load for: true goes on with the
// load, false refuses the certificate. Main thread; only the first call counts; the
// certificate is refused when every copy is dropped unanswered.
using CertificateAnswer = std::function<void(bool proceed)>;

struct WebError {
    enum class Domain {
        WebEngine,  // the engine's own codes below
        Network,    // the UrlError codes (UrlError::kCancelled, kServerCertificateUntrusted…)
    };
    // The view will not show the content itself (a zip, a video it cannot play, an
    // attachment); nothing was downloaded, `failingUrl` names the content.
    static constexpr int kFrameLoadInterrupted = 102;
    // A plug-in took over the load. A view without plug-ins never reports it.
    static constexpr int kPlugInWillHandleLoad = 204;

    Domain domain = Domain::Network;
    int code = UrlError::kUnknown;
    std::string description;
    std::string failingUrl;

    // For UrlError::kServerCertificateUntrusted, when the engine tells:
    std::optional<ServerCertificate> certificate;
    // False when the engine will load the page with no certificate but a trusted one (a host
    // that asked browsers never to let the user through).
    bool overridable = true;
    // Set when the engine holds the load for an answer rather than ending it: the load then
    // goes on under the same history entry. Empty: the load ended; trusting the host and
    // loading the address again is the way on.
    CertificateAnswer answerCertificate;
};

struct ViewPoint {
    double x = 0;
    double y = 0;
};

// A view on screen as the window reports it in pointer events; only compared, never
// dereferenced by the core.
using ViewHandle = std::uintptr_t;
inline constexpr ViewHandle kNoView = 0;

struct ViewRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// What the tab controller hears from its web view. Everything arrives on the main thread.
// Every didStartLoad is followed by exactly one didFinishLoad or didFailLoad (a load that a
// new one replaces fails with UrlError::kCancelled first). didStartLoad, didFinishLoad,
// didFailLoad and didScroll are never delivered while an evaluation of this or another view
// is waiting for its answer, so a handler may evaluate script without being re-entered by
// another load event.
class WebViewDelegate {
  public:
    virtual ~WebViewDelegate() = default;

    // Asked for every navigation of the main document or of a frame, before anything loads
    // (also for loads the application starts itself, with NavigationType::Other). False refuses
    // it: nothing is loaded and no load event follows. May arrive while an evaluation waits.
    // Script evaluated during this call may only run once the decision is made; its result
    // then reads as "". (Callback-scheme navigations and form submissions are asked from the
    // event loop, where evaluation answers as usual.)
    virtual bool shouldStartLoad(WebView& view, const WebRequest& request, NavigationType type) = 0;
    // The main document started loading.
    virtual void didStartLoad(WebView& view) = 0;
    virtual void didFinishLoad(WebView& view) = 0;
    virtual void didFailLoad(WebView& view, const WebError& error) = 0;
    // A server asks for a user name and password. The view waits (bounded) for `answer`; the
    // challenge is cancelled when every copy of `answer` is dropped unanswered.
    virtual void didReceiveAuthenticationChallenge(WebView& view, const AuthChallenge& challenge,
                                                   AuthAnswer answer) = 0;
    // The page scrolled; read contentOffset().
    virtual void didScroll(WebView& view) = 0;
    // The main document's title changed, or the engine has it for the first time; empty when
    // the page names none.
    virtual void didChangeTitle(WebView& view, const std::string& title) = 0;
};

// The platform web view: one page with its history, driven by the tab controller.
// Main thread only. The delegate is not owned and must outlive the view or be unset first.
class WebView {
  public:
    virtual ~WebView() = default;

    virtual void setDelegate(WebViewDelegate* delegate) = 0;

    // Loading. Each goes through shouldStartLoad with NavigationType::Other first.
    // GET and POST are supported; header fields and body are sent as given, except that a
    // "Referer" of another origin goes out as that origin only, as a browser sends it (the
    // view's request() keeps it whole).
    virtual void loadRequest(const UrlRequest& request) = 0;
    // `baseUrl` resolves the page's relative addresses and becomes its document address;
    // empty means "about:blank".
    virtual void loadHTMLString(std::string_view html, std::string_view baseUrl) = 0;
    virtual void loadData(std::string_view data, std::string_view mimeType,
                          std::string_view textEncodingName, std::string_view baseUrl) = 0;
    // A load in progress ends with didFailLoad (UrlError::kCancelled).
    virtual void stopLoading() = 0;
    virtual void reload() = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    // True from the moment the application asks for a load (loadRequest, loadHTMLString,
    // loadData) until the view has told the delegate the end of it, or refused it, or the
    // application stopped loading; also while a load the page started runs. A load that a newer
    // one replaces may still end after the newer one was asked for: the view is loading then,
    // during that end's didFinishLoad or didFailLoad too. During the end of the last load it is
    // false.
    virtual bool isLoading() const = 0;

    // The request of the main document shown (address after redirects, header fields and body
    // it was loaded with); empty url before the first document.
    virtual WebRequest request() const = 0;

    // Runs the script in the page's main document and returns its result as text: strings as
    // they are, numbers in script notation ("800", "1.5"), booleans "true"/"false"; anything
    // else, an exception or no answer in time gives "".
    virtual std::string stringByEvaluatingJavaScript(std::string_view script) = 0;

    // The view on screen.
    virtual void setHidden(bool hidden) = 0;
    virtual bool isHidden() const = 0;
    virtual void setFrame(const ViewRect& frame) = 0;
    // The width of the frame is the view width the page's window.innerWidth is compared with.
    virtual ViewRect frame() const = 0;
    virtual void setTag(int tag) = 0;
    virtual int tag() const = 0;

    // The page's scroll position as the content offset of a scroll view whose content starts
    // `contentInsetTop` below its top: a page scrolled to its top has y == -contentInsetTop.
    virtual ViewPoint contentOffset() const = 0;
    virtual void setContentOffset(const ViewPoint& offset) = 0;
    virtual void setContentInsetTop(double inset) = 0;
    virtual double contentInsetTop() const = 0;
    // Whether a tap on the status bar may scroll the page to its top.
    virtual void setScrollsToTop(bool scrollsToTop) = 0;
    virtual bool scrollsToTop() const = 0;

    // Where the view is in its window. `view` lies inside this view when it is the view itself
    // or one of its descendants; a view laid over the page (a picker) is not.
    virtual bool containsView(ViewHandle view) const = 0;
    // Whether the window point lies within the view's bounds.
    virtual bool containsPoint(const ViewPoint& windowPoint) const = 0;
    // The window point in the view's own coordinates (0,0 at the view's top left).
    virtual ViewPoint convertFromWindow(const ViewPoint& windowPoint) const = 0;

    // Runs the script like stringByEvaluatingJavaScript, but in the application's own script
    // world: it sees the page's document, but the page's scripts can neither see nor replace
    // what runs there. The page script and every call of it run here.
    virtual std::string evaluateInAppWorld(std::string_view script) = 0;
    // The same without waiting for the answer: `done` gets it later from the run loop, never
    // from inside this call or an engine callback and never while an evaluation waits; not at
    // all when the view goes first.
    virtual void evaluateInAppWorldLater(std::string_view script,
                                         std::function<void(std::string)> done) = 0;

    // Media in pages plays only after the user's action when true.
    virtual void setMediaPlaybackRequiresUserAction(bool required) = 0;
};

}  // namespace md
