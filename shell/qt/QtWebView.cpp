/*
 * Drives one Qt WebEngine page and reports to a delegate. The engine puts a navigation to
 * decideNavigation, which usually asks the delegate at once; the allowed request waits in pending_
 * until loadCommitted makes it current_. The start and end of a load come in through
 * loadingChanged and go out through a queue emptied from the event loop. Script evaluation and
 * login challenges block in nested event loops, where the view may be destroyed, so the code after
 * such a wait checks alive_ before it touches members.
 */
#include "shell/qt/QtWebView.h"

#include <QAuthenticator>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEngineHistory>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "platform/HostTrust.h"
#include "shell/qt/QtWebPage.h"
#include "shell/qt/QtWebProfile.h"

namespace md {

namespace {

// Inside a callback from the engine: the engine cannot answer page script until we return.
int engineCallbackDepth = 0;
// Nested waits in progress (evaluations, challenges), in any view.
int waitDepth = 0;
// Views whose held delegate calls resume when the last wait ends.
std::vector<QtWebView*> liveViews;
// Engine views whose owner went away during a wait; deleted once no wait is in progress, so
// that no nested loop returns into a deleted page.
std::vector<QPointer<QWebEngineView>> retiredViews;

// A click the page script reported explains a navigation to the same address for this long;
// takeLinkClick drops older ones.
constexpr qint64 kLinkClickLifetimeMs = 3000;
// Bounds the lists of refused navigations, link clicks and allowed submissions. An entry whose
// counterpart does not come would otherwise stay; past the bound the oldest one goes.
constexpr size_t kMaxRemembered = 16;

// How engine load errors read as the platform's network errors.
struct NetErrorMapping {
    int netError;
    int code;
};
// A code not listed here comes out of errorFor as kUnknown. List an engine code once: the scan
// there does not stop at a match, so a later entry would win.
constexpr NetErrorMapping kNetErrors[] = {
    {-3, UrlError::kCancelled},                 // ERR_ABORTED
    {-7, UrlError::kTimedOut},                  // ERR_TIMED_OUT
    {-100, UrlError::kNetworkConnectionLost},   // ERR_CONNECTION_CLOSED
    {-101, UrlError::kNetworkConnectionLost},   // ERR_CONNECTION_RESET
    {-102, UrlError::kCannotConnectToHost},     // ERR_CONNECTION_REFUSED
    {-104, UrlError::kCannotConnectToHost},     // ERR_CONNECTION_FAILED
    {-105, UrlError::kCannotFindHost},          // ERR_NAME_NOT_RESOLVED
    {-106, UrlError::kCannotConnectToHost},     // ERR_INTERNET_DISCONNECTED
    {-109, UrlError::kCannotConnectToHost},     // ERR_ADDRESS_UNREACHABLE
    {-118, UrlError::kTimedOut},                // ERR_CONNECTION_TIMED_OUT
    {-137, UrlError::kCannotFindHost},          // ERR_NAME_RESOLUTION_FAILED
    {-300, UrlError::kBadURL},                  // ERR_INVALID_URL
    {-301, UrlError::kUnsupportedURL},          // ERR_DISALLOWED_URL_SCHEME
    {-302, UrlError::kUnsupportedURL},          // ERR_UNKNOWN_URL_SCHEME
    {-310, UrlError::kHTTPTooManyRedirects},    // ERR_TOO_MANY_REDIRECTS
    {-312, UrlError::kCannotConnectToHost},     // ERR_UNSAFE_PORT
    {-324, UrlError::kBadServerResponse},       // ERR_EMPTY_RESPONSE
    {-6, UrlError::kFileDoesNotExist},          // ERR_FILE_NOT_FOUND
    {-10, UrlError::kNoPermissionsToReadFile},  // ERR_ACCESS_DENIED
};

std::string encoded(const QUrl& url) { return url.toEncoded().toStdString(); }

// The length is passed along because a string_view need not end in a null character.
QUrl urlOf(std::string_view text) {
    return QUrl(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

// Two addresses that differ just in the part after # count as the same; a different query makes
// them different.
bool sameDocumentAddress(const QUrl& a, const QUrl& b) {
    return a.adjusted(QUrl::RemoveFragment) == b.adjusted(QUrl::RemoveFragment);
}

// Numbers as script writes them: integers without a fraction, others in their shortest form.
std::string scriptNumber(double value) {
    // Script spells these values its own way, while std::to_chars would write nan and inf.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    if (value == std::trunc(value) && std::fabs(value) < 1e21) {
        return std::to_string(static_cast<long long>(value));
    }
    char text[64];
    // Without a precision argument to_chars writes the fewest digits that read back as the same
    // value, so 0.1 stays 0.1.
    auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : std::string();
}

// Turns the engine's answer into the text the application receives. Objects and lists come out
// empty, just as undefined does, so a script that wants to hand back structured data has to turn
// it into a string itself.
std::string scriptText(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::QString:
            return value.toString().toStdString();
        case QMetaType::Bool:
            return value.toBool() ? "true" : "false";
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return std::to_string(value.toLongLong());
        case QMetaType::Double:
        case QMetaType::Float:
            return scriptNumber(value.toDouble());
        default:
            return {};  // undefined, null, objects, lists
    }
}

// The "Referer" the engine sends for a navigation from `from` to `to` under its default
// policy: the whole address within one origin, only the origin across origins, nothing from a
// secure page to an insecure one or from a page that is not on the web.
QString refererFor(const QUrl& from, const QUrl& to) {
    const QString scheme = from.scheme();
    if (scheme != u"http" && scheme != u"https") return {};
    if (scheme == u"https" && to.scheme() != u"https") return {};
    // Same scheme, host and port: a page at /a?x=1#top refers with its whole address except #top,
    // and a user name or password in it is left out as well.
    if (from.scheme() == to.scheme() && from.host() == to.host() && from.port() == to.port()) {
        return from.adjusted(QUrl::RemoveFragment | QUrl::RemoveUserInfo)
            .toString(QUrl::FullyEncoded);
    }
    // Taking the path away also takes its leading slash, so one is put back: from /a?x=1 the
    // scheme, host, port and a single / remain.
    return from.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                         QUrl::RemoveUserInfo)
               .toString(QUrl::FullyEncoded) +
           u'/';
}

QString readResource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

// Gives two digits for each byte, so 16 bytes make 32 characters. Small values are padded to keep
// the length fixed: 10 becomes 0a.
QString randomHex(int bytes) {
    QString text;
    for (int i = 0; i < bytes; ++i) {
        text +=
            QString::number(QRandomGenerator::system()->bounded(256), 16).rightJustified(2, u'0');
    }
    return text;
}

}  // namespace

