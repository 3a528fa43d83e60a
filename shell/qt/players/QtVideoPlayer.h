#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QVideoWidget>
#include <memory>
#include <string>

#include "platform/VideoPlayer.h"

class QAudioOutput;
class QMediaPlayer;

namespace md {

// A movie on QMediaPlayer with its sound output and its picture in a QVideoWidget, which the
// movie views put where the core says. Main thread only; the widget is the player's and goes
// with it.
class QtVideoPlayer final : public QObject, public VideoPlayer {
    Q_OBJECT

  public:
    explicit QtVideoPlayer(const std::string& path);
    ~QtVideoPlayer() override;

    void setEvents(Events events) override { events_ = std::move(events); }
    const std::string& contentPath() const override { return path_; }
    void setContentPath(const std::string& path) override;
    void setInitialPlaybackTime(double seconds) override { initialTime_ = seconds; }
    void play() override;
    void pause() override;
    void stop() override;
    double currentPlaybackTime() const override;
    void setCurrentPlaybackTime(double seconds) override;
    double duration() const override;
    State playbackState() const override { return state_; }
    bool isPlayableThrough() const override;

    QVideoWidget* videoWidget() const { return widget_; }
    // The movie view's Done or Esc: the movie pauses where it is and finishes as the user's.
    void userExit();
    void toggleMute();

  private:
    void setState(State state);
    void finish(FinishReason reason);
    void applyInitialTime();
    void positionChanged(qint64 position);

    static constexpr qint64 kSeekTolerance = 1000;
    static constexpr int kSeekTries = 5;

    std::string path_;
    Events events_;
    QMediaPlayer* player_;
    QAudioOutput* output_;
    QPointer<QVideoWidget> widget_;
    double initialTime_ = -1;
    // The initial time waits for the medium: a position set before it loaded is lost.
    bool initialApplied_ = false;
    // The initial time in milliseconds while it has not been reached; -1 once it has.
    qint64 seekTarget_ = -1;
    int seekTries_ = 0;
    bool durationReported_ = false;
    bool finished_ = false;
    bool atEnd_ = false;
    State state_ = State::Stopped;
    // From the medium given to its first frame shown, for the players' log.
    QElapsedTimer sinceGiven_;
    bool frameLogged_ = false;
};

class QtVideoPlayerFactory final : public VideoPlayerFactory {
  public:
    std::unique_ptr<VideoPlayer> createVideoPlayer(const std::string& path) override;
};

}  // namespace md
