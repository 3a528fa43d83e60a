#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace md {

// One queue of media files played in order, advancing by itself at each item's end. Main
// thread only: every call, and every callback, which arrives on the main thread.
class QueuePlayer {
  public:
    // Called once for every item that ends, with its index in the queue: played to its end, or
    // (`failed`) one that cannot be decoded, which ends at once. The player has already moved on
    // to the next item, or past the last. A destroyed player calls nothing any more.
    using ItemEnded = std::function<void(std::size_t index, bool failed)>;

    virtual ~QueuePlayer() = default;

    virtual void play() = 0;
    virtual void pause() = 0;
    // Moves to the next item without reporting the current one as ended; past the last item
    // the queue is empty.
    virtual void advanceToNextItem() = 0;
    // The item playing or paused; none once the queue has run out.
    virtual std::optional<std::size_t> currentIndex() const = 0;
    // Seconds into the current item: finite, never negative (0 while unknown).
    virtual double currentTime() const = 0;
};

// Makes queue players. One player decodes one item at a time: a queue of thousands of files
// opens one at a time, never all of them.
class QueuePlayerFactory {
  public:
    virtual ~QueuePlayerFactory() = default;

    // A paused player on `paths` (absolute file paths), at the first item.
    virtual std::unique_ptr<QueuePlayer> createQueuePlayer(std::vector<std::string> paths,
                                                           QueuePlayer::ItemEnded itemEnded) = 0;
};

}  // namespace md
