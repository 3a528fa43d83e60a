/*
 * Runs a single movie from start to retirement and keeps the external screen's window in step with
 * it. playVideo creates the player and shows it at once on the external screen, or after a delay
 * on the window; the player's events come back through setupMoviePlayer to the controls showing
 * it. The end has two steps: movieFinishedPlaying keeps the position and clears movieActive_, and
 * dismissMovieScreens later takes the screens down and retires the player. Batch play shares the
 * window and controls through the MovieStage calls, so pointers are compared before the controls
 * are touched.
 */
#include "playback/VideoPlayback.h"

#include "base/BuildSettings.h"
#include "platform/UI.h"
#include "playback/PlayersLog.h"

namespace md {

VideoPlayback::VideoPlayback(Ports ports, Host& host)
    : ports_(ports),
      host_(host),
      controls_(ports.loop, ports.ui),
      viewControls_(ports.loop, ports.ui),
      batch_(ports.players, ports.loop, ports.clock, *this) {
    batch_.onChange = [this] { changed(); };
    controls_.onChange = [this] { changed(); };
    viewControls_.onChange = [this] { changed(); };
}

// The ports outlive this object and hold callbacks that capture it, so the handlers and events are
// emptied here; ending liveness_ first makes a posted clean-up of retired_ do nothing.
VideoPlayback::~VideoPlayback() {
    liveness_.end();
    ports_.screens.setHandlers({});
    if (movie_) movie_->setEvents({});
}

void VideoPlayback::changed() {
    if (onChange) onChange();
}

void VideoPlayback::viewDidLoad() {
    ports_.screens.setHandlers(Screens::Handlers{
        [this](const Screens::Screen& screen) { handleScreenConnectNotification(screen); },
        [this](const Screens::Screen& screen) { handleScreenDisconnectNotification(screen); },
    });
    setupExternalScreen();
}

void VideoPlayback::setupExternalScreen() { checkForExistingScreenAndInitializeIfPresent(); }

void VideoPlayback::checkForExistingScreenAndInitializeIfPresent() {
    const std::vector<Screens::Screen> screens = ports_.screens.screens();
    if (screens.size() < 2) return;
    if (external_.visible) {
        external_.screen = screens[1];
        changed();
        return;
    }
    PlayersLog::log("checkForExistingScreenAndInitializeIfPresent");
    external_.visible = true;
    external_.screen = screens[1];
    external_.label =
        std::string(build::kProductName) + " by " + build::kCompanyName + "\n\n" + kDescription;
    external_.movie = nullptr;
    changed();
}

void VideoPlayback::handleScreenConnectNotification(const Screens::Screen&) {
    PlayersLog::log("handleScreenConnectNotification");
    if (external_.visible) return;
    checkForExistingScreenAndInitializeIfPresent();
    if (!external_.visible || !moviePlayer() || external_.movie == movie_.get()) return;
    // The movie on the window ends (its position kept); played again it goes to the new screen.
    VideoPlayer& movie = *movie_;
    // Must come before stop, since savePlayState skips a stopped player. It also clears
    // movieActive_, so a finish event caused by stop is ignored, and moviePlayer() is null from
    // here on, hence the reference taken above.
    movieFinishedPlaying();
    movie.stop();
    present_.invalidate();
    dismissMovieScreens();
}

void VideoPlayback::handleScreenDisconnectNotification(const Screens::Screen& screen) {
    PlayersLog::log("handleScreenDisconnectNotification");
    // Another screen than the one in use going away changes nothing here.
    if (!external_.visible || screen.name != external_.screen.name) return;
    // Runs while external_ still describes the lost screen, because it reads visible and movie to
    // choose what to end.
    dismissMovieControls();
    external_ = ExternalWindow{};
    if (movieActive_ && !host_.isPasscodeScreenShown()) dismissMovieScreens();
    movieActive_ = false;
    changed();
}

void VideoPlayback::setupMoviePlayer(VideoPlayer& player) {
    VideoPlayer* watched = &player;
    player.setEvents(VideoPlayer::Events{
        [this, watched] { durationAvailable(*watched); },
        [this, watched] { stateChanged(*watched); },
        [this, watched](VideoPlayer::FinishReason) {
            // A player that was replaced or has already ended may still report its finish; only
            // the active movie may end here, and only once.
            if (movieActive_ && watched == movie_.get()) movieFinishedPlaying();
        },
    });
}

void VideoPlayback::playVideo(const std::string& path) {
    setupExternalScreen();
    batch_.clear();
    present_.invalidate();
    if (movie_) {
        movie_->stop();
        // The earlier movie's screens go now, not a second after the new one came.
        dismiss_.invalidate();
        // Also clears shownOnWindow_ and external_.movie where they point at the old player, which
        // may be destroyed when movie_ is assigned below.
        dismissMovieScreens();
    }
    movie_ = ports_.players.createVideoPlayer(path);
    movieActive_ = true;
    VideoPlayer& movie = *movie_;
    setupMoviePlayer(movie);
    movie.setInitialPlaybackTime(host_.resumePosition(path));
    if (external_.visible) {
        showOnExternal(movie);
        movie.play();
        PlayersLog::log("external start play");
    } else {
        present_ = ScopedTimer(ports_.loop, ports_.loop.schedule(kPresentDelay, [this] {
            // The movie may have ended during the delay, for instance by dismissMovieControls,
            // which leaves this timer running.
            if (!moviePlayer()) return;
            showOnWindow(movie_.get());
            movie_->play();
        }));
    }
    changed();
}

void VideoPlayback::showOnExternal(VideoPlayer& player) {
    external_.movie = &player;
    host_.presentModal(kMovieControlsScreen);
    controls_.setMoviePlayer(&player);
    controls_.viewWillAppear();
    changed();
}

void VideoPlayback::showOnWindow(VideoPlayer* player) {
    shownOnWindow_ = player;
    if (player) {
        viewControls_.setMoviePlayer(player);
        viewControls_.viewWillAppear();
        // durationAvailable reaches only the controls that show the player, so a duration that
        // became known during the present delay was passed over and is handed on now.
        if (player->duration() > 0) viewControls_.movieDuration();
        viewControls_.updateUI();
    } else {
        viewControls_.movieEnded();
        viewControls_.viewDidDisappear();
    }
    changed();
}

void VideoPlayback::durationAvailable(VideoPlayer& player) {
    if (external_.movie == &player) controls_.movieDuration();
    if (shownOnWindow_ == &player) viewControls_.movieDuration();
}

void VideoPlayback::stateChanged(VideoPlayer& player) {
    if (external_.movie == &player && controls_.moviePlayer() == &player)
        controls_.movieStateChanged();
    if (shownOnWindow_ == &player) viewControls_.movieStateChanged();
}

void VideoPlayback::endExternalControls() {
    controls_.movieEnded();
    external_.movie = nullptr;
    // Under the passcode screen the modal stays presented and the controls are not told they
    // disappeared.
    if (!host_.isPasscodeScreenShown()) {
        host_.dismissModal(kMovieControlsScreen);
        controls_.viewDidDisappear();
    }
    changed();
}

void VideoPlayback::savePlayState() {
    if (batch_.active() || !moviePlayer()) return;
    if (movie_->playbackState() == VideoPlayer::State::Stopped) return;
    host_.recordStop(movie_->contentPath(), movie_->currentPlaybackTime(), movie_->duration());
}

// The position is kept first, since savePlayState finds no movie once movieActive_ is false. The
// player itself stays in movie_ until the timer runs dismissMovieScreens.
void VideoPlayback::movieFinishedPlaying() {
    PlayersLog::log("movieFinishedPlaying");
    savePlayState();
    controls_.movieEnded();
    movieActive_ = false;
    dismiss_ = ScopedTimer(ports_.loop,
                           ports_.loop.schedule(kDismissDelay, [this] { dismissMovieScreens(); }));
    setupExternalScreen();
    changed();
}

void VideoPlayback::dismissMovieScreens() {
    if (shownOnWindow_ && shownOnWindow_ == movie_.get()) showOnWindow(nullptr);
    if (movie_ && external_.movie == movie_.get()) external_.movie = nullptr;
    // Controls that hold another player, such as one of batch play, stay up.
    if (controls_.moviePlayer() == nullptr || controls_.moviePlayer() == movie_.get()) {
        host_.dismissModal(kMovieControlsScreen);
        controls_.movieEnded();
        controls_.viewDidDisappear();
    }
    // Running downloads keep the machine awake, whatever the controls said on leaving.
    if (host_.downloadsRunning()) ports_.ui.setIdleTimerDisabled(true);
    if (!movieActive_) retireMovie();
    changed();
}

// Callers may still hold a reference to the player, so it is parked in retired_ and destroyed in a
// later turn of the loop, with its events emptied so that it no longer calls back.
void VideoPlayback::retireMovie() {
    if (!movie_) return;
    movie_->setEvents({});
    retired_.push_back(std::move(movie_));
    ports_.loop.post([this, watch = liveness_.watch()] {
        if (watch) retired_.clear();
    });
}

void VideoPlayback::dismissMovieControls() {
    // The position first: a stopped player has none left to keep.
    savePlayState();
    if (moviePlayer()) movie_->stop();
    if (external_.visible) {
        if (batch_.active()) {
            batch_.stopOnExternal();
            endExternalControls();
        } else if (movie_ && external_.movie == movie_.get())
            external_.movie = nullptr;
        movieActive_ = false;
    }
    movieFinishedPlaying();
}

}  // namespace md
