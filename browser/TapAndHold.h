#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>

#include "platform/RunLoop.h"
#include "platform/WebView.h"

namespace md {

// "TapAndHoldNotification": one finger rested on the window long enough. `x` and `y` are
// window coordinates; `view` is the view the touch began in.
struct TapAndHoldNotification {
    double x = 0;
    double y = 0;
    ViewHandle view = kNoView;
};

// Where tap-and-hold announcements are posted and heard. Observers run synchronously, in the
// order they subscribed. Main thread only; it must outlive every subscription.
class TapAndHoldCenter {
  public:
    using Observer = std::function<void(const TapAndHoldNotification&)>;

    // Hearing stops when the subscription is destroyed or reset.
    class Subscription {
      public:
        Subscription() = default;
        Subscription(Subscription&& other) noexcept;
        Subscription& operator=(Subscription&& other) noexcept;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription();
        void reset();

      private:
        friend class TapAndHoldCenter;
        Subscription(TapAndHoldCenter* center, std::size_t id) : center_(center), id_(id) {}
        TapAndHoldCenter* center_ = nullptr;
        std::size_t id_ = 0;
    };

    TapAndHoldCenter() = default;
    TapAndHoldCenter(const TapAndHoldCenter&) = delete;
    TapAndHoldCenter& operator=(const TapAndHoldCenter&) = delete;

    [[nodiscard]] Subscription subscribe(Observer observer);
    void post(const TapAndHoldNotification& notification);
    std::size_t observerCount() const { return observers_.size(); }

  private:
    void unsubscribe(std::size_t id);

    std::map<std::size_t, std::shared_ptr<Observer>> observers_;
    std::size_t nextId_ = 1;
};

// One pointer event of the window, as data: what happened to the touches that belong to it.
struct PointerEvent {
    enum class Phase { Began, Moved, Stationary, Ended, Cancelled };
    Phase phase = Phase::Began;
    // Touches of this window in the event; anything but one cancels a pending announcement.
    int touches = 1;
    ViewPoint windowPoint;
    ViewHandle target = kNoView;
};

// The window's tap-and-hold detection: one finger resting for kHoldSeconds without drifting
// kDriftPoints or more in either direction posts a notification. Fed every pointer event after
// the window delivered it. Main thread only; the run loop and the center must outlive it.
class TapAndHoldDetector {
  public:
    static constexpr double kHoldSeconds = 0.5;
    static constexpr double kDriftPoints = 15;

    TapAndHoldDetector(RunLoop& loop, TapAndHoldCenter& center);

    void sendEvent(const PointerEvent& event);
    bool isPending() const { return timer_.isValid(); }

  private:
    void cancel() { timer_.invalidate(); }
    void tapAndHoldAction(ViewHandle view);

    RunLoop& loop_;
    TapAndHoldCenter& center_;
    ViewPoint tapLocation_;
    ScopedTimer timer_;
};

}  // namespace md
