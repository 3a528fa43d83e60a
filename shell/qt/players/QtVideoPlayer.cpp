/*
 * Plays one movie at a time through Qt Multimedia and tells the core about state, duration and end
 * through events_. The player's signals drive three things: the jump to the initial time, the
 * repetition of that jump until it takes hold, and the finish, which is reported once until play()
 * or setContentPath() allows another. The state reported to the core is kept here and changes with
 * the calls made, not with the player's own playback state.
 */
#include "shell/qt/players/QtVideoPlayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>
#include <cmath>
#include <string>

#include "playback/PlayersLog.h"
#include "shell/qt/players/MediaBackend.h"

namespace md {
namespace {

// Negative and non-finite values become 0, so callers get a usable time even before the medium is
// known.
double seconds(qint64 milliseconds) {
    const double value = static_cast<double>(milliseconds) / 1000.0;
    return std::isfinite(value) && value > 0 ? value : 0;
}

}  // namespace

QtVideoPlayer::QtVideoPlayer(const std::string& path)
    : path_(path),
      player_(new QMediaPlayer(this)),
      output_(new QAudioOutput(this)),
      widget_(new QVideoWidget) {
    widget_->setStyleSheet(QStringLiteral("background: black"));
    player_->setAudioOutput(output_);
    player_->setVideoOutput(widget_);
    connect(player_, &QMediaPlayer::mediaStatusChanged, this,
            [this](QMediaPlayer::MediaStatus status) {
                if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia)
                    applyInitialTime();
                if (status == QMediaPlayer::EndOfMedia) {
                    atEnd_ = true;
                    finish(FinishReason::Ended);
                }
                if (status == QMediaPlayer::InvalidMedia) finish(FinishReason::Error);
            });
    // Loading and the start of playback can come in either order, so both signals try, and
    // whichever completes the pair applies the time.
    connect(player_, &QMediaPlayer::playbackStateChanged, this, [this] { applyInitialTime(); });
    connect(player_, &QMediaPlayer::positionChanged, this,
            [this](qint64 position) { positionChanged(position); });
    connect(player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error) {
        if (error != QMediaPlayer::NoError) finish(FinishReason::Error);
    });
    connect(player_, &QMediaPlayer::durationChanged, this, [this](qint64 duration) {
        // The duration can be 0 while a source is being opened or replaced; the first positive one
        // is reported, once per medium.
        if (durationReported_ || duration <= 0) return;
        durationReported_ = true;
        auto available = events_.durationAvailable;
        if (available) available();
    });
    connect(widget_->videoSink(), &QVideoSink::videoFrameChanged, this,
            [this](const QVideoFrame& frame) {
                // Frames keep coming throughout playback and may be invalid; the first valid one
                // stops the measurement for this medium.
                if (frameLogged_ || !frame.isValid()) return;
                frameLogged_ = true;
                PlayersLog::log("first frame " + std::to_string(sinceGiven_.elapsed()) +
                                " ms after the movie was given");
            });
    // Started ahead of setSource(), so the time to open the medium is part of what is logged.
    sinceGiven_.start();
    player_->setSource(QUrl::fromLocalFile(QString::fromStdString(path_)));
}

QtVideoPlayer::~QtVideoPlayer() {
    // Emptied first, so nothing done during teardown calls back into the owner.
    events_ = {};
    player_->disconnect(this);
    player_->stop();
    // The widget was made without a parent, so it has to be deleted here. If a view that adopted
    // it has deleted it already, the QPointer is null and this does nothing.
    delete widget_.data();
}

// Stopping comes first, so a stateChanged handler still sees the old path. The initial time is
// forgotten with the rest, so setInitialPlaybackTime() must be called after this, not before.
void QtVideoPlayer::setContentPath(const std::string& path) {
    stop();
    path_ = path;
    initialTime_ = -1;
    initialApplied_ = false;
    seekTarget_ = -1;
    durationReported_ = false;
    finished_ = false;
    atEnd_ = false;
    frameLogged_ = false;
    sinceGiven_.start();
    player_->setSource(QUrl::fromLocalFile(QString::fromStdString(path_)));
}

