/*
 * Translates mouse and touch events of the application's windows into pointer events for the
 * tap-and-hold detector, and holds back the release after an announced hold on a page. The filter
 * on the application object picks the phase and the number of touches, and feed() adds the widget
 * the touch began in. The subscription to the center joins in between press and release: it arms
 * swallowRelease_ if the touch is still down, and the release reads that flag before clearing it.
 */
#include "shell/qt/window/TapAndHoldEvents.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTouchEvent>
#include <QWebEngineView>
#include <QWidget>
#include <QWindow>

namespace md {
namespace {

// The widget of `window` under `point` (window coordinates), or the window's own widget.
QWidget* widgetAt(QWindow* window, QPointF point) {
    // Null when no top-level widget owns the window; a touch that starts there has no target.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->windowHandle() != window) continue;
        QWidget* child = top->childAt(point.toPoint());
        return child ? child : top;
    }
    return nullptr;
}

// Walks up the parents, since the widget found under the pointer may be a descendant of the web
// view. A null widget, such as a target destroyed meanwhile, counts as not on a page.
bool onPage(const QWidget* widget) {
    for (; widget; widget = widget->parentWidget())
        if (qobject_cast<const QWebEngineView*>(widget)) return true;
    return false;
}

PointerEvent::Phase touchPhase(const QTouchEvent& touch) {
    switch (touch.type()) {
        case QEvent::TouchBegin:
            return PointerEvent::Phase::Began;
        case QEvent::TouchEnd:
            return PointerEvent::Phase::Ended;
        case QEvent::TouchCancel:
            return PointerEvent::Phase::Cancelled;
        default:
            break;
    }
    // One update can carry several points in different states, so the order of the tests decides:
    // one finger lifted while another moves gives Ended, not Moved.
    const QEventPoint::States states = touch.touchPointStates();
    if (states & QEventPoint::Released) return PointerEvent::Phase::Ended;
    if (states & QEventPoint::Pressed) return PointerEvent::Phase::Began;
    if (states & QEventPoint::Updated) return PointerEvent::Phase::Moved;
    return PointerEvent::Phase::Stationary;
}

}  // namespace

TapAndHoldEvents::TapAndHoldEvents(RunLoop& loop, TapAndHoldCenter& center, QObject* parent)
    : QObject(parent), detector_(loop, center) {
    announced_ = center.subscribe([this](const TapAndHoldNotification&) {
        // Still held on a page: the release belongs to the announcement. Elsewhere a slow click
        // on a button stays a click.
        swallowRelease_ = holding_ && onPage(target_);
    });
    qApp->installEventFilter(this);
}

TapAndHoldEvents::~TapAndHoldEvents() {
    qApp->removeEventFilter(this);
    // The connected lambda uses detector_, a member destroyed before the QObject base drops its
    // connections, so the connection is cut here.
    disconnect(targetGone_);
}

void TapAndHoldEvents::feed(PointerEvent::Phase phase, int touches, QPointF windowPoint,
                            QWidget* target) {
    if (phase == PointerEvent::Phase::Began && touches == 1) {
        // The previous touch's connection goes first; otherwise the end of that older widget would
        // cancel the new touch.
        disconnect(targetGone_);
        target_ = target;
        if (target) {
            targetGone_ = connect(target, &QObject::destroyed, this, [this] {
                detector_.sendEvent({PointerEvent::Phase::Cancelled, 1, {}, kNoView});
            });
        }
    }
    PointerEvent event;
    event.phase = phase;
    event.touches = touches;
    event.windowPoint = {windowPoint.x(), windowPoint.y()};
    // Later phases pass a null target and still report the widget kept from the start, or null
    // once it is destroyed.
    event.target = reinterpret_cast<ViewHandle>(target_.data());
    detector_.sendEvent(event);
}

bool TapAndHoldEvents::eventFilter(QObject* watched, QEvent* event) {
    // A widget's events reach the filter once at the window and again for each widget they pass
    // through; the window's copy is the one the touches are counted from.
    if (!watched->isWindowType()) return false;
    auto* window = static_cast<QWindow*>(watched);
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // Mouse events synthesized from touches are passed over, because the touch cases below
            // feed the same contact already.
            if (mouse->source() != Qt::MouseEventNotSynthesized) return false;
            // buttons() includes the button just pressed: left and then right gives two bits and
            // goes to the other branch, as does a right press alone.
            const bool onlyLeft = mouse->buttons() == Qt::LeftButton;
            if (onlyLeft && mouse->button() == Qt::LeftButton) {
                holding_ = true;
                swallowRelease_ = false;
                feed(PointerEvent::Phase::Began, 1, mouse->scenePosition(),
                     widgetAt(window, mouse->scenePosition()));
            } else {
                // Another button while one is held: a second finger.
                feed(PointerEvent::Phase::Began, 2, mouse->scenePosition(), nullptr);
            }
            return false;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (!holding_ || mouse->source() != Qt::MouseEventNotSynthesized) return false;
            feed(PointerEvent::Phase::Moved, 1, mouse->scenePosition(), nullptr);
            return false;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->source() != Qt::MouseEventNotSynthesized) return false;
            if (mouse->button() != Qt::LeftButton) {
                // The second finger lifted; the first one rests on, no longer a single touch.
                return false;
            }
            // Copied before the flag is reset. The detector gets its Ended in either case;
            // returning true keeps the release from the window.
            const bool swallow = swallowRelease_;
            holding_ = false;
            swallowRelease_ = false;
            feed(PointerEvent::Phase::Ended, 1, mouse->scenePosition(), nullptr);
            return swallow;
        }
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel: {
            auto* touch = static_cast<QTouchEvent*>(event);
            if (touch->points().isEmpty()) {
                feed(PointerEvent::Phase::Cancelled, 0, {}, nullptr);
                return false;
            }
            const QPointF point = touch->points().constFirst().scenePosition();
            const PointerEvent::Phase phase = touchPhase(*touch);
            const bool swallow = phase == PointerEvent::Phase::Ended && swallowRelease_;
            holding_ = phase == PointerEvent::Phase::Began || phase == PointerEvent::Phase::Moved ||
                       phase == PointerEvent::Phase::Stationary;
            if (!holding_) swallowRelease_ = false;
            // A second finger landing is an update with a pressed point, so it is Began too, but
            // with 2 points, and feed() then keeps the first finger's target.
            feed(phase, static_cast<int>(touch->points().size()), point,
                 phase == PointerEvent::Phase::Began ? widgetAt(window, point) : nullptr);
            return swallow;
        }
        default:
            return false;
    }
}

}  // namespace md
