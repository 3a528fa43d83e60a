#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "conversion/ConversionFlowDelegate.h"
#include "conversion/ConvertPanel.h"
#include "conversion/MediaConverter.h"
#include "files/FileInfo.h"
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

// The main screen's conversion flow: the play / convert / open-in sheets of the files pane, one
// conversion at a time on its own thread with the progress panel, the stop button, and what
// follows the result (play it, or preview the input when the result is no good).
//
// Threads: every public operation is for the main thread. The conversion thread only reads the
// settings store, runs the engine and posts to the main thread; the panel and the fields below
// are the main thread's. The ports must outlive the flow; destroying it stops a running
// conversion and waits for its thread.
class ConversionFlow {
  public:
    struct Ports {
        RunLoop& loop;
        Clock& clock;
        UI& ui;
        SettingsStore& settings;
        const CurrentDirectory& currentDir;
        MediaConverter& engine;
        MusicPlayer& musicPlayer;
        MoviePlayer& moviePlayer;
        DocumentPreview& preview;
        OpenInMenu& openInMenu;
        ConversionFlowDelegate& delegate;
        bool isTablet = false;
    };

    // Sheet tags (the main screen tells its sheets apart by them).
    static constexpr int kConvertSheetTag = 6;
    static constexpr int kMovieSheetTag = 8;
    static constexpr int kPlayOpenInSheetTag = 9;
    // Music results of this size or less, and movie results of kMovieGoodSize or less, hold
    // nothing worth playing.
    static constexpr std::uint64_t kMusicGoodSize = 1024;
    static constexpr std::uint64_t kMovieGoodSize = 20480;

    explicit ConversionFlow(Ports ports);
    ~ConversionFlow();
    ConversionFlow(const ConversionFlow&) = delete;
    ConversionFlow& operator=(const ConversionFlow&) = delete;

    // The conversion choice for a file of the files pane (movies over 20480 bytes).
    void askToConvert(const FileInfo& file);
    // The play / open-in choice for a file that is not converted.
    void askPlayOpenIn(const FileInfo& file);
    // The answer of a sheet tagged 6, 8 or 9; the sheets shown above deliver theirs here.
    void actionSheetAnswered(const ChoiceAnswer& answer);
    // Whether "Convert to MP4" is offered for a file: never in this program.
    bool canConvert(const FileInfo& file) const;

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

    // The open-in menu for a file of the current folder.
    void openIn(const FileInfo& file);

    // The free output name next to the input: its name without extension, "." and the format,
    // or "-1", "-2", … before the dot when that exists. Never the input itself.
    static std::string outputPathFor(const std::string& inputPath, const std::string& format);

    const ConvertPanel& panel() const { return panel_; }
    bool bConverting() const { return bConverting_; }
    const std::optional<FileInfo>& videoToPlay() const { return videoToPlay_; }
    // True while an open-in menu raised here is shown.
    bool hasOpenInMenu() const { return openInDocController_.has_value(); }

  private:
    enum class ResultKind { None, Music, Movie };

    // Body of the conversion thread.
    void convertVideo(const std::string& path, const std::string& format);
    void showChoice(int tag, std::vector<std::string> buttons);
    void onMain(std::function<void()> task);
    void changed();

    Ports ports_;
    ConvertPanel panel_;
    std::optional<double> convertLastTime_;
    float lastProgress_ = 0;
    std::optional<FileInfo> videoToPlay_;
    std::optional<std::uint64_t> openInDocController_;
    std::uint64_t openInMenus_ = 0;
    bool bConverting_ = false;
    // Written by the stop button, read by the conversion thread: a stop that comes before the
    // engine started (which clears the engine's own flag) must not be lost.
    std::atomic<bool> cancelRequested_{false};
    std::thread worker_;
    // Posted tasks and sheet answers hold a weak reference, so none runs after the flow is gone.
    std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

}  // namespace md