// The engine drops a "Referer" given with a request the application loads; this puts the
// application's header fields on the main-frame request of that load as it goes out. The
// engine refuses to send a whole address to another origin (it fails the load), so the
// referer goes out as a link from that page would send it: across origins only the origin.
class QtWebView::OwnLoadFields final : public QWebEngineUrlRequestInterceptor {
  public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    // Arms the interceptor for one load and must run before that load starts. A second call
    // replaces what the first one expected.
    void expect(const QUrl& url, const HeaderFields& fields) {
        url_ = url;
        fields_ = fields;
    }

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        // Images, frames and main-frame requests for other addresses go out unchanged and leave
        // the expectation in place.
        if (info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame ||
            info.requestUrl() != url_) {
            return;
        }
        for (const auto& [name, value] : fields_.all()) {
            QByteArray text = QByteArray::fromStdString(value);
            if (QByteArray::fromStdString(name).compare("Referer", Qt::CaseInsensitive) == 0) {
                text = refererFor(QUrl(QString::fromUtf8(text)), url_).toUtf8();
                // When the policy allows no referer, the field is left out rather than sent empty.
                if (text.isEmpty()) continue;
            }
            info.setHttpHeader(QByteArray::fromStdString(name), text);
        }
        // Disarms the interceptor, so a later navigation to the same address does not carry these
        // fields again.
        url_.clear();
    }

  private:
    QUrl url_;
    HeaderFields fields_;
};

// Marks the stretch in which the engine has called in and waits for the return. Meanwhile
// whenOutsideEngine postpones its work, script evaluation gives no answer and queued delegate
// calls stay queued. It counts instead of setting a flag because a callback can arrive while
// another is still on the stack.
class QtWebView::EngineCallbackScope {
  public:
    EngineCallbackScope() { ++engineCallbackDepth; }
    ~EngineCallbackScope() { --engineCallbackDepth; }
    EngineCallbackScope(const EngineCallbackScope&) = delete;
    EngineCallbackScope& operator=(const EngineCallbackScope&) = delete;
};

// Surrounds a nested event loop. An evaluation made while a login challenge waits brings the count
// to 2; when it returns the count is 1 and nothing is released. The outer wait brings it to 0, and
// then the retired engine views are deleted and the held calls resume.
class QtWebView::WaitScope {
  public:
    WaitScope() { ++waitDepth; }
    ~WaitScope() {
        if (--waitDepth > 0) return;
        for (auto& view : retiredViews) {
            if (view) view->deleteLater();
        }
        retiredViews.clear();
        // Started from the event loop, not from this destructor, so the delegate is not called
        // while the function that waited is still on the stack. The call is static and goes
        // through liveViews, so a view destroyed in between is simply not visited.
        QTimer::singleShot(0, [] { QtWebView::deliverAllPending(); });
    }
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;
};

QtWebView::QtWebView(QtWebProfile& profile) : QtWebView(profile, Options()) {}

QtWebView::QtWebView(QtWebProfile& profile, Options options)
    : profile_(profile), options_(options), context_(std::make_unique<QObject>()) {
    view_ = new QWebEngineView();
    page_ = new QtWebPage(profile.engineProfile(), this, view_);
    view_->setPage(page_);
    // Lives with the engine view, which may outlive this object for a moment.
    ownLoadFields_ = new OwnLoadFields(view_);
    page_->setUrlRequestInterceptor(ownLoadFields_);
    // The timer belongs to context_, so it ends with the connections when the destructor resets
    // that object.
    abandonedLoadTimer_ = new QTimer(context_.get());
    abandonedLoadTimer_->setSingleShot(true);
    // The grace period ran out and no download request explained why the engine gave the load up,
    // so it ends as an ordinary cancellation.
    QObject::connect(abandonedLoadTimer_, &QTimer::timeout, context_.get(), [this] {
        finishAbandonedLoad(WebError{WebError::Domain::Network, UrlError::kCancelled, "cancelled",
                                     abandonedLoad_ ? encoded(*abandonedLoad_) : ""});
    });
    // The scripts run when a document is created, so they have to be in place before the first
    // load.
    installPageScripts();
    connectPage();
    liveViews.push_back(this);
}

QtWebView::~QtWebView() {
    // First of all, so that deliverAllPending cannot reach a view that is being taken apart.
    liveViews.erase(std::remove(liveViews.begin(), liveViews.end(), this), liveViews.end());
    // Waits of this view end now; they touch nothing of it after they return.
    for (QEventLoop* wait : activeWaits_) wait->quit();
    context_.reset();  // ends every connection and timer that calls back into this view
    // The page can live on inside a retired engine view, so it has to let go of this object now.
    if (page_) page_->detach();
    if (!view_) return;
    view_->hide();
    // Engine code or a nested loop may still be running below this call and would return into the
    // deleted page. The engine view is therefore hidden, taken out of its parent and kept for
    // later.
    if (waitDepth > 0 || engineCallbackDepth > 0) {
        view_->setParent(nullptr);
        retiredViews.push_back(view_);
        // With just an engine callback on the stack, deleteLater is enough, as it acts once the
        // event loop has control again. During a wait it could act inside the nested loop, so
        // there the last WaitScope asks for the deletion instead.
        if (waitDepth == 0) view_->deleteLater();
    } else {
        delete view_.data();
    }
}

QWidget* QtWebView::widget() const { return view_; }

