/*
 * Runs one web page in an engine view and translates between the engine and a WebViewDelegate. A
 * load is announced to loadEvents_, passes startLoad(), which may hold it, and starts outside
 * engine callbacks. The engine then asks decideNavigation(), which builds a request, puts it to
 * the delegate and keeps an allowed main-frame one in pending_. documentCommitted() turns that
 * into current_ and records POST documents by history index. Delegate calls may destroy the view,
 * so code that goes on after one checks a copy of alive_ first.
 */
#include "shell/qt/web/QtWebView.h"

#include <QAuthenticator>
#include <QEventLoop>
#include <QMenu>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineHistory>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "platform/HostTrust.h"
#include "shell/qt/web/EngineUrls.h"
#include "shell/qt/web/OwnLoadFields.h"
#include "shell/qt/web/QtWebPage.h"
#include "shell/qt/web/QtWebProfile.h"
#include "shell/qt/web/WebEngineErrors.h"

namespace md {

namespace {

// Numbers as script writes them: integers without a fraction, others in their shortest form.
std::string scriptNumber(double value) {
    // std::to_chars would write "nan" and "inf", which are not the spellings script uses.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    // 3.0 passes the test and becomes "3"; 0.5 does not and takes the shortest form below, "0.5".
    if (value == std::trunc(value) && std::fabs(value) < 1e21) {
        return std::to_string(static_cast<long long>(value));
    }
    // The shortest form of a double needs at most 24 characters. std::to_chars writes no
    // terminating zero, so the string is built from the start and end pointers.
    char text[64];
    auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : std::string();
}

// Callers get text only, so undefined, null or an object cannot be told from an empty string; a
// script that needs the difference has to return text of its own.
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

// Addresses the engine loads without a report or a decision: a move within the document shown,
// script. Asking for one starts no load.
bool loadsUnreported(const QUrl& url, const QUrl& shown) {
    if (!url.isValid() || url.scheme() == u"javascript") return true;
    // With "/page" shown, "/page#top" is a move within it. "/page" asked for again has no fragment
    // and counts as a load.
    return url.hasFragment() &&
           url.adjusted(QUrl::RemoveFragment) == shown.adjusted(QUrl::RemoveFragment);
}

// A certificate the engine holds a load for until the user answers: refused when every copy of
// the answer is dropped unanswered; nothing of the view is touched once it went.
class HeldCertificate {
  public:
    // `events` belongs to the view and is held by reference, so it may be used only after
    // viewAlive_ has been checked.
    HeldCertificate(QWebEngineCertificateError error, std::weak_ptr<bool> viewAlive,
                    LoadEvents& events)
        : error_(std::move(error)), viewAlive_(std::move(viewAlive)), events_(events) {}
    // Does nothing after a real answer, because answered_ is set by then.
    ~HeldCertificate() { answer(false); }
    // A copy would refuse the certificate when it is destroyed, even while the user is still
    // deciding.
    HeldCertificate(const HeldCertificate&) = delete;
    HeldCertificate& operator=(const HeldCertificate&) = delete;

    void answer(bool proceed) {
        if (answered_) return;
        answered_ = true;
        if (viewAlive_.expired()) return;
        if (proceed) {
            // The events hear of the acceptance before the engine is let go on with the load.
            events_.certificateAccepted();
            error_.acceptCertificate();
        } else {
            error_.rejectCertificate();
        }
    }

