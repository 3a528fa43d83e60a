#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/AppSettings.h"
#include "base/SettingsKeys.h"
#include "base/URLLink.h"
#include "cli/Command.h"
#include "cli/EngineLogFile.h"
#include "cli/QuietMediaPorts.h"
#include "cli/StopSignals.h"
#include "conversion/ConversionFlow.h"
#include "conversion/FfmpegMediaConverter.h"
#include "conversion/FfmpegMediaTools.h"
#include "downloads/DownloadFlow.h"
#include "downloads/DownloadFlowHost.h"
#include "downloads/DownloadProgressCell.h"
#include "downloads/MusicDownloads.h"
#include "downloads/StreamDownloads.h"
#include "downloads/StreamResolver.h"
#include "platform/CookieStore.h"
#include "platform/HostTrust.h"
#include "platform/posix/CurlUrlLoader.h"

namespace md::cli {
namespace {

// Jobs running at once; the rest wait their turn.
constexpr size_t kMaxJobs = 5;
// Progress lines are redrawn at most this often.
constexpr double kRedrawSeconds = 0.1;
constexpr double kInterruptPollSeconds = 0.2;
constexpr const char* kNoMediaMessage = "No media found in the playlist";

// The main screen as far as the command needs one: nothing to redraw, no tabs, no badges.
class CommandLineHost final : public DownloadFlowHost {};

struct Options {
    std::optional<std::string> referer;
    std::optional<std::string> cookie;
    std::optional<std::string> name;
    std::optional<std::string> dir;
    std::vector<std::string> urls;
    bool music = false;  // convert each result to AIFF
    bool keep = true;    // keep the download a music file was made from
};

// One job with the row that shows it.
struct Tracked {
    std::shared_ptr<FileDownload> job;
    std::unique_ptr<DownloadProgressCell> cell;
    bool reported = false;
    bool quiet = false;  // part of a result reported on its own line
};

std::string cutToWidth(std::string line, size_t width) {
    if (line.size() <= width) return line;
    size_t end = width;
    while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
    line.resize(end);
    return line;
}

// The engine's and the libraries' diagnostics of the last `melodrift download`, in the caches
// folder.
constexpr const char* kEngineLogName = "download.log";

// Runs the jobs and shows them: one line per job redrawn in place on a terminal, or one plain
// line per result otherwise (the path on standard output, a failure on standard error).
class DownloadSession final : public ConversionFlowDelegate {
  public:
    DownloadSession(Context& context, Options options, bool terminal, const StopSignals& signals)
        : context_(context),
          options_(std::move(options)),
          signals_(signals),
          terminal_(terminal),
          folder_(context.app.currentDir().get()),
          cookies_(context.clock),
          loader_(context.loop, cookies_, trust_),
          engineLog_(context.paths.caches() + "/" + kEngineLogName) {
        // The engine's description of each file it converts and the libraries' warnings as
        // streams are joined are of use when something goes wrong, and noise otherwise.
        tools_.logTo(engineLog_.fd());
        converter_.logTo(engineLog_.fd());
        // Certificates the user accepted in the browser are accepted here too.
        trustAcceptedHosts(context, trust_);
        // Pointer files (media links, reference movies, playlists) are followed as in the app;
        // a playlist's batch lands in a new folder next to the playlist.
        resolver_ = std::make_unique<StreamResolver>(
            context.loop, context.app.currentDir(),
            StreamResolver::Host{
                [this](DownloadBatch batch) { flow_->batchDownload(std::move(batch)); },
                [] {},
                [] { return std::optional<std::string>(); },
                [this](FileDownload& job) { emptyPlaylists_.insert(&job); },
            });
        flow_ = std::make_unique<DownloadFlow>(
            DownloadContext{loader_, context.loop, context.clock, context.app.currentDir(),
                            AppSettings::userAgent(context.settings)},
            context.ui, context.settings, context.app.hints(), host_);
        flow_->setResolver(resolver_.get());
        flow_->setJobObserver([this](const std::shared_ptr<FileDownload>& job) { track(job); });
        // Streaming playlists end as one file next to their segments' folder.
        streams_ = std::make_unique<StreamDownloads>(
            StreamDownloads::Ports{context.loop, loader_, context.app.currentDir(),
                                   context.settings, tools_,
                                   AppSettings::userAgent(context.settings)},
            StreamDownloads::Host{
                [this](DownloadBatch batch) { flow_->batchDownload(std::move(batch)); },
                [] {},
                [this](const StreamDownloads::Panel& panel) { showJoin(panel); },
                [this](const StreamDownloads::Outcome& outcome) { streamEnded(outcome); },
            });
        resolver_->setStreams(streams_.get());
        if (options_.music) {
            // A desktop screen has room for the source's picture size (this only matters for MP4).
            conversion_ = std::make_unique<ConversionFlow>(ConversionFlow::Ports{
                context.loop, context.clock, context.ui, context.settings, context.app.currentDir(),
                converter_, musicPlayer_, moviePlayer_, preview_, openIn_, *this,
                /*keepPictureSize=*/true});
            music_ = std::make_unique<MusicDownloads>(
                MusicDownloads::Ports{*flow_, *streams_, *conversion_},
                [this](const MusicDownloads::Result& result) { musicEnded(result); },
                options_.keep);
        }
        flow_->setJobStateObserver([this] {
            streams_->jobsChanged();
            if (music_) music_->jobsChanged();
        });
    }

