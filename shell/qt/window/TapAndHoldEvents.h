#pragma once

#include <QObject>
#include <QPointer>

#include "browser/TapAndHold.h"

class QWidget;

namespace md {

// The window's touches, as the tap-and-hold detection sees them, taken from every event the
// application's windows receive: a left press is a finger touching down, motion with it held
// is the finger moving, the release lifts it, and any other button pressed meanwhile is a
// second finger. A touch screen's own touches count as they are. On a page the release that
// follows an announcement reaches nothing, so a held link is offered, not also followed.
// Main thread only; the run loop and the center must outlive it.
class TapAndHoldEvents final : public QObject {
    Q_OBJECT

  public:
    TapAndHoldEvents(RunLoop& loop, TapAndHoldCenter& center, QObject* parent = nullptr);
    ~TapAndHoldEvents() override;

    bool isPending() const { return detector_.isPending(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void feed(PointerEvent::Phase phase, int touches, QPointF windowPoint, QWidget* target);

    TapAndHoldDetector detector_;
    TapAndHoldCenter::Subscription announced_;
    // The widget the touch began in: gone before the announcement, the touch is cancelled.
    QPointer<QWidget> target_;
    QMetaObject::Connection targetGone_;
    bool holding_ = false;
    bool swallowRelease_ = false;
};

}  // namespace md