void QtWebView::installPageScripts() {
    // Letters first: the token is also a property name and a console prefix.
    token_ = QStringLiteral("md") + randomHex(16);
    // Known to the page's world too, so nothing of the token goes into it.
    submitEvent_ = QStringLiteral("md-submit-") + randomHex(4);

    // Runs in a separate script world: it shares the document with the page but not its variables,
    // so the page's own script does not see the token as a global name.
    QWebEngineScript bridge;
    bridge.setName(QStringLiteral("melodrift-page-bridge"));
    bridge.setWorldId(QWebEngineScript::ApplicationWorld);
    bridge.setInjectionPoint(QWebEngineScript::DocumentCreation);
    bridge.setRunsOnSubFrames(true);
    bridge.setSourceCode(readResource(QStringLiteral(":/melodrift/webview/PageBridge.js"))
                             .replace(QStringLiteral("%TOKEN%"), token_)
                             .replace(QStringLiteral("%SUBMIT_EVENT%"), submitEvent_));

    // Runs among the page's own scripts, where it can meet the objects they use. It is given just
    // the event name, which is what links it to the bridge in the other world.
    QWebEngineScript hook;
    hook.setName(QStringLiteral("melodrift-submit-hook"));
    hook.setWorldId(QWebEngineScript::MainWorld);
    hook.setInjectionPoint(QWebEngineScript::DocumentCreation);
    hook.setRunsOnSubFrames(true);
    hook.setSourceCode(readResource(QStringLiteral(":/melodrift/webview/SubmitHook.js"))
                           .replace(QStringLiteral("%SUBMIT_EVENT%"), submitEvent_));

    page_->scripts().insert(bridge);
    page_->scripts().insert(hook);
}

void QtWebView::connectPage() {
    QObject* context = context_.get();
    QObject::connect(page_, &QWebEnginePage::loadingChanged, context,
                     [this](const QWebEngineLoadingInfo& info) { loadingChanged(info); });
    QObject::connect(page_, &QWebEnginePage::certificateError, context,
                     [this](const QWebEngineCertificateError& error) { certificateError(error); });
    QObject::connect(page_, &QWebEnginePage::authenticationRequired, context,
                     [this](const QUrl& url, QAuthenticator* authenticator) {
                         authenticationRequired(url, authenticator);
                     });
    QObject::connect(page_, &QWebEnginePage::scrollPositionChanged, context, [this] {
        // Several scroll changes before the next delivery make one didScroll: five changes in a
        // row queue a single call. The flag is cleared before the delegate runs, so scrolling done
        // by the delegate is reported again.
        if (scrollQueued_) return;
        scrollQueued_ = true;
        deliver([this] {
            scrollQueued_ = false;
            if (delegate_) delegate_->didScroll(*this);
        });
    });
}

// --- Loading ---------------------------------------------------------------------------------

void QtWebView::loadRequest(const UrlRequest& request) {
    // The request is captured by copy because the operation may run after this method has
    // returned.
    whenOutsideEngine([this, request] {
        if (!page_) return;
        // Forgets the base address of an earlier HTML string; otherwise a data: address loaded
        // here would be shown to the delegate under that base.
        contentBaseUrl_.reset();
        // Kept for decideNavigation: the engine will ask about the address alone, and the delegate
        // should see the method, body and header fields too.
        ownLoad_ = request;
        ownLoadFields_->expect(urlOf(request.url), request.headers);
        // POST in any letter case is sent as POST and everything else as GET, the two methods
        // QWebEngineHttpRequest offers.
        const bool post =
            QString::fromStdString(request.method).compare(u"POST", Qt::CaseInsensitive) == 0;
        QWebEngineHttpRequest http(urlOf(request.url),
                                   post ? QWebEngineHttpRequest::Post : QWebEngineHttpRequest::Get);
        for (const auto& [name, value] : request.headers.all()) {
            http.setHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
        }
        if (post) http.setPostData(QByteArray::fromStdString(request.body));
        page_->load(http);
    });
}

void QtWebView::loadHTMLString(std::string_view html, std::string_view baseUrl) {
    whenOutsideEngine([this, html = std::string(html), base = urlOf(baseUrl)] {
        if (!page_) return;
        // The engine loads such content as a data: address. decideNavigation uses this base to
        // tell the delegate the address the application gave.
        contentBaseUrl_ = base;
        page_->setHtml(QString::fromStdString(html), base);
    });
}

void QtWebView::loadData(std::string_view data, std::string_view mimeType,
                         std::string_view textEncodingName, std::string_view baseUrl) {
    QString type = QString::fromStdString(std::string(mimeType));
    // Text/html with the encoding utf-8 becomes text/html;charset=utf-8. An empty encoding leaves
    // the type as it is.
    if (!textEncodingName.empty()) {
        type += QStringLiteral(";charset=") + QString::fromStdString(std::string(textEncodingName));
    }
    whenOutsideEngine(
        [this, data = QByteArray::fromStdString(std::string(data)), type, base = urlOf(baseUrl)] {
            if (!page_) return;
            contentBaseUrl_ = base;
            page_->setContent(data, type, base);
        });
}

void QtWebView::stopLoading() {
    whenOutsideEngine([this] {
        if (!page_) return;
        // A load in its grace period has already stopped in the engine, so its cancellation goes
        // out now. That also clears startReported_, which keeps the next check from expecting
        // another stop report.
        if (abandonedLoad_) {
            finishAbandonedLoad(WebError{WebError::Domain::Network, UrlError::kCancelled,
                                         "cancelled", encoded(*abandonedLoad_)});
        }
        // Lets the engine's stop report end the load as cancelled at once, without the grace
        // period. It is set just for a load whose start was reported; the next start clears it.
        if (startReported_) stopRequested_ = true;
        page_->triggerAction(QWebEnginePage::Stop);
    });
}

void QtWebView::reload() {
    whenOutsideEngine([this] {
        if (page_) page_->triggerAction(QWebEnginePage::Reload);
    });
}

void QtWebView::goBack() {
    whenOutsideEngine([this] {
        if (page_) page_->history()->back();
    });
}

void QtWebView::goForward() {
    whenOutsideEngine([this] {
        if (page_) page_->history()->forward();
    });
}

bool QtWebView::canGoBack() const { return page_ && page_->history()->canGoBack(); }

bool QtWebView::canGoForward() const { return page_ && page_->history()->canGoForward(); }

