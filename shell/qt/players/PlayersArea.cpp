/*
 * Creates the player views and keeps them in step with the MainViewController. The music, controls
 * and chooser panels live in the modal body, while the two movie views and the external screen are
 * windows of their own. refresh() decides from the top modal screen and the video state which of
 * them show and which player each window gets. Between refreshes, tick_ redraws the music panel so
 * that its position moves on.
 */
#include "shell/qt/players/PlayersArea.h"

#include <QVBoxLayout>
#include <QWidget>

#include "app/MainViewController.h"
#include "app/Players.h"
#include "shell/qt/players/BatchChooserView.h"
#include "shell/qt/players/ExternalScreenWindow.h"
#include "shell/qt/players/MovieControlsPanel.h"
#include "shell/qt/players/MovieView.h"
#include "shell/qt/players/MusicView.h"
#include "shell/qt/players/QtVideoPlayer.h"

namespace md {
namespace {

// Gives null for no player and for one that is not a QtVideoPlayer; MovieView::show() takes null
// as nothing to show.
QtVideoPlayer* desktopPlayer(VideoPlayer* player) { return dynamic_cast<QtVideoPlayer*>(player); }

}  // namespace

PlayersArea::PlayersArea(MainViewController& screen, QWidget& window, QWidget& modalBody)
    : screen_(screen), window_(&window) {
    Players& players = screen.players();
    music_ = new MusicView(players.music(), &modalBody);
    controls_ = new MovieControlsPanel(players.video().movieControlsViewController(), &modalBody);
    chooser_ = new BatchChooserView(players.batchChooser(), &modalBody);
    // A widget can have only one layout, so an existing one is reused.
    QLayout* layout = modalBody.layout() ? modalBody.layout() : new QVBoxLayout(&modalBody);
    for (QWidget* each : {static_cast<QWidget*>(music_), static_cast<QWidget*>(controls_),
                          static_cast<QWidget*>(chooser_)}) {
        layout->addWidget(each);
        each->hide();
    }
    // Only the single-movie view gets the controls, and with them a bar; the batch view is built
    // with null. These windows have no Qt parent to delete them, so unique_ptr owns them.
    movie_ = std::make_unique<MovieView>(&players.video().movieViewControls(), window);
    batch_ = std::make_unique<MovieView>(nullptr, window);
    external_ = std::make_unique<ExternalScreenWindow>();
    tick_.setInterval(kPositionTickMs);
    connect(&tick_, &QTimer::timeout, this, [this] { music_->refresh(); });
}

// Defined here, where the window classes are complete, because unique_ptr needs the full type to
// delete them.
PlayersArea::~PlayersArea() = default;

void PlayersArea::refresh() {
    Players& players = screen_.players();
    const ModalStack& modal = screen_.modal();
    const std::string top = modal.empty() ? std::string() : modal.screens().back();
    // Acts only on a change of visibility, so that refreshing a visible panel does not pull the
    // focus away from one of its buttons.
    auto place = [&](QWidget* widget, bool shown) {
        if (widget->isVisible() == shown) return;
        widget->setVisible(shown);
        if (shown) widget->setFocus(Qt::OtherFocusReason);
    };
    place(music_, top == ModalStack::kMusicPlayer);
    place(controls_, top == VideoPlayback::kMovieControlsScreen);
    place(chooser_, top == BatchPlayViewController::kScreen);
    music_->refresh();
    controls_->refresh();
    chooser_->refresh();
    // Must follow the place() calls, since it asks whether the music panel is visible now. The
    // timer rests when there is no queue or the panel is out of sight.
    if (music_->isVisible() && players.music().hasQueue())
        tick_.start();
    else
        tick_.stop();

    const VideoPlayback& video = players.video();
    const BatchPlayback& batch = video.batch();
    // Runs before the external window is updated: when a movie leaves this window, the null passed
    // here detaches its picture before external_ is given the player.
    movie_->show(desktopPlayer(video.movieShownOnWindow()));
    movie_->refresh();
    batch_->show(batch.batchPlayViewShown() ? desktopPlayer(batch.batchMoviePlayer()) : nullptr);
    const VideoPlayback::ExternalWindow& external = video.externalWindow();
    if (external.visible)
        external_->showOn(external.screen.name, external.label, desktopPlayer(external.movie));
    else
        external_->showOn(std::string(), std::string(), nullptr);
}

}  // namespace md
