#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/QueuePlayer.h"
#include "platform/RunLoop.h"

namespace md::test {

class FakeQueuePlayerFactory;

// A queue player on the virtual clock: each item lasts the length its factory knows for it and
// ends on the loop's timers while playing; an undecodable item ends at once, marked failed.
class FakeQueuePlayer final : public QueuePlayer {
  public:
    FakeQueuePlayer(FakeQueuePlayerFactory& factory, std::vector<std::string> paths,
                    ItemEnded itemEnded);
    ~FakeQueuePlayer() override;

    void play() override;
    void pause() override;
    void advanceToNextItem() override;
    std::optional<std::size_t> currentIndex() const override;
    double currentTime() const override;

    bool playing() const { return playing_; }
    const std::vector<std::string>& paths() const { return paths_; }

  private:
    // Starts the current item's clock (when playing): its end, or a failure at once.
    void arm();
    void itemEnded(bool failed);

    FakeQueuePlayerFactory& factory_;
    std::vector<std::string> paths_;
    ItemEnded itemEnded_;
    std::size_t index_ = 0;
    bool playing_ = false;
    double elapsed_ = 0;
    double startedAt_ = 0;
    ScopedTimer end_;
};

class FakeQueuePlayerFactory final : public QueuePlayerFactory {
  public:
    static constexpr double kDefaultLength = 3.0;

    FakeQueuePlayerFactory(RunLoop& loop, const Clock& clock) : loop(loop), clock(clock) {}

    std::unique_ptr<QueuePlayer> createQueuePlayer(std::vector<std::string> paths,
                                                   QueuePlayer::ItemEnded itemEnded) override;

    double lengthOf(const std::string& path) const;

    RunLoop& loop;
    const Clock& clock;
    // Item lengths by file name (the last path component); kDefaultLength otherwise.
    std::map<std::string, double> lengths;
    // File names that cannot be decoded.
    std::set<std::string> undecodable;
    // The player made last, while it lives.
    FakeQueuePlayer* current = nullptr;
    int created = 0;
};

}  // namespace md::test