// Follows the engine's reports, not the delegate's calls: it changes when an event is queued,
// which may be before the delegate hears of it. It stays true while an abandoned load waits for
// its explanation.
bool QtWebView::isLoading() const { return startReported_; }

// The request behind the document last committed. A navigation still under way does not show up
// here.
WebRequest QtWebView::request() const { return current_; }

void QtWebView::whenOutsideEngine(std::function<void()> operation) {
    // Starting a load from inside the engine's own navigation callback re-enters it.
    if (engineCallbackDepth > 0) {
        // Tied to context_, so the operation is dropped if the view is destroyed before the event
        // loop gets to it.
        QTimer::singleShot(0, context_.get(), std::move(operation));
    } else {
        operation();
    }
}

// --- Script ----------------------------------------------------------------------------------

std::string QtWebView::stringByEvaluatingJavaScript(std::string_view script) {
    if (!page_) return {};
    const QString source = QString::fromUtf8(script.data(), static_cast<qsizetype>(script.size()));
    // The engine cannot answer until its callback returns, so waiting here would last until the
    // timeout. The script is still started, but the caller gets an empty string.
    if (engineCallbackDepth > 0) {
        page_->runJavaScript(source, QWebEngineScript::MainWorld);
        return {};
    }
    // Shared with the answer callback, which may come after the wait gave up.
    struct Evaluation {
        // Empty until the script has answered, which keeps an answer of empty text apart from no
        // answer yet.
        std::optional<std::string> result;
        QEventLoop* loop = nullptr;
    };
    auto evaluation = std::make_shared<Evaluation>();
    page_->runJavaScript(source, QWebEngineScript::MainWorld, [evaluation](const QVariant& value) {
        evaluation->result = scriptText(value);
        if (evaluation->loop) evaluation->loop->quit();
    });
    if (!evaluation->result) {
        // Read before the wait, like the weak pointer below, because the view may be gone
        // afterwards.
        const int timeout = options_.evaluationTimeoutMs;
        std::weak_ptr<bool> alive = alive_;
        WaitScope wait;
        QEventLoop loop;
        evaluation->loop = &loop;
        activeWaits_.push_back(&loop);
        // The timer has the loop as its context, so it cannot fire on a loop that has already gone
        // out of scope.
        QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
        // Clicks and keys are held back, so the user cannot act on the application in the middle
        // of what looks to the caller like a plain function call.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        // An answer that comes after the timeout still runs its callback. With this pointer
        // cleared it merely fills the shared result and does not touch the dead loop.
        evaluation->loop = nullptr;
        // The list is a member of the view, so it may be used only if the view outlived the wait.
        if (!alive.expired()) std::erase(activeWaits_, &loop);
    }
    // A timeout returns an empty string, which the caller cannot tell from a script that gave
    // undefined.
    return evaluation->result.value_or(std::string());
}

// --- Navigation decisions --------------------------------------------------------------------

WebRequest QtWebView::requestFor(const QUrl& url, bool mainFrame) const {
    // The engine hands over little more than an address, so the rest is rebuilt here from the page
    // now shown and the profile. A frame's request names that page as its main document; a
    // main-frame request names itself.
    WebRequest request;
    request.url = encoded(url);
    request.mainFrame = mainFrame;
    request.mainDocumentUrl = mainFrame ? request.url : encoded(page_->url());
    const QString referer = refererFor(page_->url(), url);
    if (!referer.isEmpty()) request.headers.set("Referer", referer.toStdString());
    if (!profile_.userAgent().isEmpty()) {
        request.headers.set("User-Agent", profile_.userAgent().toStdString());
    }
    return request;
}

// Returns whether the engine may go on. Page callbacks are split off first and are refused
// whatever the delegate says. A form submission that was allowed earlier passes without a second
// question. What remains is put to the delegate, and a view without one allows it.
bool QtWebView::decideNavigation(const QUrl& url, QWebEnginePage::NavigationType type,
                                 bool mainFrame) {
    EngineCallbackScope scope;
    // Remembers a refused main-frame address, since the engine will still report a start and a
    // stop for it and loadingChanged has to recognise them. Refused frames leave no trace.
    auto refuse = [&] {
        if (mainFrame) {
            refusedNavigations_.push_back({url});
            if (refusedNavigations_.size() > kMaxRemembered) {
                refusedNavigations_.erase(refusedNavigations_.begin());
            }
        }
        return false;
    };

    if (url.scheme().compare(QLatin1String(kPageCallbackScheme), Qt::CaseInsensitive) == 0) {
        // Never loaded. Decided from the event loop, where the handler may run page script.
        WebRequest request = requestFor(url, mainFrame);
        const NavigationType kind =
            type == QWebEnginePage::NavigationTypeLinkClicked && takeLinkClick(url)
                ? NavigationType::LinkClicked
                : NavigationType::Other;
        deliver([this, request, kind] {
            if (delegate_) delegate_->shouldStartLoad(*this, request, kind);
        });
        return refuse();
    }

    if (type == QWebEnginePage::NavigationTypeFormSubmitted) {
        // A captured POST the delegate allowed already, now sent by the page itself.
        if (auto allowed = takeAllowedSubmission(url)) {
            // The captured request holds the body, which this navigation does not show. Passed on
            // through pending_, it lets loadCommitted remember the entry as a POST.
            if (mainFrame) {
                pending_ = allowed->request;
                pendingType_ = NavigationType::FormSubmitted;
            }
            return true;
        }
    }

    WebRequest request = requestFor(url, mainFrame);
    if (type == QWebEnginePage::NavigationTypeTyped && mainFrame) {
        // A load of the application's own: no page referred to it.
        request.headers.remove("Referer");
        if (url.scheme() == u"data" && contentBaseUrl_) {
            // An HTML string or data: the page is known by its base address.
            request.url = contentBaseUrl_->isEmpty() ? "about:blank" : encoded(*contentBaseUrl_);
            request.mainDocumentUrl = request.url;
            // Used up by this one navigation, so a later data: address goes by its own name.
            contentBaseUrl_.reset();
        } else if (ownLoad_ && urlOf(ownLoad_->url) == url) {
            // Replaces just the UrlRequest part with what the application asked for. That drops
            // the User-Agent filled in by requestFor, so it is added again below unless the
            // application set its own.
            static_cast<UrlRequest&>(request) = *ownLoad_;
            request.url = encoded(url);
            if (!request.headers.has("User-Agent") && !profile_.userAgent().isEmpty()) {
                request.headers.set("User-Agent", profile_.userAgent().toStdString());
            }
        }
        // Cleared even when the address did not match, so that a request left over from an earlier
        // load cannot be taken for a later one.
        ownLoad_.reset();
    }
    // Comes before the delegate's question because it may swap the request for the stored POST of
    // a history entry, and the delegate should see that one.
    const NavigationType kind = navigationTypeFor(url, type, mainFrame, request);
    if (delegate_) {
        std::weak_ptr<bool> alive = alive_;
        const bool allowed = delegate_->shouldStartLoad(*this, request, kind);
        // The delegate may have dropped the view; its page is detached then.
        if (alive.expired()) return false;
        // A refused navigation leaves pending_ alone, so a load already on its way keeps its
        // request.
        if (!allowed) return refuse();
    }
    if (mainFrame) {
        pending_ = std::move(request);
        pendingType_ = kind;
    }
    return true;
}

