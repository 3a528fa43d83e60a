#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>

class QWidget;

namespace md {

class BatchChooserView;
class ExternalScreenWindow;
class MainViewController;
class MovieControlsPanel;
class MovieView;
class MusicView;

// Everything the players show: the music screen, the movie controls and the batch chooser in
// the modal layer's body, the movie and batch views over the window, the external screen's
// window. Draws the core's players on refresh(). Main thread only; the screen, the window and
// the body must outlive it.
class PlayersArea final : public QObject {
    Q_OBJECT

  public:
    // How often the music screen's time moves on.
    static constexpr int kPositionTickMs = 500;

    PlayersArea(MainViewController& screen, QWidget& window, QWidget& modalBody);
    ~PlayersArea() override;

    void refresh();

    MusicView& musicView() const { return *music_; }
    MovieView& movieView() const { return *movie_; }
    MovieView& batchView() const { return *batch_; }
    ExternalScreenWindow& externalWindow() const { return *external_; }

  private:
    MainViewController& screen_;
    QPointer<QWidget> window_;
    MusicView* music_;
    MovieControlsPanel* controls_;
    BatchChooserView* chooser_;
    std::unique_ptr<MovieView> movie_;
    std::unique_ptr<MovieView> batch_;
    std::unique_ptr<ExternalScreenWindow> external_;
    QTimer tick_;
};

}  // namespace md
