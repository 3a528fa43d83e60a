/*
 * Turns a resting finger into an announcement. The detector starts a timer when a single touch
 * begins and drops it on drift, release or a second finger; if the timer fires, the center calls
 * its observers before post returns. Each observer stays registered as long as the Subscription
 * handed out for it, which removes it by id.
 */
#include "browser/TapAndHold.h"

#include <cmath>
#include <vector>

namespace md {

TapAndHoldCenter::Subscription::Subscription(Subscription&& other) noexcept
    : center_(other.center_), id_(other.id_) {
    // The source must be emptied, or its destructor would unsubscribe the id that now belongs to
    // this object.
    other.center_ = nullptr;
    other.id_ = 0;
}

TapAndHoldCenter::Subscription& TapAndHoldCenter::Subscription::operator=(
    Subscription&& other) noexcept {
    // Without this check a self-move would end its own subscription in reset.
    if (this != &other) {
        reset();
        center_ = other.center_;
        id_ = other.id_;
        other.center_ = nullptr;
        other.id_ = 0;
    }
    return *this;
}

TapAndHoldCenter::Subscription::~Subscription() { reset(); }

void TapAndHoldCenter::Subscription::reset() {
    // Clearing center_ afterwards makes a repeated reset, or the destructor after one, do nothing.
    if (center_) center_->unsubscribe(id_);
    center_ = nullptr;
    id_ = 0;
}

TapAndHoldCenter::Subscription TapAndHoldCenter::subscribe(Observer observer) {
    // Ids only rise, so the map's key order is the order of subscribing; 0 is left to empty
    // subscriptions.
    const std::size_t id = nextId_++;
    observers_.emplace(id, std::make_shared<Observer>(std::move(observer)));
    return Subscription(this, id);
}

void TapAndHoldCenter::unsubscribe(std::size_t id) { observers_.erase(id); }

void TapAndHoldCenter::post(const TapAndHoldNotification& notification) {
    // An observer may subscribe or unsubscribe others while it runs: walk a snapshot, and skip
    // the observers that left meanwhile.
    std::vector<std::pair<std::size_t, std::weak_ptr<Observer>>> snapshot;
    for (const auto& [id, observer] : observers_) snapshot.emplace_back(id, observer);
    for (const auto& [id, weak] : snapshot) {
        if (!observers_.contains(id)) continue;
        // The locked pointer keeps the function alive while it runs, even if it unsubscribes
        // itself.
        if (auto observer = weak.lock()) (*observer)(notification);
    }
}

TapAndHoldDetector::TapAndHoldDetector(RunLoop& loop, TapAndHoldCenter& center)
    : loop_(loop), center_(center) {}

void TapAndHoldDetector::sendEvent(const PointerEvent& event) {
    if (event.touches != 1) {
        cancel();
        return;
    }
    switch (event.phase) {
        case PointerEvent::Phase::Began: {
            tapLocation_ = event.windowPoint;
            cancel();
            const ViewHandle view = event.target;
            timer_ = ScopedTimer(
                loop_, loop_.schedule(kHoldSeconds, [this, view] { tapAndHoldAction(view); }));
            break;
        }
        case PointerEvent::Phase::Moved:
            // Drift is measured from where the touch began, not from the last move: from x = 100,
            // 114 keeps the timer and 115 cancels it.
            if (std::fabs(event.windowPoint.x - tapLocation_.x) >= kDriftPoints ||
                std::fabs(event.windowPoint.y - tapLocation_.y) >= kDriftPoints) {
                cancel();
            }
            break;
        case PointerEvent::Phase::Stationary:
            break;
        case PointerEvent::Phase::Ended:
        case PointerEvent::Phase::Cancelled:
            cancel();
            break;
    }
}

void TapAndHoldDetector::tapAndHoldAction(ViewHandle view) {
    // The timer has fired: forget it without cancelling, then announce.
    timer_ = ScopedTimer();
    center_.post({tapLocation_.x, tapLocation_.y, view});
}

}  // namespace md