NavigationType QtWebView::navigationTypeFor(const QUrl& url, QWebEnginePage::NavigationType type,
                                            bool mainFrame, WebRequest& request) {
    QWebEngineHistory* history = page_->history();
    // Looks for a POST remembered at this history index with the same address. On a match it also
    // overwrites the caller's request, so the body and header fields come back with it.
    auto resubmission = [&](int index) {
        auto found = postEntries_.find(index);
        if (!mainFrame || found == postEntries_.end() || urlOf(found->second.url) != url) {
            return false;
        }
        request = found->second;
        return true;
    };
    switch (type) {
        case QWebEnginePage::NavigationTypeLinkClicked:
            // The engine counts every navigation a page starts as a link; only an activated
            // link is one.
            return takeLinkClick(url) ? NavigationType::LinkClicked : NavigationType::Other;
        case QWebEnginePage::NavigationTypeFormSubmitted:
            return NavigationType::FormSubmitted;
        case QWebEnginePage::NavigationTypeBackForward: {
            // The engine does not say in which direction the step goes, so both neighbours are
            // tried: from index 3 first 2, then 4. A stored POST counts only if its address is the
            // one asked for.
            const int current = history->currentItemIndex();
            if (resubmission(current - 1) || resubmission(current + 1)) {
                return NavigationType::FormResubmitted;
            }
            return NavigationType::BackForward;
        }
        case QWebEnginePage::NavigationTypeReload:
            return resubmission(history->currentItemIndex()) ? NavigationType::FormResubmitted
                                                             : NavigationType::Reload;
        default:
            return NavigationType::Other;
    }
}

bool QtWebView::takeLinkClick(const QUrl& url) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // With the lifetime of 3000 ms, a click 3000 ms old still counts and one 3001 ms old is
    // removed.
    std::erase_if(linkClicks_,
                  [now](const auto& click) { return now - click.second > kLinkClickLifetimeMs; });
    auto found = std::find_if(linkClicks_.begin(), linkClicks_.end(),
                              [&](const auto& click) { return click.first == url; });
    if (found == linkClicks_.end()) return false;
    // One click explains one navigation. If script then sends the page to the same address again,
    // that is no longer taken for a link.
    linkClicks_.erase(found);
    return true;
}

// Finds the approval for a submission the page now sends itself, and removes it, so that a
// repeated submission to the same address has to be captured and allowed again. The part after #
// is ignored in the comparison.
std::optional<QtWebView::AllowedSubmission> QtWebView::takeAllowedSubmission(const QUrl& url) {
    auto found =
        std::find_if(allowedSubmissions_.begin(), allowedSubmissions_.end(),
                     [&](const auto& allowed) { return sameDocumentAddress(allowed.url, url); });
    if (found == allowedSubmissions_.end()) return std::nullopt;
    // Moved out before the erase, which destroys the element.
    AllowedSubmission allowed = std::move(*found);
    allowedSubmissions_.erase(found);
    return allowed;
}

// --- Messages from the page ------------------------------------------------------------------

void QtWebView::consoleMessage(const QString& message) {
    // Only our page script knows the token; the page's own console lines are not ours to read.
    if (!message.startsWith(token_ + u' ')) return;
    // A message is the token, one space and a JSON object. The token has 2 + 32 = 34 characters,
    // so the JSON starts at index 35. Text that does not parse gives an empty object, whose kind
    // matches neither branch.
    const QJsonObject object =
        QJsonDocument::fromJson(message.mid(token_.size() + 1).toUtf8()).object();
    const QString kind = object.value(u"kind").toString();
    if (kind == u"link") {
        // Stored with the time of arrival until takeLinkClick claims it for a navigation or finds
        // it too old.
        linkClicks_.emplace_back(QUrl(object.value(u"url").toString()),
                                 QDateTime::currentMSecsSinceEpoch());
        if (linkClicks_.size() > kMaxRemembered) linkClicks_.erase(linkClicks_.begin());
    } else if (kind == u"submit") {
        submissionCaptured(object);
    }
}

