#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/RateEstimate.h"
#include "conversion/ConversionChoices.h"
#include "conversion/ConversionFlowDelegate.h"
#include "conversion/ConvertPanel.h"
#include "conversion/MediaConverter.h"
#include "files/FileInfo.h"
#include "platform/Liveness.h"
#include "platform/UI.h"

namespace md {

class Clock;
class CurrentDirectory;
class DocumentPreview;
class MoviePlayer;
class MusicPlayer;
class OpenInMenu;
class RunLoop;
class SettingsStore;

// The main screen's conversion flow: one conversion at a time on its own thread with the
// progress panel, the stop button, and what follows the result (play it, or preview the input
// when the result is no good). The play / convert / open-in sheets that start it are its
// `choices()`.
//
// Threads: every public operation is for the main thread. The conversion thread only reads the
// settings store, runs the engine and posts to the main thread; the panel and the fields below
// are the main thread's. The ports must outlive the flow; destroying it stops a running
// conversion and waits for its thread.
class ConversionFlow {
  public:
    struct Ports {
        RunLoop& loop;
        const Clock& clock;
        UI& ui;
        SettingsStore& settings;
        const CurrentDirectory& currentDir;
        MediaConverter& engine;
        MusicPlayer& musicPlayer;
        MoviePlayer& moviePlayer;
        DocumentPreview& preview;
        OpenInMenu& openInMenu;
        ConversionFlowDelegate& delegate;
        // Movie results keep the source picture size instead of being scaled down.
        bool keepPictureSize = false;
    };

    // Music results of this size or less, and movie results of kMovieGoodSize or less, hold
    // nothing worth playing.
    static constexpr std::uint64_t kMusicGoodSize = 1024;
    static constexpr std::uint64_t kMovieGoodSize = 20480;

    explicit ConversionFlow(Ports ports);
    ~ConversionFlow();
    ConversionFlow(const ConversionFlow&) = delete;
    ConversionFlow& operator=(const ConversionFlow&) = delete;

    // The sheets of the files pane that start a conversion, a player or the open-in menu.
    ConversionChoices& choices() { return choices_; }

    // Starts converting the file at `path` into the format ("aif" or "mp4") on a new thread.
    // While another conversion runs nothing starts: the user is told to wait (or stop the
    // running one) and the result is false.
    bool convertVideo2MP3(const std::string& path);
    bool convertVideo(const std::string& path);
    bool startConversion(const std::string& path, const std::string& format);

    // The engine's progress callback; `context` is the flow. Conversion thread.
    static void convertProgressCallback(void* context, float position, float duration);
    // Progress fraction of an engine report: a position beyond the duration (the engine's
    // "nothing written yet" value, an unknown duration) reads as 0.
    static float progressFraction(float position, float duration);

    // Panel updates.
    void showConvertView(bool show);
    void showConvertText(const std::string& text);
    void showConvertProgress(float progress);

    // What follows a conversion.
    void convertThenPlayMusic(const FileInfo& file);
    void convertThenPlay(const std::string& path);
    void convertPresentDoc(const std::string& path);

    // The panel's stop button and switch.
    void convertDoCancel();
    void playAfterConvertingChanged(bool on);

    // The free output name next to the input: its name without extension, "." and the format,
    // or "-1", "-2", … before the dot when that exists. Never the input itself.
    static std::string outputPathFor(const std::string& inputPath, const std::string& format);

    const ConvertPanel& panel() const { return panel_; }
    bool bConverting() const { return bConverting_; }

  private:
    enum class ResultKind { None, Music, Movie };

    // Body of the conversion thread.
    void convertVideo(const std::string& path, const std::string& format);
    void onMain(std::function<void()> task);
    void changed();

    Ports ports_;
    ConversionChoices choices_;
    ConvertPanel panel_;
    // When the time-remaining text was last estimated, and the progress then.
    RateEstimate estimate_;
    bool bConverting_ = false;
    // Written by the stop button, read by the conversion thread: a stop that comes before the
    // engine started (which clears the engine's own flag) must not be lost.
    std::atomic<bool> cancelRequested_{false};
    std::thread worker_;
    // Posted tasks hold a watch, so none runs after the flow is gone.
    Liveness alive_;
};

}  // namespace md
