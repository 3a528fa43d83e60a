#include "shell/qt/web/DelegateQueue.h"

#include <QPointer>
#include <QTimer>
#include <QWebEngineView>
#include <algorithm>
#include <utility>

#include "platform/WebView.h"

namespace md {

namespace {

// Inside a callback from the engine: the engine cannot answer page script until we return.
int engineCallbackDepth = 0;
// Nested waits in progress (evaluations, challenges), in any view.
int waitDepth = 0;
// Queues whose held delegate calls resume when the last wait ends.
std::vector<DelegateQueue*> liveQueues;
// Engine views whose owner went away during a wait; deleted once no wait is in progress, so
// that no nested loop returns into a deleted page.
std::vector<QPointer<QWebEngineView>> retiredViews;

}  // namespace

class DelegateQueue::WaitScope {
  public:
    WaitScope() { ++waitDepth; }
    ~WaitScope() {
        if (--waitDepth > 0) return;
        for (auto& view : retiredViews) {
            if (view) view->deleteLater();
        }
        retiredViews.clear();
        QTimer::singleShot(0, [] { DelegateQueue::deliverAllPending(); });
    }
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;
};

DelegateQueue::EngineCallback::EngineCallback() { ++engineCallbackDepth; }

DelegateQueue::EngineCallback::~EngineCallback() { --engineCallbackDepth; }

DelegateQueue::DelegateQueue(WebView& view, std::weak_ptr<bool> ownerAlive)
    : view_(view), ownerAlive_(std::move(ownerAlive)), context_(std::make_unique<QObject>()) {
    liveQueues.push_back(this);
}

DelegateQueue::~DelegateQueue() {
    std::erase(liveQueues, this);
    // Waits of this view end now; they touch nothing of it after they return.
    for (QEventLoop* wait : activeWaits_) wait->quit();
}

void DelegateQueue::deliver(std::function<void()> call) {
    pendingCalls_.push_back(std::move(call));
    scheduleDelivery();
}

void DelegateQueue::deliverToDelegate(std::function<void(WebViewDelegate&, WebView&)> call) {
    deliver([this, call = std::move(call)] { callDelegate(call); });
}

void DelegateQueue::callDelegate(const std::function<void(WebViewDelegate&, WebView&)>& call) {
    if (delegate_) call(*delegate_, view_);
}

void DelegateQueue::whenOutsideEngine(std::function<void()> operation) {
    // Starting a load from inside the engine's own navigation callback re-enters it.
    if (engineCallbackDepth > 0) {
        QTimer::singleShot(0, context_.get(), std::move(operation));
    } else {
        operation();
    }
}

bool DelegateQueue::wait(QEventLoop& loop, int timeoutMs, QEventLoop::ProcessEventsFlags flags) {
    std::weak_ptr<bool> alive = ownerAlive_;
    WaitScope scope;
    activeWaits_.push_back(&loop);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec(flags);
    if (alive.expired()) return false;
    std::erase(activeWaits_, &loop);
    return true;
}

bool DelegateQueue::insideEngineCallback() { return engineCallbackDepth > 0; }

void DelegateQueue::dispose(QWebEngineView* view) {
    if (waitDepth > 0 || engineCallbackDepth > 0) {
        view->setParent(nullptr);
        retiredViews.push_back(view);
        if (waitDepth == 0) view->deleteLater();
    } else {
        delete view;
    }
}

void DelegateQueue::scheduleDelivery() {
    if (deliveryScheduled_) return;
    deliveryScheduled_ = true;
    QTimer::singleShot(0, context_.get(), [this] {
        deliveryScheduled_ = false;
        deliverPending();
    });
}

void DelegateQueue::deliverPending() {
    std::weak_ptr<bool> alive = ownerAlive_;
    while (!pendingCalls_.empty()) {
        // Resumed by the end of the last wait (deliverAllPending).
        if (waitDepth > 0 || engineCallbackDepth > 0) return;
        std::function<void()> call = std::move(pendingCalls_.front());
        pendingCalls_.pop_front();
        call();
        if (alive.expired()) return;
    }
}

void DelegateQueue::deliverAllPending() {
    for (DelegateQueue* queue : liveQueues) {
        if (!queue->pendingCalls_.empty()) queue->scheduleDelivery();
    }
}

}  // namespace md