void QtWebView::submissionCaptured(const QJsonObject& message) {
    // The nonce is later placed inside script source, so its form is checked first. A message that
    // fails the check is dropped, and no decision goes back for it.
    static const QRegularExpression kNonce(QStringLiteral("^[0-9a-f]{32}$"));
    const QString nonce = message.value(u"nonce").toString();
    if (!kNonce.match(nonce).hasMatch()) return;
    const QUrl action(message.value(u"url").toString());
    const bool mainFrame = message.value(u"mainFrame").toBool();

    WebRequest request;
    request.url = encoded(action);
    request.method = "POST";
    request.mainFrame = mainFrame;
    request.mainDocumentUrl = mainFrame ? request.url : encoded(page_->url());
    // The body travels as base64 because it may hold bytes that JSON text cannot carry.
    request.body =
        QByteArray::fromBase64(message.value(u"body").toString().toLatin1()).toStdString();
    request.headers.set("Content-Type", message.value(u"contentType").toString().toStdString());
    const QString origin = message.value(u"origin").toString();
    if (!origin.isEmpty()) request.headers.set("Origin", origin.toStdString());
    // Uses the address of the frame that holds the form, which may differ from the page's own
    // address that requestFor works with.
    const QString referer = refererFor(QUrl(message.value(u"frameUrl").toString()), action);
    if (!referer.isEmpty()) request.headers.set("Referer", referer.toStdString());
    if (!profile_.userAgent().isEmpty()) {
        request.headers.set("User-Agent", profile_.userAgent().toStdString());
    }

    // The answer is not given here: the page script keeps the submission until decide is called
    // with its nonce. Asked from the queue, the delegate is outside the console callback and can
    // evaluate script.
    deliver([this, request, nonce] {
        std::weak_ptr<bool> alive = alive_;
        const bool allowed =
            !delegate_ || delegate_->shouldStartLoad(*this, request, NavigationType::FormSubmitted);
        if (alive.expired() || !page_) return;
        if (allowed) {
            // Has to be stored before the page hears the decision: on approval it sends the form,
            // and decideNavigation then looks for this entry.
            allowedSubmissions_.push_back({urlOf(request.url), request});
            if (allowedSubmissions_.size() > kMaxRemembered) {
                allowedSubmissions_.erase(allowedSubmissions_.begin());
            }
        }
        // The token is the name of the bridge's object in its own world. The decision is inserted
        // without quotes, so the script receives a boolean.
        page_->runJavaScript(QStringLiteral("window['%1'].decide('%2', %3)")
                                 .arg(token_, nonce, allowed ? u"true" : u"false"),
                             QWebEngineScript::ApplicationWorld);
    });
}

// --- Load events -----------------------------------------------------------------------------

void QtWebView::loadingChanged(const QWebEngineLoadingInfo& info) {
    // Finds out whether this report belongs to a navigation the view refused; the address is all
    // that links the two.
    auto refused = std::find_if(refusedNavigations_.begin(), refusedNavigations_.end(),
                                [&](const RefusedNavigation& r) { return r.url == info.url(); });
    // Clears the loading state at once but queues the delegate's call, so several reports in a row
    // keep their order.
    const auto fail = [this](WebError error) {
        startReported_ = false;
        deliver([this, error] {
            if (delegate_) delegate_->didFailLoad(*this, error);
        });
    };
    // Begins a new load: whatever a stop request, a cancelled login or a rejected certificate left
    // behind from the previous one must not colour its outcome.
    const auto start = [this, &info] {
        startReported_ = true;
        startedUrl_ = info.url();
        stopRequested_ = false;
        authenticationCancelled_ = false;
        certificateErrorText_.clear();
        deliver([this] {
            if (delegate_) delegate_->didStartLoad(*this);
        });
    };

    switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            if (refused != refusedNavigations_.end()) {
                // The entry stays in the list, because the stop or failure that follows must be
                // kept from the delegate too.
                refused->startSwallowed = true;
                return;
            }
            // This also clears startReported_, so the check below does not cancel the same load a
            // second time.
            if (abandonedLoad_) {
                finishAbandonedLoad(WebError{WebError::Domain::Network, UrlError::kCancelled,
                                             "cancelled", encoded(*abandonedLoad_)});
            }
            // A load that a new one replaced ends before the new one starts.
            if (startReported_) {
                fail(WebError{WebError::Domain::Network, UrlError::kCancelled, "cancelled",
                              encoded(startedUrl_)});
            }
            start();
            return;

        case QWebEngineLoadingInfo::LoadSucceededStatus:
            // Before the delegate's call is queued, so that request() already describes the new
            // document when didFinishLoad arrives.
            loadCommitted();
            // A page came through, so the count of earlier login attempts no longer matters and
            // the next challenge starts at 0.
            authenticationFailures_.clear();
            // A success with no reported start gets one here, which keeps starts and ends in
            // pairs.
            if (!startReported_) start();
            startReported_ = false;
            deliver([this] {
                if (delegate_) delegate_->didFinishLoad(*this);
            });
            return;

        case QWebEngineLoadingInfo::LoadFailedStatus:
            if (refused != refusedNavigations_.end()) {
                const bool swallowed = refused->startSwallowed;
                refusedNavigations_.erase(refused);
                // If the start was not swallowed, the refusal hit a load the delegate knows about,
                // and its failure is reported below.
                if (swallowed) return;
            }
            // A server's error page is still a page the view shows.
            if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain &&
                !authenticationCancelled_) {
                loadCommitted();
                if (!startReported_) start();
                startReported_ = false;
                deliver([this] {
                    if (delegate_) delegate_->didFinishLoad(*this);
                });
                return;
            }
            if (!startReported_) start();
            // No document will be committed for this load. A request left here would be taken for
            // that of the next document.
            pending_.reset();
            fail(errorFor(info));
            return;

        case QWebEngineLoadingInfo::LoadStoppedStatus:
            if (refused != refusedNavigations_.end()) {
                const bool swallowed = refused->startSwallowed;
                refusedNavigations_.erase(refused);
                // A refused redirect ends a load that was reported as started.
                if (!swallowed && startReported_) {
                    fail(WebError{WebError::Domain::Network, UrlError::kCancelled, "cancelled",
                                  encoded(info.url())});
                }
                return;
            }
            // The delegate was told of no load, so there is none to end.
            if (!startReported_) return;
            pending_.reset();
            if (stopRequested_) {
                fail(WebError{WebError::Domain::Network, UrlError::kCancelled, "cancelled",
                              encoded(info.url())});
                return;
            }
            // The engine gives a load up without saying why; when it was content the view
            // will not show, the download request follows at once (contentNotShown).
            abandonedLoad_ = info.url();
            // startReported_ stays set in the meantime. Four things can end the wait: this timer,
            // contentNotShown, the start of another load or stopLoading.
            abandonedLoadTimer_->start(options_.abandonedLoadGraceMs);
            return;
    }
}

