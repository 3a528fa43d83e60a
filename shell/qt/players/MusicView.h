#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

namespace md {

class PlayMusicViewController;

// The music screen's content under the modal layer's title and Done: the name playing and the
// five buttons, drawn from the core's screen; each click goes to it. Main thread only; the
// screen must outlive the view.
class MusicView final : public QWidget {
    Q_OBJECT

  public:
    MusicView(PlayMusicViewController& music, QWidget* parent);

    void refresh();

    QLabel& song() const { return *song_; }
    QToolButton& playButton() const { return *play_; }
    QToolButton& nextButton() const { return *next_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    PlayMusicViewController& music_;
    QLabel* song_;
    QLabel* position_;
    QToolButton* prev_;
    QToolButton* play_;
    QToolButton* next_;
    QToolButton* repeat_;
    QToolButton* shuffle_;
};

}  // namespace md
