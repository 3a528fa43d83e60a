#pragma once

#include <QObject>
#include <array>
#include <csignal>

class QSocketNotifier;

namespace md {

// SIGTERM and SIGINT as a Qt signal on the main thread, so that an interrupted application ends
// through its ordinary quit path (and its terminate handling) instead of dying mid-write. One
// object at a time; destroying it restores the handlers it replaced.
class TerminationSignals final : public QObject {
    Q_OBJECT

  public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

  signals:
    void requested(int signalNumber);

  private:
    void drain();

    std::array<int, 2> pipe_{-1, -1};
    std::array<struct sigaction, 2> previous_{};
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace md