void QtWebView::contentNotShown(const QUrl& url) {
    const WebError error{WebError::Domain::WebEngine, WebError::kFrameLoadInterrupted,
                         "Frame load interrupted", encoded(url)};
    // The download explains the load that just stopped, so it fails as interrupted and not as
    // cancelled.
    if (abandonedLoad_) {
        finishAbandonedLoad(error);
        return;
    }
    // A download no load of the main document led to (a frame, a download link): reported as
    // a load of its own, so that every start has its end.
    if (!startReported_) {
        deliver([this] {
            if (delegate_) delegate_->didStartLoad(*this);
        });
    }
    startReported_ = false;
    deliver([this, error] {
        if (delegate_) delegate_->didFailLoad(*this, error);
    });
}

// Ends the grace period in one place. The error is passed by value and built beforehand, because
// abandonedLoad_, from which the callers take the address, is cleared here. Without an error the
// state is cleared and the delegate hears nothing.
void QtWebView::finishAbandonedLoad(std::optional<WebError> error) {
    abandonedLoadTimer_->stop();
    abandonedLoad_.reset();
    startReported_ = false;
    if (!error) return;
    deliver([this, error = *error] {
        if (delegate_) delegate_->didFailLoad(*this, error);
    });
}

// Records the document the engine now shows. It takes the request that decideNavigation left in
// pending_, or rebuilds one from the address, then corrects it for redirects and updates the list
// of history entries reached by POST.
void QtWebView::loadCommitted() {
    const QUrl shown = page_->url();
    WebRequest request = pending_ ? std::move(*pending_) : requestFor(shown, true);
    pending_.reset();
    if (urlOf(request.url) != shown && request.method == "POST") {
        // Redirected after a POST: the document came from a plain GET.
        request.method = "GET";
        request.body.clear();
        request.headers.remove("Content-Type");
        request.headers.remove("Origin");
    }
    // After a redirect this is the final address, not the one the navigation began with.
    request.url = encoded(shown);
    request.mainDocumentUrl = request.url;
    request.mainFrame = true;

    const int index = page_->history()->currentItemIndex();
    const bool historyStep = pendingType_ == NavigationType::BackForward ||
                             pendingType_ == NavigationType::Reload ||
                             pendingType_ == NavigationType::FormResubmitted;
    // A new page replaces the history from its position onward, so the POSTs stored there are gone
    // too. With entries at 2 and 4, a new page at index 2 removes both. Going back or forward and
    // reloading leave the history, and so the entries, as they are.
    if (!historyStep) postEntries_.erase(postEntries_.lower_bound(index), postEntries_.end());
    // Stored after the clean-up above, which would otherwise remove it. navigationTypeFor uses it
    // to recognise a resubmission.
    if (request.method == "POST") postEntries_[index] = request;
    pendingType_ = NavigationType::Other;
    current_ = std::move(request);
}

WebError QtWebView::errorFor(const QWebEngineLoadingInfo& info) const {
    WebError error;
    error.domain = WebError::Domain::Network;
    error.failingUrl = encoded(info.url());
    error.description = info.errorString().toStdString();
    // The text saved when the certificate was rejected says more about the cause than the engine's
    // general message, so it is preferred.
    if (info.errorDomain() == QWebEngineLoadingInfo::CertificateErrorDomain) {
        error.code = UrlError::kServerCertificateUntrusted;
        if (!certificateErrorText_.isEmpty())
            error.description = certificateErrorText_.toStdString();
        return error;
    }
    // loadingChanged treats other server error pages as finished loads, so this domain arrives
    // here only after a cancelled login.
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain) {
        error.code = UrlError::kUserCancelledAuthentication;
        return error;
    }
    error.code = UrlError::kUnknown;
    for (const auto& mapping : kNetErrors) {
        if (mapping.netError == info.errorCode()) error.code = mapping.code;
    }
    return error;
}

// --- Trust and authentication ----------------------------------------------------------------

void QtWebView::certificateError(const QWebEngineCertificateError& error) {
    // Accepting and rejecting are not const, so they need a copy. Copies share their state, and
    // the decision reaches the engine.
    QWebEngineCertificateError decision = error;
    // Lower case, so that the lookup does not depend on how the address was written.
    const std::string host = error.url().host().toLower().toStdString();
    if (profile_.hostTrust().allowsAnyCertificate(host)) {
        decision.acceptCertificate();
    } else {
        // errorFor gives this text as the description of the failure that follows the rejection.
        certificateErrorText_ = error.description();
        decision.rejectCertificate();
    }
}