    ~DownloadSession() override {
        // A running conversion is stopped and waited for; the jobs' transfers belong to the
        // loader: end them first.
        music_.reset();
        conversion_.reset();
        streams_.reset();
        // The log file closes with the session; the libraries' log must not outlive it.
        tools_.logTo(2);
        flow_.reset();
        tracked_.clear();
    }

    // ConversionFlowDelegate: the conversion of --music.
    void playFile(const FileInfo&) override {}
    void filesChanged() override {}
    bool isPasscodeScreenShown() const override { return false; }
    void dismissModalScreen() override {}
    void convertPanelChanged(const ConvertPanel& panel) override {
        convertPanel_ = panel;
        draw(Draw::IfDue);
    }
    void conversionEnded(const ConversionOutcome& outcome) override {
        convertPanel_ = ConvertPanel{};
        if (music_) music_->conversionEnded(outcome);
        changed();
    }

    int run() {
        context_.loop.post([this] { startMore(); });
        // A signal ends the command whatever is under way: the jobs are cancelled and the loop
        // left at once; streams still fetching or joining are stopped as the session goes.
        ScopedTimer interruptWatch(context_.loop, context_.loop.schedule(
                                                      kInterruptPollSeconds,
                                                      [this] {
                                                          if (!interrupted()) return;
                                                          cancelAll();
                                                          if (conversion_)
                                                              conversion_->convertDoCancel();
                                                          context_.loop.quit();
                                                      },
                                                      true));
        context_.loop.run();
        draw(Draw::Last);
        bool allComplete = std::all_of(tracked_.begin(), tracked_.end(),
                                       [this](const Tracked& t) { return succeeded(*t.job); });
        if (int signal = signals_.received()) return 128 + signal;
        return allComplete && !failed_ && next_ == options_.urls.size() ? 0 : 1;
    }

  private:
    bool interrupted() const { return signals_.received() != 0; }

    void track(const std::shared_ptr<FileDownload>& job) {
        Tracked entry{job, std::make_unique<DownloadProgressCell>()};
        entry.cell->onChange = [this] { changed(); };
        entry.cell->showDownload(*job);
        tracked_.push_back(std::move(entry));
    }

    size_t activeCount() const {
        return static_cast<size_t>(std::count_if(
            tracked_.begin(), tracked_.end(), [](const Tracked& t) { return !t.job->hasEnded(); }));
    }

    std::optional<std::string> nameFor(size_t index) const {
        if (!options_.name) return std::nullopt;
        if (options_.urls.size() == 1) return options_.name;
        return *options_.name + "-" + std::to_string(index + 1);
    }

    void startMore() {
        while (next_ < options_.urls.size() && activeCount() < kMaxJobs && !interrupted()) {
            size_t index = next_++;
            // Each address keeps the folder it was given, whatever playlist folder the files
            // pane has moved into meanwhile.
            if (music_)
                music_->start(options_.urls[index], options_.referer, options_.cookie,
                              nameFor(index), folder_);
            else
                flow_->downloadURL(options_.urls[index], options_.referer, options_.cookie,
                                   nameFor(index), folder_);
        }
        report();
        // A playlist's batch waits in the flow's queue and joins as places free up.
        if (!interrupted()) flow_->startQueuedDownloads();
        bool following = streams_->busy() || (music_ && music_->busy());
        if (interrupted() && conversion_) conversion_->convertDoCancel();
        if (activeCount() == 0 && !following &&
            ((next_ == options_.urls.size() && flow_->queuedDownloads() == 0) || interrupted()))
            context_.loop.quit();
    }

    // Job callbacks land here; the follow-up runs as its own task so that no job is started or
    // dropped from inside another job's callback.
    void changed() {
        draw(Draw::IfDue);
        if (followUpPosted_) return;
        followUpPosted_ = true;
        context_.loop.post([this] {
            followUpPosted_ = false;
            startMore();
        });
    }

