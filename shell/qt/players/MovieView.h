#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QSlider;
class QToolButton;
class QVBoxLayout;

namespace md {

class MovieControlsViewController;
class QtVideoPlayer;

// A movie over the main window, full screen on the window's screen: the picture and, for a
// single movie, a bar with play/pause, the position slider, the times and Done. Space plays or
// pauses, Left and Right seek 10 s, M mutes, Esc or Done leave (the movie finishes as the
// user's). Batch play shows the picture alone on black; Esc leaves it all the same.
// Main thread only; the controls must outlive the view, the player is watched.
class MovieView final : public QWidget {
    Q_OBJECT

  public:
    static constexpr double kSeekStep = 10.0;

    MovieView(MovieControlsViewController* controls, QWidget& window);
    ~MovieView() override;

    // Shows `player`'s picture (null: none, the view hides).
    void show(QtVideoPlayer* player);
    void refresh();
    QtVideoPlayer* player() const { return player_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void seek(double step);
    void leave();

    MovieControlsViewController* controls_;
    QPointer<QWidget> window_;
    QPointer<QtVideoPlayer> player_;
    QVBoxLayout* column_;
    QWidget* bar_ = nullptr;
    QToolButton* play_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* current_ = nullptr;
    QLabel* remaining_ = nullptr;
};

}  // namespace md
