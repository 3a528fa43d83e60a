/*
 * Puts a player's video widget into a black, frameless, full-screen window and turns keys and
 * clicks into calls on the controller or the player. show() takes the picture in by reparenting it
 * and hands it back when the player changes; the destructor does the same. Without a controller
 * there is no bar, and Space acts on the player itself. Leaving only tells the player that the
 * user quit; the view is hidden by a later show(nullptr).
 */
#include "shell/qt/players/MovieView.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVideoWidget>

#include "playback/MovieControlsViewController.h"
#include "shell/qt/players/QtVideoPlayer.h"

namespace md {
namespace {

constexpr int kSliderSteps = 1000;

}  // namespace

// A null `controls` builds the view without a bar; bar_ and the widgets in it then stay null,
// which is why refresh() tests for it. The view has no Qt parent, so whoever creates it must
// delete it.
MovieView::MovieView(MovieControlsViewController* controls, QWidget& window)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      controls_(controls),
      window_(&window),
      column_(new QVBoxLayout(this)) {
    setWindowTitle(tr("Melodrift"));
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    black.setColor(QPalette::WindowText, Qt::white);
    setPalette(black);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    if (controls_) {
        bar_ = new QWidget;
        play_ = new QToolButton;
        slider_ = new QSlider(Qt::Horizontal);
        current_ = new QLabel(QStringLiteral("0:00"));
        remaining_ = new QLabel(QStringLiteral("-0:00"));
        auto* done = new QToolButton;
        done->setText(tr("Done"));
        slider_->setRange(0, kSliderSteps);
        // With focus, these widgets would take Space and the arrow keys for themselves, and
        // keyPressEvent() would not see them.
        for (QWidget* each : {static_cast<QWidget*>(play_), static_cast<QWidget*>(slider_),
                              static_cast<QWidget*>(done)})
            each->setFocusPolicy(Qt::NoFocus);
        auto* row = new QHBoxLayout(bar_);
        row->addWidget(done);
        row->addWidget(play_);
        row->addWidget(current_);
        row->addWidget(slider_, 1);
        row->addWidget(remaining_);
        connect(done, &QToolButton::clicked, this, [this] { leave(); });
        connect(play_, &QToolButton::clicked, this, [this] { controls_->doPlayMovie(); });
        connect(slider_, &QSlider::sliderMoved, this, [this](int value) {
            controls_->doAdjustPosition(static_cast<double>(value) / kSliderSteps);
        });
        connect(slider_, &QSlider::sliderReleased, this, [this] { controls_->doEndSeeking(); });
        // Holds the bar at the bottom while there is no picture. show() inserts the picture with a
        // stretch of 100 against this 1, so the picture then gets nearly all the height.
        column_->addStretch(1);
        column_->addWidget(bar_);
    }
    setFocusPolicy(Qt::StrongFocus);
}

// A widget deletes its children, so a picture still held here would be destroyed with the view.
// player_ is a QPointer and reads as null if the player went first.
MovieView::~MovieView() {
    // The picture is the player's: it leaves with the player, not with this view.
    if (player_ && player_->videoWidget()) player_->videoWidget()->setParent(nullptr);
}

void MovieView::show(QtVideoPlayer* player) {
    // A repeated call with the player already shown stops here, so the picture is not reparented
    // and the focus is not taken again; a view that was hidden meanwhile is only brought back.
    if (player == player_) {
        if (player && !isVisible()) showFullScreen();
        return;
    }
    // The picture may have moved to another window since, so it is detached only if this view is
    // still its parent. Otherwise this would tear it out of its new place.
    if (player_ && player_->videoWidget() && player_->videoWidget()->parentWidget() == this) {
        column_->removeWidget(player_->videoWidget());
        player_->videoWidget()->hide();
        player_->videoWidget()->setParent(nullptr);
    }
    player_ = player;
    if (!player) {
        hide();
        if (window_) window_->activateWindow();
        return;
    }
    QVideoWidget* picture = player->videoWidget();
    // Inserting at 0 puts the picture above the stretch and the bar, and the layout makes this
    // view its parent.
    column_->insertWidget(0, picture, 100);
    picture->show();
    // The screen is chosen before going full screen, because full screen fills whichever screen
    // the window is on.
    if (window_ && window_->screen()) setScreen(window_->screen());
    showFullScreen();
    raise();
    activateWindow();
    // Key presses go to the widget with the focus, and the bar's controls refuse it, so the view
    // takes it itself.
    setFocus(Qt::OtherFocusReason);
    refresh();
}

void MovieView::refresh() {
    if (!controls_ || !bar_) return;
    play_->setText(controls_->playButtonSelected() ? tr("Pause") : tr("Play"));
    current_->setText(QString::fromStdString(controls_->currentTime()));
    remaining_->setText(QString::fromStdString(controls_->remainingTime()));
    if (!slider_->isSliderDown())
        slider_->setValue(static_cast<int>(controls_->slider() * kSliderSteps));
}

// Moves by `step` seconds, kept within the movie: from 4 s, a step of -10 lands on 0, and from 95
// s of 100, a step of +10 lands on 100. A duration of zero or less gives no range to clamp to, so
// nothing is done.
void MovieView::seek(double step) {
    if (!player_) return;
    const double duration = player_->duration();
    if (duration <= 0) return;
    player_->setCurrentPlaybackTime(
        std::clamp(player_->currentPlaybackTime() + step, 0.0, duration));
    if (controls_) controls_->updatePosition();
}

void MovieView::leave() {
    if (player_) player_->userExit();
}

void MovieView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
            leave();
            return;
        // With a controller, Space takes the same path as the play button. Without one, the
        // player's own state decides between pause and play.
        case Qt::Key_Space:
            if (controls_)
                controls_->doPlayMovie();
            else if (player_)
                player_->playbackState() == VideoPlayer::State::Playing ? player_->pause()
                                                                        : player_->play();
            return;
        case Qt::Key_Left:
            seek(-kSeekStep);
            return;
        case Qt::Key_Right:
            seek(kSeekStep);
            return;
        case Qt::Key_M:
            if (player_) player_->toggleMute();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

}  // namespace md
