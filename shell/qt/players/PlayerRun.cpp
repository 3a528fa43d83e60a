/*
 * Works out from the players' state which item is playing, names it on stderr in debug mode and
 * can end a scripted run when playback stops. refresh() compares each state with the one before,
 * while finish() keeps the first outcome, normal end or time-out, and emits done() once.
 */
#include "shell/qt/players/PlayerRun.h"

#include <cstdio>
#include <filesystem>

#include "app/MainViewController.h"
#include "app/Players.h"
#include "playback/PlayersLog.h"

namespace md {
PlayerRun::PlayerRun(MainViewController& screen, bool debugLog, bool quitWhenDone)
    : screen_(screen), debugLog_(debugLog), quitWhenDone_(quitWhenDone) {
    timeout_.setSingleShot(true);
    connect(&timeout_, &QTimer::timeout, this, [this] { finish(1); });
    // The time-out runs from construction, so it also ends a run in which nothing ever starts.
    if (quitWhenDone_) timeout_.start(kQuitWhenDoneTimeoutMs);
}

void PlayerRun::echoLogLines() {
    PlayersLog::setEcho([](std::string_view line) {
        // A string_view need not end in a null character, so its length is passed as the
        // precision.
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
        std::fflush(stderr);
    });
}

void PlayerRun::finish(int status) {
    if (finished_) return;
    finished_ = true;
    // Stored before done() is emitted, so a slot that reads status() gets the final value.
    status_ = status;
    timeout_.stop();
    emit done();
}

void PlayerRun::refresh() {
    const Players& players = screen_.players();
    const PlayMusicViewController& music = players.music();
    const VideoPlayback& video = players.video();
    // The single movie is asked first, then the batch, then the music; an empty name means that
    // nothing is playing.
    std::string playing;
    if (const VideoPlayer* movie = video.moviePlayer())
        playing = std::filesystem::path(movie->contentPath()).filename().string();
    else if (const VideoPlayer* batch = video.batch().batchMoviePlayer())
        playing = std::filesystem::path(batch->contentPath()).filename().string();
    else if (music.isPlaying() && music.currentIndex())
        playing = music.currentSong();
    if (!playing.empty() && playing != nowPlaying_ && debugLog_) {
        std::fprintf(stderr, "now playing %s\n", playing.c_str());
        std::fflush(stderr);
    }
    // Nothing plays before the first item either, so an empty name ends the run only after
    // something has started: empty, "a.mp3", empty finishes at the third refresh.
    if (!playing.empty()) started_ = true;
    nowPlaying_ = playing;
    if (quitWhenDone_ && started_ && playing.empty()) finish(0);
}

}  // namespace md
