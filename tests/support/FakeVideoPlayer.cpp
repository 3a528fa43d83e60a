/*
 * Simulates a movie player on the factory's clock and loop. The first play() of a path loads it,
 * taking its length from the factory and posting the duration event; later calls resume from
 * elapsed_. While playing, one timer stands for the movie's end, and pausing, stopping or seeking
 * cancels or replaces it. Ends, errors and user exits all go through finish(), and state changes
 * are announced by setState(). The factory must outlive its players, whose destructor writes to
 * its list.
 */
#include "tests/support/FakeVideoPlayer.h"

#include <algorithm>
#include <filesystem>

namespace md::test {
FakeVideoPlayer::FakeVideoPlayer(FakeVideoPlayerFactory& factory, std::string path)
    : factory_(factory), path_(std::move(path)) {}

FakeVideoPlayer::~FakeVideoPlayer() {
    *alive_ = false;
    // The slot is set to null instead of being removed, so the other players keep their positions
    // in the list.
    std::replace(factory_.players.begin(), factory_.players.end(), this,
                 static_cast<FakeVideoPlayer*>(nullptr));
}

void FakeVideoPlayer::setContentPath(const std::string& path) {
    // Stopping comes first, so a listener told of the change still finds the old path's data in
    // place.
    stop();
    path_ = path;
    loaded_ = false;
    durationKnown_ = false;
    initialTime_ = -1;
}

void FakeVideoPlayer::play() {
    if (state_ == State::Playing) return;
    if (!loaded_) {
        // The state does not change and loaded_ stays false, so a further play() fails again. The
        // error is posted, which lets play() return before the owner hears of it.
        if (factory_.undecodable.count(std::filesystem::path(path_).filename().string())) {
            // The posted task can outlive the player; the weak pointer lets it find that out
            // without touching the player.
            std::weak_ptr<bool> alive = alive_;
            factory_.loop.post([this, alive] {
                if (auto flag = alive.lock(); flag && *flag) finish(FinishReason::Error);
            });
            return;
        }
        loaded_ = true;
        length_ = factory_.lengthOf(path_);
        // A start time beyond the end is cut to the length: 15 in a movie of 10 seconds starts at
        // 10. Zero or less starts at the beginning.
        elapsed_ = initialTime_ > 0 ? std::min(initialTime_, length_) : 0;
        std::weak_ptr<bool> alive = alive_;
        // The duration becomes known only when the loop runs this, not yet when play() returns.
        factory_.loop.post([this, alive] {
            if (auto flag = alive.lock(); !flag || !*flag) return;
            durationKnown_ = true;
            auto available = events_.durationAvailable;
            if (available) available();
        });
    }
    startedAt_ = factory_.clock.now();
    setState(State::Playing);
    arm();
}

void FakeVideoPlayer::pause() {
    if (state_ != State::Playing) return;
    // Has to be read while the state is still Playing; after that only the old elapsed_ would be
    // returned.
    elapsed_ = currentPlaybackTime();
    end_.invalidate();
    setState(State::Paused);
}

void FakeVideoPlayer::stop() {
    end_.invalidate();
    elapsed_ = 0;
    if (state_ != State::Stopped) setState(State::Stopped);
}

double FakeVideoPlayer::currentPlaybackTime() const {
    if (state_ != State::Playing) return elapsed_;
    return std::min(length_, elapsed_ + factory_.clock.now() - startedAt_);
}

void FakeVideoPlayer::setCurrentPlaybackTime(double seconds) {
    // Seeking restarts the measurement from the new position. In a playing movie of 10 seconds, a
    // seek to 7 makes arm() schedule the end 3 seconds later; a paused one gets no timer.
    elapsed_ = std::clamp(seconds, 0.0, length_);
    startedAt_ = factory_.clock.now();
    arm();
}

void FakeVideoPlayer::userExit() { finish(FinishReason::UserExited); }

void FakeVideoPlayer::finish(FinishReason reason) {
    end_.invalidate();
    // On a natural end the timer has already set elapsed_ to the exact length.
    if (reason != FinishReason::Ended) elapsed_ = currentPlaybackTime();
    // A finished movie stays where it ended until someone stops it.
    if (state_ == State::Playing) setState(State::Paused);
    // The callback may replace the events or the player's owner may retire it.
    auto finished = events_.finished;
    if (finished) finished(reason);
}

void FakeVideoPlayer::setState(State state) {
    state_ = state;
    // Called through a copy, so a listener may replace the events while it runs.
    auto changed = events_.stateChanged;
    if (changed) changed();
}

void FakeVideoPlayer::arm() {
    end_.invalidate();
    if (state_ != State::Playing) return;
    end_ = ScopedTimer(factory_.loop, factory_.loop.schedule(length_ - elapsed_, [this] {
        elapsed_ = length_;
        finish(FinishReason::Ended);
    }));
}

std::unique_ptr<VideoPlayer> FakeVideoPlayerFactory::createVideoPlayer(const std::string& path) {
    auto player = std::make_unique<FakeVideoPlayer>(*this, path);
    players.push_back(player.get());
    return player;
}

double FakeVideoPlayerFactory::lengthOf(const std::string& path) const {
    auto found = lengths.find(std::filesystem::path(path).filename().string());
    return found == lengths.end() ? kDefaultLength : found->second;
}

}  // namespace md::test
