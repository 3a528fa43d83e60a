#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/WebView.h"
#include "shell/qt/web/DelegateQueue.h"
#include "shell/qt/web/LoadEvents.h"
#include "shell/qt/web/LoginAnswers.h"
#include "shell/qt/web/PageBridge.h"

class QAuthenticator;
class QObject;
class QWebEngineCertificateError;
class QWebEngineView;
class QWidget;

namespace md {

class OwnLoadFields;
class QtWebPage;
class QtWebProfile;

// The web view on QtWebEngine. Main thread only; the profile must outlive the view.
//
// The engine answers page script asynchronously and calls us from inside its own tasks, where
// it cannot make progress until we return. Hence:
// - stringByEvaluatingJavaScript waits in a nested event loop, bounded by
//   Options::evaluationTimeoutMs. Called while the engine is inside one of its callbacks (in
//   shouldStartLoad, during an authentication challenge) it cannot wait: the script runs right
//   after and the call returns "".
// - Load events reach the delegate from the event loop, never from inside an engine task, so
//   handlers may evaluate script; they are held while any evaluation waits (DelegateQueue).
// - Navigations to the page-callback scheme and captured POST submissions are decided the
//   same way, outside the engine's task; page links, history steps and other navigations are
//   decided synchronously.
// - POST forms are captured in the page before they are sent (PageBridge), so shouldStartLoad
//   sees their real body; an allowed submission is then sent by the page itself as it would
//   have been.
//
// The view composes those pieces: DelegateQueue (delegate calls and nested waits), LoadEvents
// (the engine's loading reports as load events), PageBridge (the page script's messages),
// LoginAnswers (login questions), OwnLoadFields (header fields of the application's own loads).
// It keeps the navigation decisions and the request of the document shown itself.
class QtWebView final : public WebView, private LoadEvents::Listener {
  public:
    struct Options {
        int evaluationTimeoutMs = 5000;
        // A load the engine abandons may turn out to be content it will not show; the engine
        // says so shortly after. Only then is the abandoned load reported as cancelled.
        int abandonedLoadGraceMs = 1000;
        // A load asked for counts as loading until the engine reports it; one the engine says
        // nothing about in this time no longer does.
        int unansweredRequestMs = 10000;
    };

    explicit QtWebView(QtWebProfile& profile);
    QtWebView(QtWebProfile& profile, Options options);
    ~QtWebView() override;

    QtWebView(const QtWebView&) = delete;
    QtWebView& operator=(const QtWebView&) = delete;

    // The widget that shows the page, owned by the view. Place it in a window before
    // setHidden(false): a widget without a parent shows as a window of its own.
    QWidget* widget() const;

    // A right-click on page content: called from the event loop right after the engine's
    // request with the window point and the view, in place of the engine's menu, which editable
    // fields and selected text keep. None: the engine's menu everywhere.
    using ContextMenuHandler = std::function<void(ViewPoint windowPoint, ViewHandle view)>;
    void setContextMenuHandler(ContextMenuHandler handler) {
        contextMenuHandler_ = std::move(handler);
    }

    // Holds the loads asked for from now on until releaseLoads() or the view is shown; only the
    // last one is made then. The engine starts a process for each page, and the page shown
    // first should not wait behind the others'.
    void holdLoads() { holdingLoads_ = true; }
    void releaseLoads();
    // Expires when the view goes.
    std::weak_ptr<bool> aliveToken() const { return alive_; }

