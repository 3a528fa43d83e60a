#pragma once

#include <QEventLoop>
#include <QObject>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QWebEngineView;

namespace md {

class WebView;
class WebViewDelegate;

// The way from one web view to its delegate, and the nested waits of all views. Main thread
// only; owned by its view and gone with it.
//
// The engine answers page script asynchronously and calls us from inside its own tasks, where
// it cannot make progress until we return. Load events are therefore queued and delivered from
// the event loop in order, never from inside an engine task, and held while any view waits in
// a nested loop (an evaluation) or the engine is inside one of its
// callbacks; the end of the last wait resumes every view's queue.
class DelegateQueue {
  public:
    // Marks a callback from the engine for as long as it lives: the engine cannot answer page
    // script, and must not be re-entered, until the callback returns.
    class EngineCallback {
      public:
        EngineCallback();
        ~EngineCallback();
        EngineCallback(const EngineCallback&) = delete;
        EngineCallback& operator=(const EngineCallback&) = delete;
    };

    // `ownerAlive` expires when the view goes; calls and waits check it before touching the
    // view again.
    DelegateQueue(WebView& view, std::weak_ptr<bool> ownerAlive);
    ~DelegateQueue();

    DelegateQueue(const DelegateQueue&) = delete;
    DelegateQueue& operator=(const DelegateQueue&) = delete;

    void setDelegate(WebViewDelegate* delegate) { delegate_ = delegate; }
    WebViewDelegate* delegate() const { return delegate_; }

    // Queues a call; calls are delivered from the event loop in order.
    void deliver(std::function<void()> call);
    // Queues a call to the delegate; dropped when the view has none at delivery.
    void deliverToDelegate(std::function<void(WebViewDelegate&, WebView&)> call);
    // Calls the delegate now, when the view has one; for calls being delivered.
    void callDelegate(const std::function<void(WebViewDelegate&, WebView&)>& call);
    // Runs `operation` now, or right after the engine's callback when inside one.
    void whenOutsideEngine(std::function<void()> operation);

    // Runs `loop` until it quits or `timeoutMs` pass, holding every view's delegate calls
    // meanwhile. Returns false when the view went away during the wait: the caller must not
    // touch it then. A view that goes ends its own waits.
    bool wait(QEventLoop& loop, int timeoutMs,
              QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);

    static bool insideEngineCallback();
    // Deletes the engine view of a view that goes: now, or once no wait is in progress, so
    // that no nested loop returns into a deleted page.
    static void dispose(QWebEngineView* view);

  private:
    class WaitScope;

    void scheduleDelivery();
    void deliverPending();
    static void deliverAllPending();

    WebView& view_;
    std::weak_ptr<bool> ownerAlive_;
    WebViewDelegate* delegate_ = nullptr;
    // Context of the delivery timers: they end with the queue.
    std::unique_ptr<QObject> context_;
    // Nested loops waiting for this view's page (evaluations, a challenge), innermost last.
    std::vector<QEventLoop*> activeWaits_;
    std::deque<std::function<void()>> pendingCalls_;
    bool deliveryScheduled_ = false;
};

}  // namespace md