// Clearing finished_ lets a movie that is played again report its end again. The state turns to
// Playing at once, without waiting for the player.
void QtVideoPlayer::play() {
    finished_ = false;
    atEnd_ = false;
    player_->play();
    setState(State::Playing);
}

void QtVideoPlayer::applyInitialTime() {
    // A position set before the pipeline plays is dropped: it waits for both the medium and
    // the pipeline playing.
    if (initialApplied_ || player_->playbackState() != QMediaPlayer::PlayingState) return;
    const QMediaPlayer::MediaStatus status = player_->mediaStatus();
    if (status != QMediaPlayer::LoadedMedia && status != QMediaPlayer::BufferedMedia) return;
    // Marked even when there is no initial time, so a later return to BufferedMedia can't make the
    // movie jump in mid-play.
    initialApplied_ = true;
    if (initialTime_ <= 0) return;
    seekTarget_ = static_cast<qint64>(initialTime_ * 1000);
    seekTries_ = 0;
    player_->setPosition(seekTarget_);
}

// Does nothing unless an initial seek is pending. With a target of 60000, a report of 59200 is 800
// ms off and settles it, while a report of 0 asks again. Five far-off reports repeat the seek; the
// sixth gives up, so a medium that can't seek plays on from where it is.
void QtVideoPlayer::positionChanged(qint64 position) {
    if (seekTarget_ < 0) return;
    // A seek the pipeline was not ready for is lost without a word: asked again until the
    // position is there, a few times at most.
    if (std::abs(position - seekTarget_) < kSeekTolerance || ++seekTries_ > kSeekTries) {
        seekTarget_ = -1;
        return;
    }
    player_->setPosition(seekTarget_);
}

void QtVideoPlayer::pause() {
    player_->pause();
    setState(State::Paused);
}

void QtVideoPlayer::stop() {
    player_->stop();
    setState(State::Stopped);
}

double QtVideoPlayer::currentPlaybackTime() const {
    // The player goes back to the start at the end; the movie was watched to its end.
    return atEnd_ ? duration() : seconds(player_->position());
}

void QtVideoPlayer::setCurrentPlaybackTime(double value) {
    // NaN and infinity have no integer value to convert to, so they are ignored; a negative time
    // becomes 0.
    if (!std::isfinite(value)) return;
    // Drops a pending initial seek, which would otherwise pull the movie back from the position
    // just chosen.
    seekTarget_ = -1;
    atEnd_ = false;
    player_->setPosition(static_cast<qint64>(std::max(0.0, value) * 1000));
}

double QtVideoPlayer::duration() const { return seconds(player_->duration()); }

bool QtVideoPlayer::isPlayableThrough() const {
    // A movie at its end counts as well, since the status leaves LoadedMedia and BufferedMedia
    // there.
    const QMediaPlayer::MediaStatus status = player_->mediaStatus();
    return status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia ||
           status == QMediaPlayer::EndOfMedia;
}

void QtVideoPlayer::userExit() {
    // Pausing first means the core hears of the Paused state before the finish. If the movie has
    // already finished, finish() reports nothing more.
    if (state_ == State::Playing) pause();
    finish(FinishReason::UserExited);
}

void QtVideoPlayer::toggleMute() { output_->setMuted(!output_->isMuted()); }

void QtVideoPlayer::setState(State state) {
    if (state_ == state) return;
    state_ = state;
    // The new state is stored before the call, so the handler reads it from playbackState(). The
    // copy keeps the function alive if the handler replaces the events.
    auto changed = events_.stateChanged;
    if (changed) changed();
}

void QtVideoPlayer::finish(FinishReason reason) {
    // A player may report an error and an end for one medium.
    if (finished_) return;
    // Set before any handler runs, so one that leads back here, through userExit() for instance,
    // doesn't report a second finish.
    finished_ = true;
    // Ended where it ended: only an explicit stop() counts as stopped.
    if (state_ == State::Playing) setState(State::Paused);
    auto finished = events_.finished;
    if (finished) finished(reason);
}

std::unique_ptr<VideoPlayer> QtVideoPlayerFactory::createVideoPlayer(const std::string& path) {
    // Comes before the constructor, which already creates a QMediaPlayer and opens the medium.
    prepareMediaBackend();
    return std::make_unique<QtVideoPlayer>(path);
}

}  // namespace md