    // WebView
    void setDelegate(WebViewDelegate* delegate) override { queue_.setDelegate(delegate); }
    void loadRequest(const UrlRequest& request) override;
    void loadHTMLString(std::string_view html, std::string_view baseUrl) override;
    void loadData(std::string_view data, std::string_view mimeType,
                  std::string_view textEncodingName, std::string_view baseUrl) override;
    void stopLoading() override;
    void reload() override;
    void goBack() override;
    void goForward() override;
    bool canGoBack() const override;
    bool canGoForward() const override;
    bool isLoading() const override { return loadEvents_.isLoading(); }
    WebRequest request() const override { return current_; }
    std::string stringByEvaluatingJavaScript(std::string_view script) override;
    void setHidden(bool hidden) override;
    bool isHidden() const override { return hidden_; }
    void setFrame(const ViewRect& frame) override;
    ViewRect frame() const override;
    void setTag(int tag) override { tag_ = tag; }
    int tag() const override { return tag_; }
    ViewPoint contentOffset() const override;
    void setContentOffset(const ViewPoint& offset) override;
    void setContentInsetTop(double inset) override { insetTop_ = inset; }
    double contentInsetTop() const override { return insetTop_; }
    void setScrollsToTop(bool scrollsToTop) override { scrollsToTop_ = scrollsToTop; }
    bool scrollsToTop() const override { return scrollsToTop_; }
    void setMediaPlaybackRequiresUserAction(bool required) override;
    // Handles are QWidget pointers.
    bool containsView(ViewHandle view) const override;
    bool containsPoint(const ViewPoint& windowPoint) const override;
    // The widget begins where the page does, below the controls: its top edge is at the
    // content inset, so that a point plus contentOffset() is a point of the page.
    ViewPoint convertFromWindow(const ViewPoint& windowPoint) const override;
    std::string evaluateInAppWorld(std::string_view script) override;
    void evaluateInAppWorldLater(std::string_view script,
                                 std::function<void(std::string)> done) override;

  private:
    friend class QtWebPage;
    friend class QtWebProfile;

    // From the page.
    bool decideNavigation(const QUrl& url, QWebEnginePage::NavigationType type, bool mainFrame);
    void consoleMessage(const QString& message) { bridge_->consoleMessage(message); }
    // From the profile: the engine turned a load into a download (which was not made).
    void contentNotShown(const QUrl& url) { loadEvents_.contentNotShown(url); }

    void connectPage();
    // Makes a load now (outside the engine's callbacks) or holds it.
    void startLoad(std::function<void()> load);
    void connectContextMenu();
    std::string evaluate(std::string_view script, quint32 worldId);
    void certificateError(const QWebEngineCertificateError& error);
    void authenticationRequired(const QUrl& url, QAuthenticator* authenticator);

    WebRequest requestFor(const QUrl& url, bool mainFrame) const;
    NavigationType navigationTypeFor(const QUrl& url, QWebEnginePage::NavigationType type,
                                     bool mainFrame, WebRequest& request);

    // LoadEvents::Listener
    void documentCommitted(bool serverErrorPage) override;
    void documentDropped() override { pending_.reset(); }

    QtWebProfile& profile_;
    Options options_;
    // Alive as long as the view; callbacks that may outlive it hold a weak copy.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Context of the page's connections to the view: they end with it.
    std::unique_ptr<QObject> context_;
    QPointer<QWebEngineView> view_;
    QPointer<QtWebPage> page_;
    // Owned by the engine view.
    OwnLoadFields* ownLoadFields_ = nullptr;

    DelegateQueue queue_;
    LoadEvents loadEvents_;
    LoginAnswers loginAnswers_;
    // Made with the page.
    std::optional<PageBridge> bridge_;
    bool scrollQueued_ = false;
    bool holdingLoads_ = false;
    std::function<void()> heldLoad_;

    // The main document shown and the one on its way.
    WebRequest current_;
    std::optional<WebRequest> pending_;
    NavigationType pendingType_ = NavigationType::Other;
    // The last load of the application's own, on its way to the navigation decision; for an
    // HTML string or data, its base address, reported instead of its data: URL.
    std::optional<UrlRequest> ownLoad_;
    std::optional<QUrl> contentBaseUrl_;
    // POST documents in the history, by history index: going back to one, or reloading it,
    // sends the form again.
    std::map<int, WebRequest> postEntries_;

    ContextMenuHandler contextMenuHandler_;
    bool hidden_ = false;
    int tag_ = 0;
    double insetTop_ = 0;
    bool scrollsToTop_ = true;
};

}  // namespace md
