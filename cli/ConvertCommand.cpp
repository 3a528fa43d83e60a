#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/AppSettings.h"
#include "base/SettingsKeys.h"
#include "cli/Command.h"
#include "cli/EngineLogFile.h"
#include "cli/QuietMediaPorts.h"
#include "cli/StopSignals.h"
#include "conversion/ConversionFlow.h"
#include "conversion/FfmpegMediaConverter.h"

namespace md::cli {
namespace {

// Any louder and the flow would quietly hold the factor to its top.
constexpr int kMaxVolumeOption = AppSettings::kMaxVolumeFactor;

// Draws the conversion panel on standard error (a bar on a terminal, plain lines otherwise) and
// reports each result: its path on standard output, or why it failed on standard error.
class ConvertScreen final : public ConversionFlowDelegate {
  public:
    // `verbose`: the engine prints its diagnostics on the same stream before the first report.
    ConvertScreen(ThreadRunLoop& loop, bool terminal, bool verbose)
        : loop_(loop), terminal_(terminal), verbose_(verbose) {}

    void playFile(const FileInfo&) override {}
    void filesChanged() override {}
    bool isPasscodeScreenShown() const override { return false; }
    void dismissModalScreen() override {}

    void convertPanelChanged(const ConvertPanel& panel) override {
        if (!panel.visible) return;  // the line is finished with the outcome
        if (panel.label.empty()) return;
        // The engine's last report may lie just beyond the input's duration, which the flow
        // reads as 0; the bar keeps what it reached.
        int percent = static_cast<int>(std::lround(std::clamp(panel.progress, 0.0f, 1.0f) * 100));
        bool advanced = percent > percent_;
        percent_ = std::max(percent, percent_);
        if (terminal_) {
            lastPanel_ = panel;
            // With the engine's diagnostics on this stream, the bar waits for the first report:
            // the engine describes the files before it starts.
            if (verbose_ && !drawn_ && percent_ == 0) return;
            drawBar(panel.label, percent_, panel.timeRemaining);
        } else {
            if (panel.label != label_) {
                std::fprintf(stderr, "%s\n", panel.label.c_str());
                label_ = panel.label;
            }
            if (advanced)
                std::fprintf(stderr, "%3d%%  %s\n", percent_, panel.timeRemaining.c_str());
        }
        std::fflush(stderr);
    }

    void conversionEnded(const ConversionOutcome& outcome) override {
        if (drawn_) {
            if (outcome.good) drawBar(lastPanel_.label, 100, "");
            std::fputs("\n", stderr);
        }
        drawn_ = false;
        label_.clear();
        percent_ = 0;
        if (outcome.good) {
            std::printf("%s\n", outcome.outputPath.c_str());
            std::fflush(stdout);
        } else if (!outcome.stopped) {
            allGood_ = false;
            if (outcome.tooSmall)
                std::fprintf(stderr,
                             "melodrift convert: %s: the result is too small to be of use "
                             "(%llu bytes)\n",
                             outcome.inputPath.c_str(),
                             static_cast<unsigned long long>(outcome.outputSize));
            else
                std::fprintf(stderr, "melodrift convert: %s: %s\n", outcome.inputPath.c_str(),
                             outcome.engineMessage.empty() ? "the conversion failed"
                                                           : outcome.engineMessage.c_str());
        }
        ended_ = true;
        loop_.quit();
    }

    bool ended() const { return ended_; }
    void reset() { ended_ = false; }
    bool allGood() const { return allGood_; }
    void fail() { allGood_ = false; }

  private:
    void drawBar(const std::string& label, int percent, const std::string& timeRemaining) {
        constexpr int kWidth = 30;
        int filled = percent * kWidth / 100;
        std::fprintf(stderr, "\r%s [%s%s] %3d%%  %s\x1b[K", label.c_str(),
                     std::string(static_cast<size_t>(filled), '#').c_str(),
                     std::string(static_cast<size_t>(kWidth - filled), '.').c_str(), percent,
                     timeRemaining.c_str());
        std::fflush(stderr);
        drawn_ = true;
    }

