#include "conversion/ConversionFlow.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "base/AppSettings.h"
#include "base/BuildSettings.h"
#include "base/DurationText.h"
#include "base/RateEstimate.h"
#include "base/SettingsKeys.h"
#include "files/FileUtils.h"
#include "platform/Clock.h"
#include "platform/DocumentPreview.h"
#include "platform/MoviePlayer.h"
#include "platform/MusicPlayer.h"
#include "platform/RunLoop.h"
#include "platform/SettingsStore.h"
#include "platform/Text.h"

namespace md {
namespace {

constexpr const char* kMusicFormat = "aif";
constexpr const char* kMovieFormat = "mp4";

std::string lastComponent(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string timeRemainingText(double seconds) {
    // Whole seconds before any comparison: an estimate of 60.0000001 s still reads "60s".
    return "Time Remaining: " + DurationText::compact(std::floor(seconds));
}

}  // namespace

ConversionFlow::ConversionFlow(Ports ports)
    : ports_(ports),
      choices_(ConversionChoices::Ports{ports.loop, ports.ui, ports.settings, ports.currentDir,
                                        ports.openInMenu, ports.delegate},
               *this) {}

ConversionFlow::~ConversionFlow() {
    if (bConverting_) convertDoCancel();
    if (worker_.joinable()) worker_.join();
}

void ConversionFlow::onMain(std::function<void()> task) {
    ports_.loop.post([alive = alive_.watch(), task = std::move(task)] {
        if (alive) task();
    });
}

void ConversionFlow::changed() { ports_.delegate.convertPanelChanged(panel_); }

bool ConversionFlow::convertVideo2MP3(const std::string& path) {
    return startConversion(path, kMusicFormat);
}

bool ConversionFlow::convertVideo(const std::string& path) {
    return startConversion(path, kMovieFormat);
}

bool ConversionFlow::startConversion(const std::string& path, const std::string& format) {
    if (bConverting_) {
        // The engine holds process-wide state, so a second run cannot start beside the first;
        // the user learns why nothing happened instead of losing the request silently.
        ports_.ui.alert(build::kProductName,
                        "A conversion is already running. Wait until it has finished, or stop it "
                        "first.");
        return false;
    }
    // The previous run's thread has posted its last task and is ending.
    if (worker_.joinable()) worker_.join();
    bConverting_ = true;
    cancelRequested_ = false;
    worker_ = std::thread([this, path, format] { convertVideo(path, format); });
    return true;
}

std::string ConversionFlow::outputPathFor(const std::string& inputPath, const std::string& format) {
    size_t slash = inputPath.rfind('/');
    std::string prefix = slash == std::string::npos ? "" : inputPath.substr(0, slash + 1);
    std::string directory = prefix.empty() ? "." : prefix.substr(0, prefix.size() - 1);
    if (directory.empty()) directory = "/";
    std::string name = lastComponent(inputPath);
    // A leading dot starts a hidden name, not an extension.
    size_t dot = name.rfind('.');
    std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    return prefix + FileUtils::generateFilename(stem + "." + format, directory);
}

void ConversionFlow::convertVideo(const std::string& path, const std::string& format) {
    std::string output = outputPathFor(path, format);
    std::string label = "Converting " + lastComponent(path) + " to " + lastComponent(output);
    // The label is set before the panel shows so that it never shows the previous run's names.
    onMain([this, label] {
        estimate_ = RateEstimate();
        panel_.timeRemaining = "Time Remaining: Calculating...";
        panel_.progress = 0;
        showConvertText(label);
        showConvertView(true);
        ports_.ui.setIdleTimerDisabled(true);
    });

    SettingsStore& settings = ports_.settings;
    settings.synchronize();
    MediaConverter::Request request;
    request.inputPath = path;
    request.outputPath = output;
    request.keepPictureSize = ports_.keepPictureSize;
    request.volume = AppSettings::volumeFactor(settings);
    request.sameQuality = true;
    request.inputExtension = asciiLower(FileUtils::upperExtension(path));
    request.outputFormat = format == kMusicFormat ? kMusicFormat : kMovieFormat;

    int result = 0;
    bool engineRan = !cancelRequested_;
    if (engineRan) result = ports_.engine.convert(request, &convertProgressCallback, this);

    ConversionOutcome outcome;
    outcome.inputPath = path;
    outcome.outputPath = output;
    outcome.stopped = ports_.engine.stopRequested() || cancelRequested_;
    ResultKind kind = ResultKind::None;
    bool play = false;
    if (result == 1) {
        settings.synchronize();
        play = AppSettings::playAfterConvert(settings);
        FileInfo info = FileInfo::fileInfoFor(output);
        outcome.outputSize = info.size;
        if (FileUtils::isMusicFile(info.name) && info.size > kMusicGoodSize)
            kind = ResultKind::Music;
        else if (FileUtils::isMovieFile(info.name) && info.size > kMovieGoodSize)
            kind = ResultKind::Movie;
        outcome.good = kind != ResultKind::None;
        outcome.tooSmall = !outcome.good;
    } else {
        outcome.engineMessage = ports_.engine.lastMessage();
    }
    // A result too small to hold anything is a failure too, and no failure leaves a file behind.
    // Only what this conversion wrote: a file that took the free name meanwhile is not ours.
    if (!outcome.good && engineRan && ports_.engine.createdOutput()) {
        std::error_code ignored;
        std::filesystem::remove(output, ignored);
    }
    outcome.outputKept = outcome.good;

    onMain([this, outcome, kind, play] {
        // Deciding here rather than on the conversion thread: the modal screens are the main
        // thread's, and the passcode screen may have come up while the engine ran.
        if (kind != ResultKind::None && play && !ports_.delegate.isPasscodeScreenShown()) {
            ports_.delegate.dismissModalScreen();
            if (kind == ResultKind::Music)
                convertThenPlayMusic(FileInfo::fileInfoFor(outcome.outputPath));
            else
                convertThenPlay(outcome.outputPath);
        }
        ports_.ui.setIdleTimerDisabled(false);
        showConvertView(false);
        if (!outcome.good && !outcome.stopped) convertPresentDoc(outcome.inputPath);
        ports_.delegate.filesChanged();
        bConverting_ = false;
        ports_.delegate.conversionEnded(outcome);
    });
}

float ConversionFlow::progressFraction(float position, float duration) {
    if (!(duration > 0) || !(position >= 0) || position > duration) return 0;
    return position / duration;
}

void ConversionFlow::convertProgressCallback(void* context, float position, float duration) {
    auto* flow = static_cast<ConversionFlow*>(context);
    // A stop that arrived before the engine cleared its flag at start is repeated here.
    if (flow->cancelRequested_ && !flow->ports_.engine.stopRequested())
        flow->ports_.engine.requestStop();
    float fraction = progressFraction(position, duration);
    flow->onMain([flow, fraction] { flow->showConvertProgress(fraction); });
}

void ConversionFlow::showConvertProgress(float p) {
    double now = ports_.clock.now();
    if (!estimate_.windowStart()) {
        estimate_.startClock(now);
    } else {
        // The fraction done is a float: the step since the last estimate is taken in float.
        float step = p - static_cast<float>(estimate_.doneAtWindowStart());
        if (estimate_.measurable(now) && p > 0.02f && step > 0.02f) {
            double remaining = RateEstimate::secondsLeft(1.0 - p, step / estimate_.elapsed(now));
            panel_.timeRemaining = timeRemainingText(remaining);
            estimate_.nextWindow(now, p);
        }
    }
    panel_.progress = p;
    ports_.ui.setIdleTimerDisabled(true);
    changed();
}

void ConversionFlow::showConvertView(bool show) {
    panel_.timeRemaining = "Calculating...";
    panel_.progress = 0;
    panel_.visible = show;
    if (show) panel_.playAfterConverting = AppSettings::playAfterConvert(ports_.settings);
    changed();
}

void ConversionFlow::showConvertText(const std::string& text) {
    panel_.label = text;
    changed();
}

void ConversionFlow::convertThenPlayMusic(const FileInfo& file) {
    ports_.musicPlayer.playMusic(file.name);
}

void ConversionFlow::convertThenPlay(const std::string& path) {
    ports_.moviePlayer.playVideo(path);
}

void ConversionFlow::convertPresentDoc(const std::string& path) {
    if (!ports_.preview.presentPreview(path))
        ports_.ui.alert("Play File",
                        "Sorry, Melodrift cannot play or convert files of that format.");
}

void ConversionFlow::convertDoCancel() {
    cancelRequested_ = true;
    ports_.engine.requestStop();
}

void ConversionFlow::playAfterConvertingChanged(bool on) {
    panel_.playAfterConverting = on;
    ports_.settings.setBool(keys::kPlayAfterConvert, !on);
    ports_.settings.synchronize();
    changed();
}

}  // namespace md
