#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <optional>

namespace md {

class DesktopApp;

// The runs that act once and quit, for machines without a display and for benchmarks:
// --quit-after-load prints the current tab's title once its first load has ended (and, with
// `reportsFirstPaint`, when the page first painted); --dump-state and --screenshot write the
// screen's state and a picture of the window once the load and its link scan are done, or once
// the files pane has been drawn; --play with --quit-when-done writes them once what plays has
// ended. Quits when done; status() is the run's exit status. Main thread only; the application
// must outlive it.
class ScriptedRun final : public QObject {
    Q_OBJECT

  public:
    struct Options {
        bool quitAfterLoad = false;
        std::optional<QString> statePath;
        std::optional<QString> picturePath;
        bool showsFiles = false;
        bool playsOnce = false;
        bool reportsFirstPaint = false;
    };

    ScriptedRun(DesktopApp& app, Options options);
    ~ScriptedRun() override;

    // Once the window is shown, before the arguments are handed over.
    void begin();
    // The web page the current tab was told to show last (a command-line argument).
    void pageHanded(const QUrl& page) { pageHanded_ = page; }
    int status() const { return status_; }

  private:
    bool waitsForScan() const;
    void screenChanged();
    void finish(int exitStatus);
    // Writes the state and the picture asked for; the exit status, 1 when one could not be
    // written.
    int writeOutputs(int exitStatus);

    DesktopApp& app_;
    Options options_;
    // The tab whose first load after the arguments were handed over is waited for.
    std::optional<int> tab_;
    int baseline_ = 0;
    std::optional<QUrl> pageHanded_;
    QTimer scanGrace_;
    QTimer tabsWait_;
    bool titlePrinted_ = false;
    int status_ = 0;
};

}  // namespace md