    void cancelAll() {
        flow_->cancelQueuedDownloads();
        for (auto& t : tracked_) t.job->cancel();
    }

    bool succeeded(const FileDownload& job) const {
        return job.status() == FileDownload::kComplete && !emptyPlaylists_.count(&job);
    }

    // A playlist that became a batch has given way to its entries: they are the results.
    bool gaveWay(const FileDownload& job) const {
        return job.status() == FileDownload::kComplete && job.filePath().empty() &&
               !emptyPlaylists_.count(&job);
    }

    std::string resultText(const FileDownload& job) const {
        if (succeeded(job)) return job.path() + "/" + job.fileName();
        return job.originalURLString() + ": " +
               (emptyPlaylists_.count(&job) ? kNoMediaMessage : job.message());
    }

    void report() {
        for (auto& t : tracked_) {
            if (t.reported || !t.job->hasEnded()) continue;
            t.reported = true;
            if (gaveWay(*t.job)) continue;
            // A playlist without media is a failure here, and a failure leaves no file.
            if (emptyPlaylists_.count(t.job.get())) t.job->deleteOwnFile();
            // A stream's playlist and segments, and with --music every download, come to one
            // result of their own, reported when it is there.
            if (music_ || streams_->isPartOfStream(*t.job)) {
                t.quiet = true;
                continue;
            }
            if (terminal_) continue;
            if (succeeded(*t.job))
                std::printf("%s\n", resultText(*t.job).c_str());
            else
                std::fprintf(stderr, "melodrift download: %s\n", resultText(*t.job).c_str());
        }
        std::fflush(stdout);
        draw(Draw::Now);
    }

    // Lines are cut to the terminal's width while they are redrawn in place (a wrapped line
    // would throw the count of lines to go back over); the last draw stays, so it shows whole
    // lines, failures with their causes.
    enum class Draw { IfDue, Now, Last };

    void draw(Draw when) {
        if (!terminal_) return;
        double now = context_.clock.now();
        if (when == Draw::IfDue && now - lastDraw_ < kRedrawSeconds) return;
        lastDraw_ = now;
        winsize size{};
        size_t width = ::ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 ? size.ws_col - 1 : 79;
        std::string out;
        if (linesDrawn_ > 0) out += "\x1b[" + std::to_string(linesDrawn_) + "A";
        std::vector<std::string> lines;
        for (const auto& t : tracked_) {
            const FileDownload& job = *t.job;
            if (t.quiet || gaveWay(job)) continue;
            lines.push_back(job.hasEnded() ? resultText(job)
                                           : job.fileName() + "  " + t.cell->mbDownloaded().text);
        }
        lines.insert(lines.end(), results_.begin(), results_.end());
        if (joinPanel_.visible)
            lines.push_back(joinPanel_.text + "  " + percentText(joinPanel_.progress));
        if (convertPanel_.visible && !convertPanel_.label.empty())
            lines.push_back(convertPanel_.label + "  " + percentText(convertPanel_.progress) +
                            "  " + convertPanel_.timeRemaining);
        // Lines that went away are cleared from the bottom up.
        while (lines.size() < linesDrawn_) lines.emplace_back();
        for (const std::string& line : lines)
            out += "\r\x1b[2K" + (when == Draw::Last ? line : cutToWidth(line, width)) + "\n";
        linesDrawn_ = lines.size();
        std::fputs(out.c_str(), stdout);
        std::fflush(stdout);
    }

    static std::string percentText(float fraction) {
        int percent = static_cast<int>(std::lround(std::clamp(fraction, 0.0f, 1.0f) * 100));
        return std::to_string(percent) + "%";
    }

    void showJoin(const StreamDownloads::Panel& panel) {
        bool started = panel.visible && !joinPanel_.visible;
        joinPanel_ = panel;
        if (started && !terminal_) std::fprintf(stderr, "%s\n", panel.text.c_str());
        draw(Draw::IfDue);
    }

    // A result of its own: the path on standard output, anything to say on standard error.
    void result(const std::string& url, const std::string& path, const std::string& message) {
        if (!message.empty())
            std::fprintf(stderr, "melodrift download: %s: %s\n", url.c_str(), message.c_str());
        if (!path.empty()) {
            if (terminal_)
                results_.push_back(path);
            else
                std::printf("%s\n", path.c_str());
        }
        std::fflush(stdout);
        changed();
    }