    ThreadRunLoop& loop_;
    bool terminal_;
    bool verbose_;
    bool drawn_ = false;
    std::string label_;
    ConvertPanel lastPanel_;
    int percent_ = 0;  // the highest of this run
    bool ended_ = false;
    bool allGood_ = true;
};

// The engine's diagnostics of the last `melodrift convert`, in the caches folder.
constexpr const char* kEngineLogName = "convert.log";

std::optional<std::string> checkFormat(const std::string& value) {
    if (value == "aif" || value == "mp4") return std::nullopt;
    return "--format is aif or mp4, not '" + value + "'";
}

// The volume option as a number; nothing when it is not one the command takes.
std::optional<int> volumeOption(const std::string& value) {
    char* end = nullptr;
    errno = 0;
    long volume = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || errno != 0 || volume < 0 || volume > kMaxVolumeOption)
        return std::nullopt;
    return static_cast<int>(volume);
}

std::optional<std::string> checkVolume(const std::string& value) {
    if (volumeOption(value)) return std::nullopt;
    return "--volume is a whole number from 0 to " + std::to_string(kMaxVolumeOption) + ", not '" +
           value + "'";
}

std::string absolutePath(const std::string& path) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    return (ec ? std::filesystem::path(path) : absolute).lexically_normal().string();
}

int runConvert(Context& context, const Arguments& args) {
    const std::string format = args.value("--format").value_or("aif");
    std::optional<int> volume;
    if (auto text = args.value("--volume")) volume = volumeOption(*text);
    const bool verbose = args.has("--verbose");

    // The flow reads "VolumeKey" from its store: the user's value, unless the command was given
    // one. The user's settings file is never written.
    JsonSettingsStore settings;
    context.settings.synchronize();
    if (volume)
        settings.setInteger(keys::kVolume, *volume);
    else if (context.settings.contains(keys::kVolume))
        settings.setInteger(keys::kVolume, context.settings.getInteger(keys::kVolume));

    // The engine describes every file and every choice it makes, which is of use when something
    // goes wrong and noise otherwise: unless asked for, it goes to a log file, and a failure's
    // last word is still printed with the result.
    FfmpegMediaConverter converter;
    std::optional<EngineLogFile> log;
    if (!verbose) {
        log.emplace(context.paths.caches() + "/" + kEngineLogName);
        converter.logTo(log->fd());
    }
    NoMusicPlayer music;
    NoMoviePlayer movie;
    FailureLinePreview preview;
    NoOpenInMenu openIn;
    ConvertScreen screen(context.loop, ::isatty(2) != 0, verbose);
    // A desktop screen is no phone: MP4 results keep the source's picture size.
    ConversionFlow flow(ConversionFlow::Ports{context.loop, context.clock, context.ui, settings,
                                              context.app.currentDir(), converter, music, movie,
                                              preview, openIn, screen, /*keepPictureSize=*/true});
    // Interrupt, terminate and hang-up stop the running conversion the way the panel's stop
    // button does, so the partial output is removed.
    StopSignals signals({SIGINT, SIGTERM, SIGHUP}, [&context, &flow] {
        context.loop.post([&flow] { flow.convertDoCancel(); });
    });

    for (const std::string& file : args.operands) {
        if (signals.received()) break;
        std::string path = absolutePath(file);
        std::error_code ec;
        auto status = std::filesystem::status(path, ec);
        if (!std::filesystem::exists(status)) {
            std::fprintf(stderr, "melodrift convert: %s: no such file\n", path.c_str());
            screen.fail();
            continue;
        }
        if (std::filesystem::is_directory(status)) {
            std::fprintf(stderr, "melodrift convert: %s: is a folder\n", path.c_str());
            screen.fail();
            continue;
        }
        screen.reset();
        if (!flow.startConversion(path, format)) {
            screen.fail();
            continue;
        }
        while (!screen.ended()) context.loop.run();
    }
    if (int signal = signals.received()) return 128 + signal;
    return screen.allGood() ? 0 : 1;
}

const ArgumentRules kArguments{.options = {{"--format", true, nullptr, checkFormat},
                                           {"--volume", true, nullptr, checkVolume},
                                           {"--verbose"}},
                               .noOperand = "no file to convert"};

const CommandRegistration registration({"convert",
                                        "[--format aif|mp4] [--volume N] [--verbose] FILE...",
                                        "convert videos into music files (or MP4 movies) next "
                                        "to them; prints the path of each result",
                                        runConvert, &kArguments});

}  // namespace
}  // namespace md::cli
