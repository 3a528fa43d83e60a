#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <cstdint>
#include <functional>
#include <map>

#include "platform/BackgroundTask.h"

namespace md {

// Background time on Linux: while at least one task is open, the machine's suspend is delayed
// by a logind "delay" sleep inhibitor (org.freedesktop.login1.Manager Inhibit), held as the file
// descriptor logind hands out. When logind announces the suspend (PrepareForSleep true) every
// open task's expiry handler runs — it is expected to pause its work and end the task — and the
// inhibitor is released so that the machine can go to sleep.
//
// Main thread only. Calls never wait for logind; without a connected bus tasks still open and
// end, and nothing is inhibited.
class SleepInhibitor final : public QObject, public BackgroundTask {
    Q_OBJECT

  public:
    explicit SleepInhibitor(QDBusConnection systemBus, QObject* parent = nullptr);

    // Opens a task; `expiry` runs at most once, when the machine is about to sleep.
    Id begin(std::function<void()> expiry) override;
    // Ends the task; ending an unknown or ended task does nothing.
    void end(Id id) override;
    // No limit while the machine stays awake; none left once it prepares to sleep.
    double timeRemaining() const override;

    bool holdsInhibitor() const { return lock_.isValid(); }
    int openTasks() const { return static_cast<int>(tasks_.size()); }

  signals:
    // The machine is about to sleep, sent before the open tasks' expiry handlers run: work that
    // runs without a task (in the foreground) pauses too.
    void machineSleeping();

  private slots:
    void prepareForSleep(bool starting);

  private:
    void acquire();
    void releaseIfIdle();

    QDBusConnection bus_;
    std::map<Id, std::function<void()>> tasks_;
    Id nextId_ = 1;
    bool pending_ = false;
    bool sleeping_ = false;
    QDBusUnixFileDescriptor lock_;
};

}  // namespace md
