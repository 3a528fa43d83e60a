#pragma once

#include <QWidget>

class QLabel;
class QSlider;
class QToolButton;

namespace md {

class MovieControlsViewController;

// The controls on the window while the movie plays on the external screen, under the modal
// layer's title and Done: play/pause, the position slider and the times. Main thread only; the
// controls must outlive the panel.
class MovieControlsPanel final : public QWidget {
    Q_OBJECT

  public:
    MovieControlsPanel(MovieControlsViewController& controls, QWidget* parent);

    void refresh();

  private:
    MovieControlsViewController& controls_;
    QToolButton* play_;
    QSlider* slider_;
    QLabel* current_;
    QLabel* remaining_;
};

}  // namespace md
