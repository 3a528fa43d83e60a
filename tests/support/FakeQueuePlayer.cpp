/*
 * Plays a list of paths without sound by timing each item on the factory's clock and loop. The
 * position is the time saved in elapsed_ plus, while playing, the clock's advance since
 * startedAt_. Whatever changes the item or starts playback calls arm(), which replaces the single
 * end timer. When that fires, the next item is started and the owner is told about the one that
 * ended.
 */
#include "tests/support/FakeQueuePlayer.h"

#include <filesystem>

namespace md::test {
FakeQueuePlayer::FakeQueuePlayer(FakeQueuePlayerFactory& factory, std::vector<std::string> paths,
                                 ItemEnded itemEnded)
    : factory_(factory), paths_(std::move(paths)), itemEnded_(std::move(itemEnded)) {}

FakeQueuePlayer::~FakeQueuePlayer() {
    // A newer player may already have taken this place; it must not be cleared when the older one
    // goes.
    if (factory_.current == this) factory_.current = nullptr;
}

void FakeQueuePlayer::play() {
    if (playing_) return;
    playing_ = true;
    startedAt_ = factory_.clock.now();
    arm();
}

void FakeQueuePlayer::pause() {
    if (!playing_) return;
    // Read before playing_ is cleared, since currentTime() leaves out the running part once
    // paused.
    elapsed_ = currentTime();
    playing_ = false;
    end_.invalidate();
}

// Skipping does not report the item as ended; beyond the last item it does nothing.
void FakeQueuePlayer::advanceToNextItem() {
    if (index_ >= paths_.size()) return;
    ++index_;
    elapsed_ = 0;
    startedAt_ = factory_.clock.now();
    arm();
}

std::optional<std::size_t> FakeQueuePlayer::currentIndex() const {
    if (index_ >= paths_.size()) return std::nullopt;
    return index_;
}

double FakeQueuePlayer::currentTime() const {
    if (index_ >= paths_.size()) return 0;
    return playing_ ? elapsed_ + factory_.clock.now() - startedAt_ : elapsed_;
}

// The old timer is dropped first, so at most one end is pending. An item of 3 seconds paused at
// 1.2 is scheduled to end 1.8 seconds after play(). A failed item gets a delay of 0 and so still
// reports from the loop, not from inside play().
void FakeQueuePlayer::arm() {
    end_.invalidate();
    if (!playing_ || index_ >= paths_.size()) return;
    const std::string name = std::filesystem::path(paths_[index_]).filename().string();
    const bool failed = factory_.undecodable.count(name) > 0;
    const double left = failed ? 0 : factory_.lengthOf(name) - elapsed_;
    end_ = ScopedTimer(factory_.loop,
                       factory_.loop.schedule(left, [this, failed] { itemEnded(failed); }));
}

void FakeQueuePlayer::itemEnded(bool failed) {
    // The index is saved before moving on: the callback receives the item that ended, while
    // currentIndex() already names the next one, or nothing after the last.
    const std::size_t ended = index_;
    ++index_;
    elapsed_ = 0;
    startedAt_ = factory_.clock.now();
    arm();
    // The callback may replace this player.
    ItemEnded call = itemEnded_;
    if (call) call(ended, failed);
}

std::unique_ptr<QueuePlayer> FakeQueuePlayerFactory::createQueuePlayer(
    std::vector<std::string> paths, QueuePlayer::ItemEnded itemEnded) {
    auto player = std::make_unique<FakeQueuePlayer>(*this, std::move(paths), std::move(itemEnded));
    current = player.get();
    ++created;
    return player;
}

double FakeQueuePlayerFactory::lengthOf(const std::string& path) const {
    auto found = lengths.find(std::filesystem::path(path).filename().string());
    return found == lengths.end() ? kDefaultLength : found->second;
}

}  // namespace md::test
