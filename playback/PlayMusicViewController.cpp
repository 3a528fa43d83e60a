/*
 * Plays the current folder's music files as a queue that starts at the front of files_. The
 * indexes the player reports are used directly on files_, so any reordering, as for previous or
 * shuffle, must be followed by startQueue(), which builds a new player in the same order.
 * playButton_.selected serves as the playing or paused state that play() toggles. Item ends arrive
 * in playerItemDidReachEnd(), which moves the label, repeats the queue or disables the controls.
 */
#include "playback/PlayMusicViewController.h"

#include <algorithm>

#include "files/CurrentDirectory.h"
#include "files/FileUtils.h"
#include "platform/AudioSession.h"

namespace md {

PlayMusicViewController::PlayMusicViewController(Ports ports, Host& host, std::uint32_t seed)
    : ports_(std::move(ports)), host_(host), random_(seed) {}

PlayMusicViewController::~PlayMusicViewController() = default;

void PlayMusicViewController::changed() {
    if (onChange) onChange();
}

void PlayMusicViewController::playMusic(const std::string& startFromFile) {
    // The name must be set before loadFiles(), which rotates the list to it. viewDidAppear() comes
    // last because it turns repeat and shuffle off and narrows the previous and next buttons,
    // enabled by startQueue() for any non-empty list, to two files or more.
    setStartFromFile(startFromFile);
    host_.presentMusicPlayer();
    loadFiles();
    viewDidAppear();
}

void PlayMusicViewController::loadFiles() {
    files_.clear();
    for (FileInfo& entry :
         FileInfo::readFromDir(ports_.currentDir.get(), ports_.documentsDirectory)) {
        if (!entry.isDir && FileUtils::isMusicFile(entry.name)) files_.push_back(std::move(entry));
    }
    if (files_.empty()) {
        updateUIDisabled();
        changed();
        return;
    }
    if (!startFromFile_.empty()) {
        // The search runs from the back, so the last of equal names wins, and
        // std::prev(found.base()) is the forward iterator to that same entry. Starting from c, the
        // list a b c d becomes c d a b. A name that isn't found leaves the order alone.
        auto found = std::find_if(files_.rbegin(), files_.rend(), [this](const FileInfo& entry) {
            return entry.name == startFromFile_;
        });
        if (found != files_.rend())
            std::rotate(files_.begin(), std::prev(found.base()), files_.end());
    }
    startQueue();
    ports_.audioSession.setActive(true);
    changed();
}

void PlayMusicViewController::setupQueue(const std::vector<FileInfo>& files) {
    std::vector<std::string> paths;
    paths.reserve(files.size());
    for (const FileInfo& entry : files) paths.push_back(entry.fullPath());
    currentSong_ = files.empty() ? std::string() : files.front().name;
    // The old player goes first: it calls nothing once replaced.
    player_.reset();
    player_ = ports_.players.createQueuePlayer(
        std::move(paths),
        [this](std::size_t index, bool failed) { playerItemDidReachEnd(index, failed); });
    // Each new queue is a new pass, so a repeat needs at least one item to play through again
    // before the next repeat.
    playedInPass_ = false;
}

void PlayMusicViewController::startQueue() {
    setupQueue(files_);
    player_->play();
    playButton_ = Button{true, true};
    prevTrack_.enabled = !files_.empty();
    nextTrack_.enabled = !files_.empty();
    isPlaying_ = true;
}

void PlayMusicViewController::viewDidAppear() {
    repeat_ = false;
    shuffle_ = false;
    showModes();
    prevTrack_.enabled = files_.size() > 1;
    nextTrack_.enabled = files_.size() > 1;
    changed();
}

void PlayMusicViewController::updateUIDisabled() {
    playButton_ = Button{false, false};
    prevTrack_.enabled = false;
    nextTrack_.enabled = false;
}

void PlayMusicViewController::showModes() {
    repeatBtn_.selected = repeat_;
    shuffleBtn_.selected = shuffle_;
}

void PlayMusicViewController::play() {
    if (!player_) return;
    if (playButton_.selected) {
        playButton_.selected = false;
        player_->pause();
    } else {
        playButton_.selected = true;
        player_->play();
    }
    changed();
}

// A failed item moves the label on just as a finished one does. With three files, the end of index
// 1 shows files_[2]; the end of index 2 starts the queue again if repeat is on and something
// played, and otherwise clears the label and disables the controls.
void PlayMusicViewController::playerItemDidReachEnd(std::size_t index, bool failed) {
    if (!failed) playedInPass_ = true;
    const std::size_t next = index + 1;
    if (next < files_.size()) {
        currentSong_ = files_[next].name;
    } else if (repeat_ && playedInPass_) {
        startQueue();
    } else {
        currentSong_.clear();
        updateUIDisabled();
    }
    changed();
}

void PlayMusicViewController::doNextTrack() {
    if (files_.empty() || !player_) return;
    // Read before advancing, since the label needs the old index. No index after the advance means
    // the queue has run out: repeat starts it again, otherwise the screen closes through doDone().
    const std::optional<std::size_t> current = player_->currentIndex();
    const std::size_t next = current ? *current + 1 : 0;
    currentSong_ = next < files_.size() ? files_[next].name : std::string();
    player_->advanceToNextItem();
    if (!player_->currentIndex()) {
        if (repeat_) {
            startQueue();
        } else {
            updateUIDisabled();
            changed();
            doDone();
            return;
        }
    }
    changed();
}

// A queue starts at its front, so going back means rotating the list and building a new one. In a
// b c d, going back from c gives b c d a, and from a it gives d a b c. With no current item the
// last file comes first.
void PlayMusicViewController::doPrevTrack() {
    if (files_.empty() || !player_) return;
    const std::optional<std::size_t> current = player_->currentIndex();
    // The previous file first, then the rest of the folder in its circular order.
    const std::size_t first = current && *current > 0 ? *current - 1 : files_.size() - 1;
    std::rotate(files_.begin(), files_.begin() + static_cast<std::ptrdiff_t>(first), files_.end());
    startQueue();
    changed();
}

void PlayMusicViewController::doRepeat() {
    repeat_ = !repeat_;
    // Repeat and shuffle exclude each other. Turning repeat on keeps the present order, shuffled
    // or not, and doesn't restart the queue; the flag is read when the queue runs out.
    if (repeat_) shuffle_ = false;
    showModes();
    changed();
}

// Turning shuffle on starts a new queue at once, and the current song gets no special place in it.
// Turning it off changes only the flag and its button: the shuffled order stays and playback goes
// on.
void PlayMusicViewController::doShuffle() {
    shuffle_ = !shuffle_;
    if (shuffle_) {
        repeat_ = false;
        // With no files there is nothing to reorder or play.
        if (!files_.empty()) {
            std::vector<FileInfo> left = files_;
            std::vector<FileInfo> order;
            order.reserve(left.size());
            while (!left.empty()) {
                // Each pick is uniform over the files still left, so every file is taken exactly
                // once. The range is valid because the loop stops when `left` is empty.
                std::uniform_int_distribution<std::size_t> pick(0, left.size() - 1);
                auto taken = left.begin() + static_cast<std::ptrdiff_t>(pick(random_));
                order.push_back(std::move(*taken));
                left.erase(taken);
            }
            files_ = std::move(order);
            startQueue();
        }
    }
    showModes();
    changed();
}

void PlayMusicViewController::doDone() {
    isPlaying_ = false;
    playButton_.selected = false;
    // The player is paused but kept along with files_, so hasQueue() can still be true after the
    // screen has closed.
    if (player_) player_->pause();
    ports_.audioSession.setActive(false);
    host_.dismissMusicPlayer();
    ports_.remoteControl.endReceiving();
    changed();
}

void PlayMusicViewController::stopForOtherAudio() {
    isPlaying_ = false;
    doDone();
}

// Commands use the same methods as the screen's buttons, so NextTrack on the last file with repeat
// off also closes the screen.
void PlayMusicViewController::remoteControlReceivedWithEvent(RemoteCommand command) {
    switch (command) {
        case RemoteCommand::PreviousTrack:
            doPrevTrack();
            break;
        case RemoteCommand::NextTrack:
            doNextTrack();
            break;
        case RemoteCommand::TogglePlayPause:
            play();
            break;
        // Play and Pause act only when they change the state.
        case RemoteCommand::Play:
            if (!playButton_.selected) play();
            break;
        case RemoteCommand::Pause:
            if (playButton_.selected) play();
            break;
        case RemoteCommand::Other:
            break;
    }
}

std::optional<std::size_t> PlayMusicViewController::currentIndex() const {
    return player_ ? player_->currentIndex() : std::nullopt;
}

double PlayMusicViewController::position() const { return player_ ? player_->currentTime() : 0; }

}  // namespace md