    void streamEnded(const StreamDownloads::Outcome& outcome) {
        if (music_) {
            music_->streamEnded(outcome.playlistUrl, outcome.joined, outcome.path, outcome.message);
            if (outcome.joined && !outcome.message.empty())
                result(outcome.playlistUrl, "", outcome.message);
            changed();
            return;
        }
        // A stream that did not join is a failure of its address, whatever files it left.
        if (!outcome.joined) failed_ = true;
        if (!outcome.joined && !outcome.segments.empty()) {
            // Every segment arrived but they did not join into a file that plays: the plain
            // segments stay, and are listed, as they were before joining existed.
            result(outcome.playlistUrl, "", outcome.message);
            for (const std::string& segment : outcome.segments) result("", segment, "");
            return;
        }
        result(outcome.playlistUrl, outcome.joined ? outcome.path : "", outcome.message);
    }

    void musicEnded(const MusicDownloads::Result& music) {
        if (!music.ok) failed_ = true;
        result(music.url, music.ok ? music.music : "", music.message);
    }

    Context& context_;
    Options options_;
    const StopSignals& signals_;
    bool terminal_;
    // The folder every address of the command line is saved in.
    std::string folder_;
    CookieStore cookies_;
    HostTrust trust_;
    CurlUrlLoader loader_;
    CommandLineHost host_;
    EngineLogFile engineLog_;
    std::unique_ptr<StreamResolver> resolver_;
    std::unique_ptr<DownloadFlow> flow_;
    FfmpegMediaTools tools_;
    std::unique_ptr<StreamDownloads> streams_;
    FfmpegMediaConverter converter_;
    NoMusicPlayer musicPlayer_;
    NoMoviePlayer moviePlayer_;
    FailureLinePreview preview_;
    NoOpenInMenu openIn_;
    std::unique_ptr<ConversionFlow> conversion_;
    std::unique_ptr<MusicDownloads> music_;
    StreamDownloads::Panel joinPanel_;
    ConvertPanel convertPanel_;
    // Results that are not a job's own: joined streams and music files, on a terminal.
    std::vector<std::string> results_;
    bool failed_ = false;
    std::vector<Tracked> tracked_;
    // Jobs whose playlist named nothing to fetch; they stay alive in tracked_.
    std::set<const FileDownload*> emptyPlaylists_;
    size_t next_ = 0;
    bool followUpPosted_ = false;
    double lastDraw_ = 0;
    size_t linesDrawn_ = 0;
};

const Command& downloadCommand();

int runDownload(Context& context, const Arguments& args) {
    Options options{args.value("--referer"), args.value("--cookie"), args.value("--name"),
                    args.value("--dir"),     args.operands,          args.has("--music"),
                    !args.has("--no-keep")};
    if (!options.keep && !options.music)
        return usageError(downloadCommand(), "--no-keep goes with --music");
    // The blocked site is refused here as in the download question, before anything starts.
    bool blocked = false;
    for (const std::string& url : options.urls) {
        if (!URLLink::blockSite(url)) continue;
        std::fprintf(stderr, "melodrift download: %s: this site's files are never downloaded\n",
                     url.c_str());
        blocked = true;
    }
    if (blocked) return 1;
    std::error_code ec;
    std::filesystem::path dir =
        options.dir ? std::filesystem::path(*options.dir) : std::filesystem::current_path(ec);
    dir = std::filesystem::absolute(dir, ec).lexically_normal();
    std::string folder = dir.string();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (!std::filesystem::is_directory(folder, ec)) {
        std::fprintf(stderr, "melodrift download: %s: not a folder\n", folder.c_str());
        return 1;
    }
    context.app.currentDir().set(folder);

    // The session looks for a stop on its own loop; every job is then cancelled.
    StopSignals signals({SIGINT, SIGTERM}, nullptr);
    DownloadSession session(context, std::move(options), stdoutIsTerminal(), signals);
    return session.run();
}

const ArgumentRules kArguments{.options = {{"--referer", true},
                                           {"--cookie", true},
                                           {"--name", true},
                                           {"--dir", true},
                                           {"--music"},
                                           {"--no-keep"}},
                               // Only "--name" is an option: "-" and "-x" are taken for addresses.
                               .singleDashOptions = false,
                               .noOperand = "no address given"};

const Command& downloadCommand() {
    static const Command command{
        "download", "[--referer R] [--cookie C] [--name N] [--dir D] [--music [--no-keep]] URL...",
        "download addresses into a folder (default: the current one), five at a time; streams "
        "are joined into one file; --music converts each result to AIFF; prints each file's path",
        runDownload, &kArguments};
    return command;
}

const CommandRegistration registration(downloadCommand());

}  // namespace
}  // namespace md::cli