// Answers the engine's login request before returning, because the credentials must be in the
// authenticator by then. The delegate may answer during the call or later from a dialog; a
// timeout, a dropped callback or a missing delegate counts as a cancellation.
void QtWebView::authenticationRequired(const QUrl& url, QAuthenticator* authenticator) {
    EngineCallbackScope scope;
    AuthChallenge challenge;
    challenge.host = url.host().toStdString();
    // The port is filled in when the address leaves it out, so both spellings of the same server
    // share one credential and one failure count.
    challenge.port = url.port(url.scheme() == u"https" ? 443 : 80);
    challenge.realm = authenticator->realm().toStdString();
    challenge.failingUrl = encoded(url);
    const std::string space = url.scheme().toStdString() + "://" + challenge.host + ":" +
                              std::to_string(challenge.port) + " " + challenge.realm;
    // Reads 0 for a space not met before. The count goes up whenever credentials are handed over
    // and is emptied by a successful load, so a second challenge in a row for the same space
    // arrives with 1.
    challenge.previousFailureCount = authenticationFailures_[space];
    challenge.proposedCredential = profile_.credential(space);
    // A remembered credential comes first; a user name in the address is used only when there is
    // none.
    if (!challenge.proposedCredential && !url.userName().isEmpty()) {
        challenge.proposedCredential =
            UrlCredential{url.userName().toStdString(), url.password().toStdString()};
    }

    // The answer may come much later, from a dialog; the engine has to wait for it here.
    struct Answer {
        bool done = false;
        std::optional<UrlCredential> credential;
        QEventLoop* loop = nullptr;
        void finish(std::optional<UrlCredential> given) {
            // The first answer counts. The guard's destructor also comes through here, and after a
            // real answer it changes nothing.
            if (done) return;
            done = true;
            credential = std::move(given);
            if (loop) loop->quit();
        }
    };
    // Dropping every copy of the answer unanswered cancels the challenge.
    struct AbandonGuard {
        std::shared_ptr<Answer> answer;
        explicit AbandonGuard(std::shared_ptr<Answer> a) : answer(std::move(a)) {}
        AbandonGuard(const AbandonGuard&) = delete;
        AbandonGuard& operator=(const AbandonGuard&) = delete;
        ~AbandonGuard() { answer->finish(std::nullopt); }
    };
    auto answer = std::make_shared<Answer>();
    std::weak_ptr<bool> alive = alive_;
    if (delegate_) {
        // This copy goes at the end of the block, which leaves the callback's copies. If the
        // delegate has already thrown its callback away, the answer is complete at that point and
        // no wait begins.
        auto guard = std::make_shared<AbandonGuard>(answer);
        delegate_->didReceiveAuthenticationChallenge(
            *this, challenge, [guard](std::optional<UrlCredential> credential) {
                guard->answer->finish(std::move(credential));
            });
    } else {
        answer->finish(std::nullopt);
    }
    // An answer given during the delegate's call needs no loop.
    if (!answer->done && !alive.expired()) {
        const int timeout = options_.authenticationTimeoutMs;
        WaitScope wait;
        QEventLoop loop;
        answer->loop = &loop;
        activeWaits_.push_back(&loop);
        QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
        // Unlike script evaluation, this loop lets user input through, since the user may have to
        // type into a dialog. On a timeout the credential stays empty, and the challenge ends as
        // cancelled.
        loop.exec();
        // A dialog answered after the timeout still reaches the shared answer but finds no loop to
        // quit.
        answer->loop = nullptr;
        if (!alive.expired()) std::erase(activeWaits_, &loop);
    }
    // The delegate may have dropped the view meanwhile; its page is detached then.
    if (alive.expired()) {
        *authenticator = QAuthenticator();
        return;
    }
    if (answer->credential) {
        authenticator->setUser(QString::fromStdString(answer->credential->user));
        authenticator->setPassword(QString::fromStdString(answer->credential->password));
        // Remembered before the server has judged it. If it is wrong, the next challenge proposes
        // it again with a higher failure count, from which the delegate can tell that it was
        // turned down.
        profile_.rememberCredential(space, *answer->credential);
        ++authenticationFailures_[space];
    } else {
        // A null authenticator tells the engine the challenge was cancelled.
        *authenticator = QAuthenticator();
        // Makes loadingChanged report the server's error page that follows as a failure instead of
        // a finished load.
        authenticationCancelled_ = true;
    }
}

// --- The view on screen ----------------------------------------------------------------------

void QtWebView::setHidden(bool hidden) {
    // Kept separately, because a widget also counts as hidden while it has not been shown yet.
    // isHidden tells what was last asked for.
    hidden_ = hidden;
    if (view_) view_->setHidden(hidden);
}

bool QtWebView::isHidden() const { return hidden_; }

void QtWebView::setFrame(const ViewRect& frame) {
    if (!view_) return;
    // Widgets sit on whole pixels, so each value is rounded by itself: 10.4 becomes 10 and 10.5
    // becomes 11. frame() gives back the rounded values.
    view_->setGeometry(
        static_cast<int>(std::lround(frame.x)), static_cast<int>(std::lround(frame.y)),
        static_cast<int>(std::lround(frame.width)), static_cast<int>(std::lround(frame.height)));
}

ViewRect QtWebView::frame() const {
    if (!view_) return {};
    const QRect geometry = view_->geometry();
    return {static_cast<double>(geometry.x()), static_cast<double>(geometry.y()),
            static_cast<double>(geometry.width()), static_cast<double>(geometry.height())};
}

ViewPoint QtWebView::contentOffset() const {
    if (!page_) return {0, -insetTop_};
    const QPointF position = page_->scrollPosition();
    // The offset counts from below the top inset: with an inset of 20, a page scrolled to its top
    // reports -20.
    return {position.x(), position.y() - insetTop_};
}

void QtWebView::setContentOffset(const ViewPoint& offset) {
    if (!page_) return;
    // Reverses contentOffset: with an inset of 20, -20 scrolls to 0, and -50 would give -30 and is
    // held at 0. The script runs later in the page, so contentOffset does not change at once.
    page_->runJavaScript(QStringLiteral("window.scrollTo(%1, %2)")
                             .arg(offset.x)
                             .arg(std::max(0.0, offset.y + insetTop_)),
                         QWebEngineScript::ApplicationWorld);
}

void QtWebView::setMediaPlaybackRequiresUserAction(bool required) {
    if (page_)
        page_->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, required);
}

// --- Delivery to the delegate ----------------------------------------------------------------

void QtWebView::deliver(std::function<void()> call) {
    // Calls go out in the order they were queued and not from within deliver itself, so the caller
    // can finish updating its state first.
    pendingCalls_.push_back(std::move(call));
    scheduleDelivery();
}

void QtWebView::scheduleDelivery() {
    // One timer empties the whole queue, so a second is not needed while it is pending. During
    // destruction context_ is already gone, and nothing more is scheduled.
    if (deliveryScheduled_ || !context_) return;
    deliveryScheduled_ = true;
    QTimer::singleShot(0, context_.get(), [this] {
        // Cleared before the calls run, so that one that queues another can schedule a further
        // turn.
        deliveryScheduled_ = false;
        deliverPending();
    });
}

void QtWebView::deliverPending() {
    std::weak_ptr<bool> alive = alive_;
    while (!pendingCalls_.empty()) {
        // Resumed by the end of the last wait (deliverAllPending).
        if (waitDepth > 0 || engineCallbackDepth > 0) return;
        std::function<void()> call = std::move(pendingCalls_.front());
        // Taken off the queue before it runs, because the call may add to the queue, start a wait
        // or destroy the view with the queue in it.
        pendingCalls_.pop_front();
        call();
        if (alive.expired()) return;
    }
}

void QtWebView::deliverAllPending() {
    for (QtWebView* view : liveViews) {
        // Just schedules. No delegate runs inside this loop, so liveViews cannot change while it
        // is being walked.
        if (!view->pendingCalls_.empty()) view->scheduleDelivery();
    }
}

}  // namespace md
