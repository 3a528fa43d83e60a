#pragma once

#include <QDBusConnection>
#include <QObject>
#include <optional>

namespace md {

// Keeps the screen saver and automatic locking away while the core asks for it (the idle timer
// switched off), through org.freedesktop.ScreenSaver Inhibit and UnInhibit. Main thread only.
// Calls never wait for the service; without a connected bus or service nothing happens, silently.
class IdleInhibitor final : public QObject {
    Q_OBJECT

  public:
    explicit IdleInhibitor(QDBusConnection bus, QObject* parent = nullptr);
    ~IdleInhibitor() override;

    void setInhibited(bool inhibited);
    bool inhibited() const { return wanted_; }

  private:
    void request();
    void release();

    QDBusConnection bus_;
    bool wanted_ = false;
    bool pending_ = false;
    std::optional<uint> cookie_;
};

}  // namespace md
