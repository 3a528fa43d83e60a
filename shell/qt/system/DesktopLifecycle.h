#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>

class QWidget;

namespace md {

// The application's lifecycle events, read from a Linux desktop. Main thread only.
//
// The application leaves the foreground — resignActive, then enterBackground — when its window
// is minimised or hidden, when the session locks (logind Session `Lock`, ScreenSaver
// `ActiveChanged(true)`) or when the machine prepares to sleep (logind `PrepareForSleep(true)`).
// It comes back — enterForeground, then becomeActive — when Qt reports the application active
// again, or when the cause ends (window restored, `Unlock`, screen saver off, wake-up) while it
// is active. The first activation after launch only sends becomeActive. Focus moving to another
// window never counts. Each event is sent once per change, however many causes overlap.
//
// Without a connected bus the D-Bus causes are simply not watched.
class DesktopLifecycle final : public QObject {
    Q_OBJECT

  public:
    DesktopLifecycle(QWidget* window, QDBusConnection sessionBus, QDBusConnection systemBus,
                     QObject* parent = nullptr);

    bool inBackground() const { return state_ == State::Background; }

  public slots:
    // Connected to QGuiApplication::applicationStateChanged; callable by tests.
    void applicationStateChanged(Qt::ApplicationState state);

  signals:
    void resignActive();
    void enterBackground();
    void enterForeground();
    void becomeActive();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private slots:
    void sessionLocked();
    void sessionUnlocked();
    void screenSaverActiveChanged(bool active);
    void prepareForSleep(bool starting);

  private:
    enum class State { Launched, Active, Background };

    void watchSession(QDBusConnection systemBus);
    void leave();
    void causeEnded();
    void comeBack();

    QPointer<QWidget> window_;
    QDBusConnection systemBus_;
    State state_ = State::Launched;
    bool applicationActive_ = false;
};

}  // namespace md
