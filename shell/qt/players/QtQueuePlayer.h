#pragma once

#include <QObject>
#include <memory>
#include <string>
#include <vector>

#include "platform/QueuePlayer.h"

class QAudioOutput;
class QMediaPlayer;

namespace md {

// A queue on one QMediaPlayer and one QAudioOutput, whatever its length: each item is opened
// when its turn comes, so a folder of thousands of files holds one decoder. Main thread only.
class QtQueuePlayer final : public QObject, public QueuePlayer {
    Q_OBJECT

  public:
    QtQueuePlayer(std::vector<std::string> paths, ItemEnded itemEnded);
    ~QtQueuePlayer() override;

    void play() override;
    void pause() override;
    void advanceToNextItem() override;
    std::optional<std::size_t> currentIndex() const override;
    double currentTime() const override;

  private:
    // Opens the item at index_ (nothing past the end), playing it when the queue plays.
    void load();
    // The one player of the queue, or a fresh one in place of a player that failed.
    void makePlayer();
    // The current item ended (or failed): the queue moves on, then reports it.
    void itemEnded(bool failed);

    std::vector<std::string> paths_;
    ItemEnded itemEnded_;
    QMediaPlayer* player_ = nullptr;
    QAudioOutput* output_;
    std::size_t index_ = 0;
    bool playing_ = false;
};

class QtQueuePlayerFactory final : public QueuePlayerFactory {
  public:
    std::unique_ptr<QueuePlayer> createQueuePlayer(std::vector<std::string> paths,
                                                   QueuePlayer::ItemEnded itemEnded) override;
};

}  // namespace md
