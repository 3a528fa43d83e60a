#include "shell/qt/players/QtQueuePlayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>
#include <cmath>

#include "shell/qt/players/MediaBackend.h"

namespace md {

QtQueuePlayer::QtQueuePlayer(std::vector<std::string> paths, ItemEnded itemEnded)
    : paths_(std::move(paths)), itemEnded_(std::move(itemEnded)), output_(new QAudioOutput(this)) {
    makePlayer();
    load();
}

void QtQueuePlayer::makePlayer() {
    if (player_) {
        player_->disconnect(this);
        player_->stop();
        player_->deleteLater();
    }
    player_ = new QMediaPlayer(this);
    player_->setAudioOutput(output_);
    // Handled after the player's own notification, for the item it was about: the player is
    // told about its next item outside it, and a second report of the same item finds the
    // queue moved on.
    auto ended = [this](bool failed) {
        const std::size_t at = index_;
        QMetaObject::invokeMethod(
            this,
            [this, at, failed] {
                if (at == index_) this->itemEnded(failed);
            },
            Qt::QueuedConnection);
    };
    connect(player_, &QMediaPlayer::mediaStatusChanged, this,
            [ended](QMediaPlayer::MediaStatus status) {
                if (status == QMediaPlayer::EndOfMedia) ended(false);
                if (status == QMediaPlayer::InvalidMedia) ended(true);
            });
    connect(player_, &QMediaPlayer::errorOccurred, this, [ended](QMediaPlayer::Error error) {
        if (error != QMediaPlayer::NoError) ended(true);
    });
}

QtQueuePlayer::~QtQueuePlayer() {
    itemEnded_ = nullptr;
    player_->disconnect(this);
    player_->stop();
}

void QtQueuePlayer::load() {
    if (index_ >= paths_.size()) {
        player_->stop();
        player_->setSource(QUrl());
        return;
    }
    player_->setSource(QUrl::fromLocalFile(QString::fromStdString(paths_[index_])));
    if (playing_) player_->play();
}

void QtQueuePlayer::play() {
    playing_ = true;
    if (index_ < paths_.size()) player_->play();
}

void QtQueuePlayer::pause() {
    playing_ = false;
    player_->pause();
}

void QtQueuePlayer::advanceToNextItem() {
    if (index_ >= paths_.size()) return;
    ++index_;
    load();
}

std::optional<std::size_t> QtQueuePlayer::currentIndex() const {
    if (index_ >= paths_.size()) return std::nullopt;
    return index_;
}

double QtQueuePlayer::currentTime() const {
    const double seconds = static_cast<double>(player_->position()) / 1000.0;
    return std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

void QtQueuePlayer::itemEnded(bool failed) {
    if (index_ >= paths_.size()) return;
    const std::size_t ended = index_;
    ++index_;
    // A player that failed on a medium keeps reporting it into the next: a fresh one takes over.
    if (failed) makePlayer();
    load();
    // The report may replace this player: it is the last thing done here.
    ItemEnded report = itemEnded_;
    if (report) report(ended, failed);
}

std::unique_ptr<QueuePlayer> QtQueuePlayerFactory::createQueuePlayer(
    std::vector<std::string> paths, QueuePlayer::ItemEnded itemEnded) {
    prepareMediaBackend();
    return std::make_unique<QtQueuePlayer>(std::move(paths), std::move(itemEnded));
}

}  // namespace md
