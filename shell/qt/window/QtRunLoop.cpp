#include "shell/qt/window/QtRunLoop.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace md {

QtRunLoop::QtRunLoop(QObject* parent) : QObject(parent) {}

QtRunLoop::~QtRunLoop() {
    for (auto& [id, timer] : timers_) delete timer;
}

void QtRunLoop::post(Task task) {
    // A queued call to an object of the main thread is the one thread switch of the desktop app.
    QMetaObject::invokeMethod(
        this, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

RunLoop::TimerId QtRunLoop::schedule(double seconds, Task task, bool repeats) {
    const TimerId id = nextId_++;
    auto* timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(!repeats);
    timer->setInterval(static_cast<int>(std::lround(std::max(0.0, seconds) * 1000.0)));
    connect(timer, &QTimer::timeout, this, [this, id, repeats, task = std::move(task)] {
        // A one-shot timer is gone before its task runs, so the task may schedule anew or cancel
        // its own id without effect. The task lives in the lambda, so it is kept alive by a copy.
        const Task run = task;
        if (!repeats) cancel(id);
        run();
    });
    timers_.emplace(id, timer);
    timer->start();
    return id;
}

void QtRunLoop::cancel(TimerId id) {
    const auto found = timers_.find(id);
    if (found == timers_.end()) return;
    QTimer* timer = found->second;
    timers_.erase(found);
    timer->stop();
    // The timer may be the one whose timeout is running right now.
    timer->deleteLater();
}

bool QtRunLoop::isMainThread() const { return QThread::currentThread() == thread(); }

}  // namespace md
