#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Liveness.h"
#include "platform/MoviePlayer.h"
#include "platform/RunLoop.h"
#include "platform/Screens.h"
#include "platform/VideoPlayer.h"
#include "playback/BatchPlayback.h"
#include "playback/MovieControlsViewController.h"
#include "playback/MovieStage.h"

namespace md {

class Clock;
class UI;

// The main screen's movie playback: one movie at a time from its resume position, on the
// window or on the external screen with the controls on the window, the external window
// itself, and batch play. Main thread only; the ports and the host must outlive it.
class VideoPlayback final : public MoviePlayer, private MovieStage {
  public:
    // The modal screen of the controls while the movie shows on the external screen.
    static constexpr const char* kMovieControlsScreen = "movie controls";
    // The movie view comes and goes this long after it was asked for.
    static constexpr double kPresentDelay = 1.0;
    static constexpr double kDismissDelay = 1.0;
    static constexpr const char* kDescription = "Find, download, convert and play media";

    // The main screen's side: resume positions, modal screens, downloads.
    class Host {
      public:
        virtual ~Host() = default;
        // Where the file at `path` resumes (the stored position less a second).
        virtual double resumePosition(const std::string& path) = 0;
        // A movie stopped at `position` of `duration` seconds.
        virtual void recordStop(const std::string& path, double position, double duration) = 0;
        virtual void presentModal(const std::string& screen) = 0;
        // Dismisses the modal screen when `screen` is the one presented.
        virtual void dismissModal(const std::string& screen) = 0;
        virtual bool isPasscodeScreenShown() const = 0;
        virtual bool downloadsRunning() const = 0;
    };
    struct Ports {
        VideoPlayerFactory& players;
        Screens& screens;
        RunLoop& loop;
        const Clock& clock;
        UI& ui;
    };
    // The window on the external screen: black with the centred label, or the movie.
    struct ExternalWindow {
        bool visible = false;
        Screens::Screen screen;
        std::string label;
        // The movie playing (single or batch) shows there.
        VideoPlayer* movie = nullptr;
    };

    VideoPlayback(Ports ports, Host& host);
    ~VideoPlayback() override;

    // Starts watching the screens and prepares the external window.
    void viewDidLoad();
    // MoviePlayer: sets up the external screen and plays the movie from its resume position.
    void playVideo(const std::string& path) override;
    // The end of the single movie (its player's report, or none when called directly).
    void movieFinishedPlaying();
    // Stops whatever movie plays, keeping the single movie's position, and ends it.
    void dismissMovieControls();
    void setupExternalScreen() override;
    void checkForExistingScreenAndInitializeIfPresent();
    void handleScreenConnectNotification(const Screens::Screen& screen);
    void handleScreenDisconnectNotification(const Screens::Screen& screen);
    // Keeps the single movie's position (nothing during batch play or for a stopped player).
    void savePlayState() override;

    // The single movie, while it exists.
    VideoPlayer* moviePlayer() const { return movieActive_ ? movie_.get() : nullptr; }
    // The movie view over the window, and the player it shows.
    VideoPlayer* movieShownOnWindow() const { return shownOnWindow_; }
    const ExternalWindow& externalWindow() const { return external_; }
    // The controls on the window while the movie is on the external screen.
    MovieControlsViewController& movieControlsViewController() { return controls_; }
    const MovieControlsViewController& movieControlsViewController() const { return controls_; }
    // The controls of the movie view on the window.
    MovieControlsViewController& movieViewControls() { return viewControls_; }
    const MovieControlsViewController& movieViewControls() const { return viewControls_; }
    BatchPlayback& batch() { return batch_; }
    const BatchPlayback& batch() const { return batch_; }

    // Runs after each change; for the front end.
    std::function<void()> onChange;

  private:
    // MovieStage
    bool hasExternalRoot() const override { return external_.visible; }
    void showOnExternal(VideoPlayer& player) override;
    void durationAvailable(VideoPlayer& player) override;
    void stateChanged(VideoPlayer& player) override;
    void endExternalControls() override;
    void showOnWindow(VideoPlayer* player) override;

    void setupMoviePlayer(VideoPlayer& player);
    void dismissMovieScreens();
    // Drops the single movie's player once nothing of it runs any more.
    void retireMovie();
    void changed();

    Ports ports_;
    Host& host_;
    std::unique_ptr<VideoPlayer> movie_;
    // The single movie exists for the main screen (its player may still show until dismissed).
    bool movieActive_ = false;
    std::vector<std::unique_ptr<VideoPlayer>> retired_;
    VideoPlayer* shownOnWindow_ = nullptr;
    ExternalWindow external_;
    MovieControlsViewController controls_;
    MovieControlsViewController viewControls_;
    BatchPlayback batch_;
    ScopedTimer present_;
    ScopedTimer dismiss_;
    Liveness liveness_;
};

}  // namespace md
