#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/VideoPlayer.h"

namespace md::test {

class FakeVideoPlayerFactory;

// A movie player on the virtual clock. The medium loads on the first play(): the duration is
// reported then (a posted task), the initial time applied, and the movie ends on the loop's
// timers while playing. An undecodable file finishes with the error reason at once.
class FakeVideoPlayer final : public VideoPlayer {
  public:
    FakeVideoPlayer(FakeVideoPlayerFactory& factory, std::string path);
    ~FakeVideoPlayer() override;

    void setEvents(Events events) override { events_ = std::move(events); }
    const std::string& contentPath() const override { return path_; }
    void setContentPath(const std::string& path) override;
    void setInitialPlaybackTime(double seconds) override { initialTime_ = seconds; }
    void play() override;
    void pause() override;
    void stop() override;
    double currentPlaybackTime() const override;
    void setCurrentPlaybackTime(double seconds) override;
    double duration() const override { return durationKnown_ ? length_ : 0; }
    State playbackState() const override { return state_; }
    bool isPlayableThrough() const override { return playableThrough; }

    // What the movie view's Done or Esc does.
    void userExit();
    // Reports a finish with any reason, as the platform would.
    void finish(FinishReason reason);
    double initialTime() const { return initialTime_; }

    bool playableThrough = true;

  private:
    void setState(State state);
    void arm();

    FakeVideoPlayerFactory& factory_;
    std::string path_;
    Events events_;
    double initialTime_ = -1;
    double length_ = 0;
    bool loaded_ = false;
    bool durationKnown_ = false;
    State state_ = State::Stopped;
    double elapsed_ = 0;
    double startedAt_ = 0;
    ScopedTimer end_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class FakeVideoPlayerFactory final : public VideoPlayerFactory {
  public:
    static constexpr double kDefaultLength = 95.0;

    FakeVideoPlayerFactory(RunLoop& loop, const Clock& clock) : loop(loop), clock(clock) {}

    std::unique_ptr<VideoPlayer> createVideoPlayer(const std::string& path) override;
    double lengthOf(const std::string& path) const;

    RunLoop& loop;
    const Clock& clock;
    // Lengths by file name; kDefaultLength otherwise.
    std::map<std::string, double> lengths;
    std::set<std::string> undecodable;
    // Every player made, while it lives (null once destroyed).
    std::vector<FakeVideoPlayer*> players;
    FakeVideoPlayer* last() const { return players.empty() ? nullptr : players.back(); }
};

}  // namespace md::test