  private:
    QWebEngineCertificateError error_;
    std::weak_ptr<bool> viewAlive_;
    LoadEvents& events_;
    bool answered_ = false;
};

}  // namespace

QtWebView::QtWebView(QtWebProfile& profile) : QtWebView(profile, Options()) {}

QtWebView::QtWebView(QtWebProfile& profile, Options options)
    : profile_(profile),
      options_(options),
      context_(std::make_unique<QObject>()),
      queue_(*this, alive_),
      loadEvents_(queue_, *this, options.abandonedLoadGraceMs, options.unansweredRequestMs),
      loginAnswers_(*this, profile, queue_, alive_) {
    // The engine view owns the page and the interceptor, so all three go together. It has no
    // parent yet; the destructor sees to its end.
    view_ = new QWebEngineView();
    page_ = new QtWebPage(profile.engineProfile(), this, view_);
    view_->setPage(page_);
    // Lives with the engine view, which may outlive this object for a moment.
    ownLoadFields_ = new OwnLoadFields(view_);
    page_->setUrlRequestInterceptor(ownLoadFields_);
    // The scripts have to be in the page before its first load, because they are injected as a
    // document is created.
    bridge_.emplace(*page_, *this, profile_, queue_, alive_);
    connectPage();
    connectContextMenu();
}

void QtWebView::connectContextMenu() {
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(
        view_, &QWidget::customContextMenuRequested, context_.get(),
        [this](const QPoint& position) {
            // May be null, which counts as no editable field and no selection.
            const QWebEngineContextMenuRequest* request = view_->lastContextMenuRequest();
            // Editable fields and selected text keep the engine's Copy/Paste menu.
            const bool engineMenu =
                !contextMenuHandler_ ||
                (request && (request->isContentEditable() || !request->selectedText().isEmpty()));
            if (engineMenu) {
                QMenu* menu = view_->createStandardContextMenu();
                // popup() returns at once, so the menu has to delete itself when it closes.
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->popup(view_->mapToGlobal(position));
                return;
            }
            // The handler gets window coordinates, the same kind containsPoint() and
            // convertFromWindow() take.
            const QPointF inWindow = view_->mapTo(view_->window(), QPointF(position));
            // This runs inside the engine's own task, which must end before the page can
            // answer anything the handler asks: the handler runs right after it.
            QTimer::singleShot(0, context_.get(), [this, inWindow] {
                // Handler and engine view are tested again because either may have changed before
                // the timer fired. The timer itself is dropped together with context_ when this
                // object goes.
                if (contextMenuHandler_ && view_)
                    contextMenuHandler_({inWindow.x(), inWindow.y()},
                                        reinterpret_cast<ViewHandle>(view_.data()));
            });
        });
}

QtWebView::~QtWebView() {
    context_.reset();  // ends every connection that calls back into this view
    // The page lives on inside the engine view until that is disposed of, and could otherwise
    // still call its owner.
    if (page_) page_->detach();
    // Already null when something else, such as a parent widget, deleted the engine view first.
    if (!view_) return;
    view_->hide();
    DelegateQueue::dispose(view_);
}

QWidget* QtWebView::widget() const { return view_; }

// Each connection has context_ as its receiver, so resetting that one object ends them all. The
// lambdas may therefore use `this` without a check of their own.
void QtWebView::connectPage() {
    QObject* context = context_.get();
    QObject::connect(
        page_, &QWebEnginePage::loadingChanged, context,
        [this](const QWebEngineLoadingInfo& info) { loadEvents_.loadingChanged(info); });
    QObject::connect(page_, &QWebEnginePage::certificateError, context,
                     [this](const QWebEngineCertificateError& error) { certificateError(error); });
    QObject::connect(page_, &QWebEnginePage::authenticationRequired, context,
                     [this](const QUrl& url, QAuthenticator* authenticator) {
                         authenticationRequired(url, authenticator);
                     });
    QObject::connect(page_, &QWebEnginePage::titleChanged, context, [this](const QString& title) {
        // A page without a title of its own is named by its address; the tab names it then.
        const QUrl shown = page_->url();
        // Without its scheme an address reads "//host/page", and mid(2) takes off the slashes,
        // leaving "host/page". A title equal to any of the three forms is delivered as empty text.
        const bool own = title != shown.toString() &&
                         title != shown.toString(QUrl::RemoveScheme).mid(2) &&
                         title != shown.toDisplayString(QUrl::RemoveScheme).mid(2);
        queue_.deliverToDelegate(
            [text = own ? title.toStdString() : std::string()](
                WebViewDelegate& delegate, WebView& view) { delegate.didChangeTitle(view, text); });
    });
    QObject::connect(page_, &QWebEnginePage::scrollPositionChanged, context, [this] {
        // Many scroll signals may come before the queue runs; they end in one didScroll(). The
        // flag is cleared before that call, so a scroll made by the delegate is queued again.
        if (scrollQueued_) return;
        scrollQueued_ = true;
        queue_.deliver([this] {
            scrollQueued_ = false;
            if (WebViewDelegate* delegate = queue_.delegate()) delegate->didScroll(*this);
        });
    });
}

// --- Loading ---------------------------------------------------------------------------------

void QtWebView::loadRequest(const UrlRequest& request) {
    if (!page_) return;
    // Loading from now on, even when the engine takes the load up only after this returns.
    const QUrl url = urlFromText(request.url);
    // A move within the document or a script would leave the events waiting for a load that never
    // shows up.
    if (!loadsUnreported(url, page_->url())) loadEvents_.loadRequested(url, false);
    startLoad([this, request] {
        // The load may run much later than the call, so the page is tested again here.
        if (!page_) return;
        // A base address left from an earlier HTML load must not be taken for this one.
        contentBaseUrl_.reset();
        // Kept so that decideNavigation() can show the delegate the request as it was given; the
        // engine passes only the address there.
        ownLoad_ = request;
        ownLoadFields_->expect(urlFromText(request.url), request.headers);
        // "post" counts as well as "POST"; any other method goes out as GET, and then the body is
        // not attached.
        const bool post =
            QString::fromStdString(request.method).compare(u"POST", Qt::CaseInsensitive) == 0;
        QWebEngineHttpRequest http(urlFromText(request.url),
                                   post ? QWebEngineHttpRequest::Post : QWebEngineHttpRequest::Get);
        for (const auto& [name, value] : request.headers.all()) {
            http.setHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
        }
        if (post) http.setPostData(QByteArray::fromStdString(request.body));
        page_->load(http);
    });
}

void QtWebView::loadHTMLString(std::string_view html, std::string_view baseUrl) {
    if (!page_) return;
    loadEvents_.loadRequested(urlFromText(baseUrl), true);
    // The text is copied because the caller's view of it may be gone when a held or postponed load
    // finally runs.
    startLoad([this, html = std::string(html), base = urlFromText(baseUrl)] {
        if (!page_) return;
        // The engine asks about this load under a data: address; decideNavigation() puts the base
        // address in its place.
        contentBaseUrl_ = base;
        page_->setHtml(QString::fromStdString(html), base);
    });
}

void QtWebView::loadData(std::string_view data, std::string_view mimeType,
                         std::string_view textEncodingName, std::string_view baseUrl) {
    QString type = QString::fromStdString(std::string(mimeType));
    if (!textEncodingName.empty()) {
        // "text/html" and "utf-8" become "text/html;charset=utf-8"; with no encoding name the type
        // stays as given.
        type += QStringLiteral(";charset=") + QString::fromStdString(std::string(textEncodingName));
    }
    if (!page_) return;
    loadEvents_.loadRequested(urlFromText(baseUrl), true);
    startLoad([this, data = QByteArray::fromStdString(std::string(data)), type,
               base = urlFromText(baseUrl)] {
        if (!page_) return;
        contentBaseUrl_ = base;
        page_->setContent(data, type, base);
    });
}

void QtWebView::stopLoading() {
    // The announced request is forgotten at once, while stopping the engine may have to wait until
    // its callback has ended.
    loadEvents_.forgetRequest();
    // A held load never started: it is dropped without events.
    heldLoad_ = nullptr;
    queue_.whenOutsideEngine([this] {
        if (!page_) return;
        // Announced before the action, so that the end of the load it causes is already known to
        // be asked for.
        loadEvents_.stopRequested();
        page_->triggerAction(QWebEnginePage::Stop);
    });
}

// Reloading and history steps do not pass startLoad(), so they are neither held nor able to
// replace a held load. Each may run later than its call and tests page_ then.
void QtWebView::reload() {
    queue_.whenOutsideEngine([this] {
        if (page_) page_->triggerAction(QWebEnginePage::Reload);
    });
}

void QtWebView::goBack() {
    queue_.whenOutsideEngine([this] {
        if (page_) page_->history()->back();
    });
}

void QtWebView::goForward() {
    queue_.whenOutsideEngine([this] {
        if (page_) page_->history()->forward();
    });
}

bool QtWebView::canGoBack() const { return page_ && page_->history()->canGoBack(); }

bool QtWebView::canGoForward() const { return page_ && page_->history()->canGoForward(); }

// --- Script ----------------------------------------------------------------------------------

std::string QtWebView::stringByEvaluatingJavaScript(std::string_view script) {
    return evaluate(script, QWebEngineScript::MainWorld);
}

std::string QtWebView::evaluateInAppWorld(std::string_view script) {
    return evaluate(script, QWebEngineScript::ApplicationWorld);
}

// `done` runs from the queue, not inside the engine's callback, and gets empty text for undefined.
// It is not called at all when there is no page or the view goes first.
void QtWebView::evaluateInAppWorldLater(std::string_view script,
                                        std::function<void(std::string)> done) {
    if (!page_) return;
    const QString source = QString::fromUtf8(script.data(), static_cast<qsizetype>(script.size()));
    // The queue goes with the view, and with it an answer still on its way.
    std::weak_ptr<bool> alive = alive_;
    page_->runJavaScript(source, QWebEngineScript::ApplicationWorld,
                         [this, alive, done = std::move(done)](const QVariant& value) {
                             if (!alive.lock()) return;
                             queue_.deliver([done, answer = scriptText(value)] { done(answer); });
                         });
}

// Makes the engine's asynchronous call look synchronous by running a nested event loop until the
// answer comes or evaluationTimeoutMs has passed. A timeout gives empty text, the same as an
// undefined result.
std::string QtWebView::evaluate(std::string_view script, quint32 worldId) {
    if (!page_) return {};
    const QString source = QString::fromUtf8(script.data(), static_cast<qsizetype>(script.size()));
    // The engine cannot answer before its callback returns, so waiting here would only run into
    // the timeout. The script is still started, but its result is lost.
    if (DelegateQueue::insideEngineCallback()) {
        page_->runJavaScript(source, worldId);
        return {};
    }
    // Shared with the answer callback, which may come after the wait gave up.
    struct Evaluation {
        std::optional<std::string> result;
        QEventLoop* loop = nullptr;
    };
    auto evaluation = std::make_shared<Evaluation>();
    page_->runJavaScript(source, worldId, [evaluation](const QVariant& value) {
        evaluation->result = scriptText(value);
        if (evaluation->loop) evaluation->loop->quit();
    });
    // When the answer is already here the loop must not start, since nothing would quit it.
    if (!evaluation->result) {
        QEventLoop loop;
        evaluation->loop = &loop;
        // Clicks and keys stay queued during the wait, so the user cannot start other actions in
        // the middle of this call.
        queue_.wait(loop, options_.evaluationTimeoutMs, QEventLoop::ExcludeUserInputEvents);
        // The loop ends with this block, and a late answer must not reach for it. From here on
        // only locals are used, because the view may have gone during the wait.
        evaluation->loop = nullptr;
    }
    return evaluation->result.value_or(std::string());
}

// --- Navigation decisions --------------------------------------------------------------------

WebRequest QtWebView::requestFor(const QUrl& url, bool mainFrame) const {
    // The engine's question carries only the address, the type and the frame flag, so the header
    // fields are worked out from the page shown and the profile.
    WebRequest request;
    request.url = encodedUrl(url);
    request.mainFrame = mainFrame;
    request.mainDocumentUrl = mainFrame ? request.url : encodedUrl(page_->url());
    const QString referer = engineReferer(page_->url(), url);
    if (!referer.isEmpty()) request.headers.set("Referer", referer.toStdString());
    if (!profile_.userAgent().isEmpty()) {
        request.headers.set("User-Agent", profile_.userAgent().toStdString());
    }
    return request;
}

// Answers whether the engine may go on. Callback addresses are always refused, a submission
// allowed earlier passes without a second question, and everything else goes to the delegate, or
// is allowed when there is none. For the main frame an allowed request stays in pending_ until the
// document is committed.
bool QtWebView::decideNavigation(const QUrl& url, QWebEnginePage::NavigationType type,
                                 bool mainFrame) {
    // Marks the time spent in here as an engine callback, so script the delegate runs meanwhile
    // does not wait for its result.
    DelegateQueue::EngineCallback inside;
    auto refuse = [&] {
        // A refused sub-frame leaves the load of the page itself as it was.
        if (mainFrame) loadEvents_.navigationRefused(url);
        return false;
    };

    if (url.scheme().compare(QLatin1String(kPageCallbackScheme), Qt::CaseInsensitive) == 0) {
        // Never loaded. Decided from the event loop, where the handler may run page script.
        WebRequest request = requestFor(url, mainFrame);
        const NavigationType kind =
            type == QWebEnginePage::NavigationTypeLinkClicked && bridge_->takeLinkClick(url)
                ? NavigationType::LinkClicked
                : NavigationType::Other;
        // The delegate's answer is not used: the call only tells it of the address, and the
        // navigation is refused either way.
        queue_.deliverToDelegate([request, kind](WebViewDelegate& delegate, WebView& view) {
            delegate.shouldStartLoad(view, request, kind);
        });
        return refuse();
    }

    if (type == QWebEnginePage::NavigationTypeFormSubmitted) {
        // A captured POST the delegate allowed already, now sent by the page itself.
        if (auto allowed = bridge_->takeAllowedSubmission(url)) {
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
            request.url = contentBaseUrl_->isEmpty() ? "about:blank" : encodedUrl(*contentBaseUrl_);
            request.mainDocumentUrl = request.url;
            contentBaseUrl_.reset();
        } else if (ownLoad_ && urlFromText(ownLoad_->url) == url) {
            // Puts the address, method, header fields and body given to loadRequest() in place of
            // the rebuilt ones.
            static_cast<UrlRequest&>(request) = *ownLoad_;
            request.url = encodedUrl(url);
            if (!request.headers.has("User-Agent") && !profile_.userAgent().isEmpty()) {
                request.headers.set("User-Agent", profile_.userAgent().toStdString());
            }
        }
        // Cleared by every typed main-frame navigation, matching or not, so an old request cannot
        // be attached to a later load of the same address.
        ownLoad_.reset();
    }
    // Needed even without a delegate: the call may replace `request` by a recorded POST, and the
    // kind decides later how the history records are kept.
    const NavigationType kind = navigationTypeFor(url, type, mainFrame, request);
    if (WebViewDelegate* delegate = queue_.delegate()) {
        std::weak_ptr<bool> alive = alive_;
        const bool allowed = delegate->shouldStartLoad(*this, request, kind);
        // The delegate may have dropped the view; its page is detached then.
        if (alive.expired()) return false;
        if (!allowed) return refuse();
    }
    if (mainFrame) {
        if (type == QWebEnginePage::NavigationTypeTyped) loadEvents_.navigationAllowed(url);
        // Main frame only; a sub-frame loading in between must not overwrite the request of the
        // document still to come.
        pending_ = std::move(request);
        pendingType_ = kind;
    }
    return true;
}

// Besides naming the kind, this may change its arguments' world: a link click is used up, and for
// a return to a POST document `request` is overwritten with the recorded one.
NavigationType QtWebView::navigationTypeFor(const QUrl& url, QWebEnginePage::NavigationType type,
                                            bool mainFrame, WebRequest& request) {
    QWebEngineHistory* history = page_->history();
    auto resubmission = [&](int index) {
        auto found = postEntries_.find(index);
        // The address must match as well as the index, since the record may belong to another
        // entry than the one the engine is heading for.
        if (!mainFrame || found == postEntries_.end() || urlFromText(found->second.url) != url) {
            return false;
        }
        request = found->second;
        return true;
    };
    switch (type) {
        case QWebEnginePage::NavigationTypeLinkClicked:
            // The engine counts every navigation a page starts as a link; only an activated
            // link is one.
            return bridge_->takeLinkClick(url) ? NavigationType::LinkClicked
                                               : NavigationType::Other;
        case QWebEnginePage::NavigationTypeFormSubmitted:
            return NavigationType::FormSubmitted;
        case QWebEnginePage::NavigationTypeBackForward: {
            const int current = history->currentItemIndex();
            // The engine does not say which way it steps, so both neighbours are tried: from index
            // 3 first 2, then 4. The first match fills in `request`.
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

void QtWebView::documentCommitted(bool serverErrorPage) {
    const QUrl shown = page_->url();
    // A document can arrive without a decision left in pending_; its request is then rebuilt from
    // the address shown.
    WebRequest request = pending_ ? std::move(*pending_) : requestFor(shown, true);
    pending_.reset();
    if (urlFromText(request.url) != shown && request.method == "POST") {
        // Redirected after a POST: the document came from a plain GET.
        request.method = "GET";
        request.body.clear();
        request.headers.remove("Content-Type");
        request.headers.remove("Origin");
    }
    request.url = encodedUrl(shown);
    request.mainDocumentUrl = request.url;
    request.mainFrame = true;

    const int index = page_->history()->currentItemIndex();
    const bool historyStep = pendingType_ == NavigationType::BackForward ||
                             pendingType_ == NavigationType::Reload ||
                             pendingType_ == NavigationType::FormResubmitted;
    // A new navigation cuts off the forward history. With POST records at 2 and 3, going back to 1
    // and following a link commits at index 2, so both are erased. Back, forward and reload leave
    // the entries in place, and their records too.
    if (!historyStep) postEntries_.erase(postEntries_.lower_bound(index), postEntries_.end());
    if (request.method == "POST") postEntries_[index] = request;
    // Keeps a later commit without a decision from being taken for a history step.
    pendingType_ = NavigationType::Other;
    current_ = std::move(request);
    // A login that let a page through starts each protection space afresh.
    if (!serverErrorPage) loginAnswers_.forgetFailures();
}

// --- Trust and authentication ----------------------------------------------------------------

void QtWebView::certificateError(const QWebEngineCertificateError& error) {
    // The signal hands over a const reference, while answering needs an object that can be
    // changed; copies share the same answer.
    QWebEngineCertificateError decision = error;
    // A host the user's trust settings cover is accepted without any report to the delegate.
    if (profile_.hostTrust().allowsAnyCertificate(error.url().host().toStdString())) {
        decision.acceptCertificate();
        return;
    }
    WebError failure = WebEngineErrors::forCertificate(error);
    if (!error.isOverridable()) {
        // The reason is recorded before the rejection ends the load, so the failure can be
        // reported with it.
        loadEvents_.certificateRefused(failure);
        decision.rejectCertificate();
        return;
    }
    // The engine waits for the answer while the application goes on: the user answers in a
    // dialog, long after this callback returned.
    decision.defer();
    // Shared, because std::function needs a callable that can be copied and HeldCertificate cannot
    // be. When the last copy of the function goes unanswered, the destructor refuses.
    auto held = std::make_shared<HeldCertificate>(decision, alive_, loadEvents_);
    failure.answerCertificate = [held](bool proceed) { held->answer(proceed); };
    loadEvents_.certificateHeld(error.url(), failure);
}

void QtWebView::authenticationRequired(const QUrl& url, QAuthenticator* authenticator) {
    DelegateQueue::EngineCallback inside;
    // After Outcome::ViewGone nothing of this view may be touched.
    const LoginAnswers::Outcome outcome = loginAnswers_.answer(url, *authenticator);
    // `outcome` is a local, so the comparison is fine even when the view has gone.
    if (outcome == LoginAnswers::Outcome::Cancelled || outcome == LoginAnswers::Outcome::Deferred)
        loadEvents_.authenticationCancelled();
}

// --- The view on screen ----------------------------------------------------------------------

void QtWebView::setHidden(bool hidden) {
    hidden_ = hidden;
    if (view_) view_->setHidden(hidden);
    // Showing the view lets a held load go; hiding it again does not stop one already started.
    if (!hidden) releaseLoads();
}

void QtWebView::startLoad(std::function<void()> load) {
    if (holdingLoads_) {
        // Only the latest load is held: a second one asked for before the release replaces the
        // first, which then never starts.
        heldLoad_ = std::move(load);
        return;
    }
    queue_.whenOutsideEngine(std::move(load));
}

void QtWebView::releaseLoads() {
    // Cleared first, so a load asked for from now on goes straight to the engine.
    holdingLoads_ = false;
    if (!heldLoad_) return;
    std::function<void()> load = std::move(heldLoad_);
    // A moved-from std::function may still hold something, so it is emptied explicitly for the
    // next test.
    heldLoad_ = nullptr;
    queue_.whenOutsideEngine(std::move(load));
}

void QtWebView::setFrame(const ViewRect& frame) {
    if (!view_) return;
    // Each value is rounded by itself, halves away from zero: x 10.5 becomes 11 and width 99.4
    // becomes 99.
    view_->setGeometry(
        static_cast<int>(std::lround(frame.x)), static_cast<int>(std::lround(frame.y)),
        static_cast<int>(std::lround(frame.width)), static_cast<int>(std::lround(frame.height)));
}

bool QtWebView::containsView(ViewHandle view) const {
    if (!view_ || view == kNoView) return false;
    // The handle is a widget pointer in disguise and must belong to a living widget, because
    // isAncestorOf() walks up its parents.
    auto* widget = reinterpret_cast<QWidget*>(view);
    return widget == view_ || view_->isAncestorOf(widget);
}

bool QtWebView::containsPoint(const ViewPoint& windowPoint) const {
    if (!view_) return false;
    const QPoint local =
        view_->mapFrom(view_->window(), QPointF(windowPoint.x, windowPoint.y).toPoint());
    return view_->rect().contains(local);
}

ViewPoint QtWebView::convertFromWindow(const ViewPoint& windowPoint) const {
    if (!view_) return windowPoint;
    // With an inset of 50, a point 10 below the widget's top edge comes out as y 60.
    const QPointF local = view_->mapFrom(view_->window(), QPointF(windowPoint.x, windowPoint.y));
    // The widget shows the page from its top edge, below the controls, while the content
    // offset counts the inset above the page as a scroll view under the controls would: in
    // those coordinates the widget's top edge lies the inset down.
    return {local.x(), local.y() + insetTop_};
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
    // With an inset of 50, an unscrolled page gives y -50 and one scrolled by 120 gives 70.
    return {position.x(), position.y() - insetTop_};
}

void QtWebView::setContentOffset(const ViewPoint& offset) {
    if (!page_) return;
    // The reverse of contentOffset(): with an inset of 50, y 70 scrolls to 120, and anything below
    // -50 is held at the top, 0. The script runs asynchronously, so contentOffset() may still give
    // the old position right after this.
    page_->runJavaScript(QStringLiteral("window.scrollTo(%1, %2)")
                             .arg(offset.x)
                             .arg(std::max(0.0, offset.y + insetTop_)),
                         QWebEngineScript::ApplicationWorld);
}

void QtWebView::setMediaPlaybackRequiresUserAction(bool required) {
    // Set on this page's own settings, so other views of the same profile keep theirs.
    if (page_)
        page_->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, required);
}

}  // namespace md
