/*
 * Plays a list of movies back to back, on the external screen when the stage has its root there,
 * otherwise on the window. batchPlay() fills playlist_ and batchPlayVideo() makes the player.
 * After that the player's finish event drives movieFinished(), which loads the next path into the
 * same player or ends the batch. Work that must wait until an event handler has returned is posted
 * to the run loop and checks liveness_ before touching the object.
 */
#include "playback/BatchPlayback.h"

#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "playback/MovieStage.h"
#include "playback/PlayersLog.h"

namespace md {

BatchPlayback::BatchPlayback(VideoPlayerFactory& players, RunLoop& loop, const Clock& clock,
                             MovieStage& stage)
    : players_(players), loop_(loop), clock_(clock), stage_(stage) {}

BatchPlayback::~BatchPlayback() { liveness_.end(); }

void BatchPlayback::changed() {
    if (onChange) onChange();
}

void BatchPlayback::retire(std::unique_ptr<VideoPlayer> player) {
    if (!player) return;
    player->setEvents({});
    retired_.push_back(std::move(player));
    // The player sits in retired_ until this task runs, so retire() may be reached from one of its
    // own callbacks. One task empties the whole list, and a later one may find nothing left.
    loop_.post([this, watch = liveness_.watch()] {
        if (watch) retired_.clear();
    });
}

void BatchPlayback::batchPlay(std::vector<FileInfo> files) {
    playlist_.clear();
    if (files.empty()) return;
    playlist_.assign(files.begin(), files.end());
    // A copy, because batchPlayVideo() runs onChange, and a handler that calls clear() would empty
    // the deque under a reference. The check before pop_front() covers the same case.
    FileInfo first = playlist_.front();
    batchPlayVideo(first);
    if (!playlist_.empty()) playlist_.pop_front();
    changed();
}

void BatchPlayback::batchPlayVideo(const FileInfo& file) {
    // The entry's own folder: the files pane may show another by the time a turn comes.
    retire(std::move(batchMoviePlayer_));
    batchMoviePlayer_ = players_.createVideoPlayer(file.fullPath());
    addObservers();
    VideoPlayer& player = *batchMoviePlayer_;
    if (stage_.hasExternalRoot()) {
        onExternal_ = true;
        stage_.showOnExternal(player);
    } else {
        onExternal_ = false;
        statusBarHidden_ = true;
        batchPlayViewShown_ = true;
    }
    player.play();
    changed();
}

void BatchPlayback::addObservers() {
    if (!batchMoviePlayer_) return;
    listening_ = true;
    VideoPlayer* player = batchMoviePlayer_.get();
    player->setEvents(VideoPlayer::Events{
        [this, player] { stage_.durationAvailable(*player); },
        [this, player] { stage_.stateChanged(*player); },
        [this](VideoPlayer::FinishReason reason) {
            if (listening_) movieFinished(reason);
        },
    });
}

// Only finish events are shut off; duration and state still reach the stage.
void BatchPlayback::removeObservers() { listening_ = false; }

void BatchPlayback::movieFinished(VideoPlayer::FinishReason reason) {
    if (!batchMoviePlayer_) return;
    stage_.savePlayState();
    const double now = clock_.now();
    const bool ended = reason == VideoPlayer::FinishReason::Ended;
    // An early end on the window, or one too close to the last advance, is ignored and the batch
    // stays as it is. After an advance at 10.0, an end at 10.5 is dropped and one at 11.0 counts.
    // Errors skip both tests.
    if (ended && ((!onExternal_ && !batchMoviePlayer_->isPlayableThrough()) ||
                  (lastMovieFinishedEvent_ && now - *lastMovieFinishedEvent_ < kMinFinishInterval)))
        return;
    if ((ended || reason == VideoPlayer::FinishReason::Error) && !playlist_.empty()) {
        FileInfo next = playlist_.front();
        // Listening stops before stop(), so a finish reported while the player is switched over
        // cannot skip a movie. The posted addObservers() turns it on again.
        removeObservers();
        batchMoviePlayer_->stop();
        batchMoviePlayer_->setContentPath(next.fullPath());
        batchMoviePlayer_->setInitialPlaybackTime(-1);
        batchMoviePlayer_->play();
        playlist_.pop_front();
        lastMovieFinishedEvent_ = now;
        loop_.post([this, watch = liveness_.watch()] {
            if (watch) addObservers();
        });
    } else {
        playlist_.clear();
        lastMovieFinishedEvent_.reset();
        removeObservers();
        loop_.post([this, watch = liveness_.watch()] {
            if (watch) batchPlayCleanup();
        });
        if (onExternal_) stage_.endExternalControls();
    }
    stage_.setupExternalScreen();
    changed();
}

void BatchPlayback::batchPlayCleanup() {
    PlayersLog::log("batchPlayCleanup");
    if (!batchMoviePlayer_) return;
    playlist_.clear();
    batchMoviePlayer_->stop();
    retire(std::move(batchMoviePlayer_));
    PlayersLog::log("removed from superView");
    batchPlayViewShown_ = false;
    statusBarHidden_ = false;
    onExternal_ = false;
    listening_ = false;
    changed();
}

void BatchPlayback::stopOnExternal() {
    if (!batchMoviePlayer_ || !onExternal_) return;
    batchPlayCleanup();
}

void BatchPlayback::clear() {
    playlist_.clear();
    // Reset here because batchPlayCleanup() leaves this time alone; otherwise the next batch's
    // first end would be measured against the old one.
    lastMovieFinishedEvent_.reset();
    batchPlayCleanup();
}

}  // namespace md
