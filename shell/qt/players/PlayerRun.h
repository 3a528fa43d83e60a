#pragma once

#include <QObject>
#include <QTimer>
#include <string>

namespace md {

class MainViewController;

// The scripted side of the players: says "now playing NAME" on stderr for each item started
// (with --debug-log, which also shows the players' log lines) and, with --quit-when-done, quits
// with status 0 once the queue or the movie that played has ended, or with 1 when that takes longer
// than the time-out. Main thread only; the screen must outlive it.
class PlayerRun final : public QObject {
    Q_OBJECT

  public:
    static constexpr int kQuitWhenDoneTimeoutMs = 10 * 60 * 1000;

    PlayerRun(MainViewController& screen, bool debugLog, bool quitWhenDone);

    // The players' log lines on stderr, one a line, from now on (--debug-log).
    static void echoLogLines();

    // After every change of the screen.
    void refresh();
    // The status to exit with once done.
    int status() const { return status_; }

  signals:
    void done();

  private:
    void finish(int status);

    MainViewController& screen_;
    bool debugLog_;
    bool quitWhenDone_;
    std::string nowPlaying_;
    bool started_ = false;
    bool finished_ = false;
    int status_ = 0;
    QTimer timeout_;
};

}  // namespace md
