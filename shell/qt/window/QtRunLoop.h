#pragma once

#include <QObject>
#include <unordered_map>

#include "platform/RunLoop.h"

class QTimer;

namespace md {

// The core's main thread on Qt's event loop: the thread that created this object (the
// application's thread). post() may be called from any thread; timers are scheduled and
// cancelled on the main thread only, as the port says. Owns its timers; destroying the loop
// cancels them.
class QtRunLoop final : public QObject, public RunLoop {
    Q_OBJECT

  public:
    explicit QtRunLoop(QObject* parent = nullptr);
    ~QtRunLoop() override;

    void post(Task task) override;
    TimerId schedule(double seconds, Task task, bool repeats = false) override;
    void cancel(TimerId id) override;
    bool isMainThread() const override;

  private:
    // Main thread only.
    std::unordered_map<TimerId, QTimer*> timers_;
    TimerId nextId_ = 1;
};

}  // namespace md
