/*
 * Builds the music player, movie playback and the batch chooser, and acts as host to all three:
 * requests for a modal screen, a resume position or the state of downloads are forwarded to the
 * main screen. Files picked in the chooser come back through batchPlay and go on to the batch
 * playback held by the video part, which links the two. In the other direction, stateJson reads
 * the three parts and the modal stack into one JSON snapshot, and a single observer is shared by
 * them all to tell when something changed.
 */
#include "app/Players.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include "app/MainAppDelegate.h"
#include "app/MainViewController.h"
#include "downloads/FileDownload.h"

namespace md {

Players::Players(MainViewController& screen, MainAppDelegate& app, AppServices& services)
    : screen_(screen) {
    // The host bases are private, so make_unique could not convert this object itself; the casts
    // do it here, where the bases are accessible. The parts are built one after another, so a host
    // call during construction finds screen_ bound but must not need a part built later, as
    // batchPlay needs video_.
    music_ = std::make_unique<PlayMusicViewController>(
        PlayMusicViewController::Ports{services.queuePlayers, services.audioSession,
                                       services.remoteControl, app.currentDir(),
                                       app.documentsDirectory()},
        static_cast<PlayMusicViewController::Host&>(*this));
    video_ = std::make_unique<VideoPlayback>(
        VideoPlayback::Ports{services.videoPlayers, services.screens, services.loop, services.clock,
                             app.ui()},
        static_cast<VideoPlayback::Host&>(*this));
    chooser_ = std::make_unique<BatchPlayViewController>(
        services.loop, app.currentDir(), app.documentsDirectory(),
        static_cast<BatchPlayViewController::Host&>(*this));
}

Players::~Players() = default;

// The first two parts get copies and the last takes the original. The move has to stay last, since
// a moved-from function must not be handed on.
void Players::setChangeObserver(std::function<void()> observer) {
    music_->onChange = observer;
    video_->onChange = observer;
    chooser_->onChange = std::move(observer);
}

namespace {

nlohmann::json buttonJson(const PlayMusicViewController::Button& button) {
    return {{"selected", button.selected}, {"enabled", button.enabled}};
}

// Serves both sets of movie controls in stateJson, so the two objects always carry the same keys.
nlohmann::json controlsJson(const MovieControlsViewController& controls) {
    return {{"currentTime", controls.currentTime()},
            {"remainingTime", controls.remainingTime()},
            {"slider", controls.slider()},
            {"playSelected", controls.playButtonSelected()}};
}

}  // namespace

nlohmann::json Players::stateJson() const {
    using nlohmann::json;
    const PlayMusicViewController& music = *music_;
    const VideoPlayback& video = *video_;
    const BatchPlayback& batch = video.batch();
    const ModalStack& modal = screen_.modal();
    // This is the bottom of the modal stack, the presented screen, so screens pushed above it do
    // not change what is reported. The empty check comes first because front() on an empty vector
    // is undefined.
    const std::string top = modal.empty() ? std::string() : modal.screens().front();

    // The order of the tests is the precedence. An active batch wins over everything, so with the
    // music player presented it still gives "batch"; a movie on the window wins over a presented
    // music player. Any other presented screen, such as the settings, leaves "none".
    std::string shown = "none";
    if (batch.active())
        shown = "batch";
    else if (video.movieShownOnWindow() || top == VideoPlayback::kMovieControlsScreen)
        shown = "movie";
    else if (top == ModalStack::kMusicPlayer)
        shown = "music";
    else if (top == BatchPlayViewController::kScreen)
        shown = "batch chooser";

    json queue = json::array();
    for (const FileInfo& entry : music.files()) queue.push_back(entry.name);
    // The index is optional and becomes JSON null when absent, which keeps it apart from 0, the
    // first entry. Both branches are wrapped in json because the conditional needs one common
    // type.
    const auto index = music.currentIndex();
    json musicState = {
        {"item", music.currentSong()},
        {"index", index ? json(*index) : json(nullptr)},
        {"position", music.position()},
        {"files", queue},
        {"isPlaying", music.isPlaying()},
        {"repeat", music.repeat()},
        {"shuffle", music.shuffle()},
        {"buttons",
         {{"play", buttonJson(music.playButton())},
          {"previous", buttonJson(music.prevTrack())},
          {"next", buttonJson(music.nextTrack())},
          {"repeat", buttonJson(music.repeatBtn())},
          {"shuffle", buttonJson(music.shuffleBtn())}}},
    };

    // Either pointer may be null. Without a movie player the item is an empty string and both
    // times are 0.0, so the keys are present in every snapshot; with one, only the file name of
    // its path is given, not the directory.
    const VideoPlayer* movie = video.moviePlayer();
    const VideoPlayer* onWindow = video.movieShownOnWindow();
    json movieState = {
        {"item",
         movie ? std::filesystem::path(movie->contentPath()).filename().string() : std::string()},
        {"position", movie ? movie->currentPlaybackTime() : 0.0},
        {"duration", movie ? movie->duration() : 0.0},
        {"shownOnWindow", onWindow != nullptr},
        {"viewControls", controlsJson(video.movieViewControls())},
        {"controls", controlsJson(video.movieControlsViewController())},
    };
    const VideoPlayback::ExternalWindow& external = video.externalWindow();
    json externalState = {{"visible", external.visible},
                          {"screen", external.screen.name},
                          {"label", external.label},
                          {"showsMovie", external.movie != nullptr}};
    json playlist = json::array();
    for (const FileInfo& entry : batch.playlist()) playlist.push_back(entry.name);
    // Handled like the movie: no batch player gives an empty item and position 0.0, while the
    // playlist is listed whether or not a player exists.
    const VideoPlayer* batchPlayer = batch.batchMoviePlayer();
    json batchState = {
        {"active", batch.active()},
        {"item", batchPlayer ? std::filesystem::path(batchPlayer->contentPath()).filename().string()
                             : std::string()},
        {"position", batchPlayer ? batchPlayer->currentPlaybackTime() : 0.0},
        {"playlist", playlist},
        {"viewShown", batch.batchPlayViewShown()},
    };
    json rows = json::array();
    // The flag is reduced to a boolean: only kChecked counts as checked, and every other flag
    // value gives false.
    for (const FileInfo& entry : chooser_->files())
        rows.push_back({{"name", entry.name}, {"checked", entry.flag == FileInfo::kChecked}});
    return {{"screen", shown},           {"music", musicState}, {"movie", movieState},
            {"external", externalState}, {"batch", batchState}, {"batchChooser", rows}};
}

void Players::dismissMovies() {
    video_->dismissMovieControls();
    // Called without asking whether a batch is active.
    video_->batch().batchPlayCleanup();
}

// The same key is what stateJson compares with to report "music", so both must change together.
void Players::presentMusicPlayer() { screen_.presentModal(ModalStack::kMusicPlayer); }

void Players::dismissMusicPlayer() { screen_.dismissModal(ModalStack::kMusicPlayer); }

double Players::resumePosition(const std::string& path) { return screen_.resumePosition(path); }

void Players::recordStop(const std::string& path, double position, double duration) {
    screen_.recordStop(path, position, duration);
}

void Players::presentModal(const std::string& screen) { screen_.presentModal(screen); }

void Players::dismissModal(const std::string& screen) { screen_.dismissModal(screen); }

bool Players::isPasscodeScreenShown() const { return screen_.isPasscodeScreenShown(); }

// One job that has not ended is enough, and the loop stops there; an empty list gives false.
bool Players::downloadsRunning() const {
    for (const auto& job : screen_.activedownloads())
        if (!job->hasEnded()) return true;
    return false;
}

std::vector<FilesPaneHost::ActiveFile> Players::activeDownloadFiles() const {
    return screen_.activeDownloadFiles();
}

void Players::presentBatchChooser() { screen_.presentModal(BatchPlayViewController::kScreen); }

void Players::dismissBatchChooser() { screen_.dismissModal(BatchPlayViewController::kScreen); }

void Players::doInfoDone() { screen_.doInfoDone(); }

// The list is taken by value and moved on, so it is handed over without another copy here.
void Players::batchPlay(std::vector<FileInfo> files) {
    video_->batch().batchPlay(std::move(files));
}

}  // namespace md
