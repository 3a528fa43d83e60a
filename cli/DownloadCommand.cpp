#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/SettingsKeys.h"
#include "base/URLLink.h"
#include "cli/Command.h"
#include "downloads/DownloadFlow.h"
#include "downloads/DownloadFlowHost.h"
#include "downloads/DownloadProgressCell.h"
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

std::atomic<bool> interrupted{false};

extern "C" void onInterrupt(int) { interrupted = true; }

// The main screen as far as the command needs one: nothing to redraw, no tabs, no badges.
class CommandLineHost final : public DownloadFlowHost {};

struct Options {
    std::optional<std::string> referer;
    std::optional<std::string> cookie;
    std::optional<std::string> name;
    std::optional<std::string> dir;
    std::vector<std::string> urls;
};

// "--opt value" or "--opt=value"; returns an error text, empty when all is well.
std::string parse(const std::vector<std::string>& args, Options& options) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            options.urls.insert(options.urls.end(), args.begin() + static_cast<long>(i) + 1,
                                args.end());
            break;
        }
        if (!arg.starts_with("--")) {
            options.urls.push_back(arg);
            continue;
        }
        std::string key = arg;
        std::optional<std::string> value;
        if (size_t eq = arg.find('='); eq != std::string::npos) {
            key = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        }
        std::optional<std::string>* target = key == "--referer"  ? &options.referer
                                             : key == "--cookie" ? &options.cookie
                                             : key == "--name"   ? &options.name
                                             : key == "--dir"    ? &options.dir
                                                                 : nullptr;
        if (!target) return "unknown option " + key;
        if (!value) return key + " needs a value";
        *target = *value;
    }
    if (options.urls.empty()) return "no address given";
    return {};
}

// One job with the row that shows it.
struct Tracked {
    std::shared_ptr<FileDownload> job;
    std::unique_ptr<DownloadProgressCell> cell;
    bool reported = false;
};

bool ended(const FileDownload& job) {
    return job.status() == FileDownload::kComplete || job.status() == FileDownload::kFailed ||
           job.status() == FileDownload::kCancelled;
}

std::string cutToWidth(std::string line, size_t width) {
    if (line.size() <= width) return line;
    size_t end = width;
    while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
    line.resize(end);
    return line;
}

// Runs the jobs and shows them: one line per job redrawn in place on a terminal, or one plain
// line per result otherwise (the path on standard output, a failure on standard error).
class DownloadSession {
  public:
    DownloadSession(Context& context, Options options, bool terminal)
        : context_(context),
          options_(std::move(options)),
          terminal_(terminal),
          folder_(context.app.currentDir().get()),
          cookies_(context.clock),
          loader_(context.loop, cookies_, trust_) {
        // Certificates the user accepted in the browser are accepted here too.
        for (const auto& host :
             context.settings.getStringList(keys::kHosts).value_or(SettingsStore::StringList{}))
            trust_.allowAnyCertificate(host);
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
            DownloadContext{loader_, context.loop, context.clock, context.app.currentDir()},
            context.ui, context.settings, context.app.hints(), host_);
        flow_->setResolver(resolver_.get());
        flow_->setJobObserver([this](const std::shared_ptr<FileDownload>& job) { track(job); });
    }

    ~DownloadSession() {
        // The jobs' transfers belong to the loader: end them first.
        flow_.reset();
        tracked_.clear();
    }

    int run() {
        context_.loop.post([this] { startMore(); });
        ScopedTimer interruptWatch(context_.loop, context_.loop.schedule(
                                                      kInterruptPollSeconds,
                                                      [this] {
                                                          if (interrupted) cancelAll();
                                                      },
                                                      true));
        context_.loop.run();
        draw(Draw::Last);
        bool allComplete = std::all_of(tracked_.begin(), tracked_.end(),
                                       [this](const Tracked& t) { return succeeded(*t.job); });
        if (interrupted) return 130;
        return allComplete && next_ == options_.urls.size() ? 0 : 1;
    }

  private:
    void track(const std::shared_ptr<FileDownload>& job) {
        Tracked entry{job, std::make_unique<DownloadProgressCell>()};
        entry.cell->onChange = [this] { changed(); };
        entry.cell->showDownload(*job);
        tracked_.push_back(std::move(entry));
    }

    size_t activeCount() const {
        return static_cast<size_t>(std::count_if(tracked_.begin(), tracked_.end(),
                                                 [](const Tracked& t) { return !ended(*t.job); }));
    }

    std::optional<std::string> nameFor(size_t index) const {
        if (!options_.name) return std::nullopt;
        if (options_.urls.size() == 1) return options_.name;
        return *options_.name + "-" + std::to_string(index + 1);
    }

    void startMore() {
        while (next_ < options_.urls.size() && activeCount() < kMaxJobs && !interrupted) {
            size_t index = next_++;
            // Each address keeps the folder it was given, whatever playlist folder the files
            // pane has moved into meanwhile.
            flow_->downloadURL(options_.urls[index], options_.referer, options_.cookie,
                               nameFor(index), folder_);
        }
        report();
        // A playlist's batch waits in the flow's queue and joins as places free up.
        if (!interrupted) flow_->startQueuedDownloads();
        if (activeCount() == 0 &&
            ((next_ == options_.urls.size() && flow_->queuedDownloads() == 0) || interrupted))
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
            if (t.reported || !ended(*t.job)) continue;
            t.reported = true;
            if (gaveWay(*t.job)) continue;
            // A playlist without media is a failure here, and a failure leaves no file.
            if (emptyPlaylists_.count(t.job.get())) t.job->deleteOwnFile();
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
        size_t lines = 0;
        for (const auto& t : tracked_) {
            const FileDownload& job = *t.job;
            if (gaveWay(job)) continue;
            std::string line =
                ended(job) ? resultText(job) : job.fileName() + "  " + t.cell->mbDownloaded().text;
            out += "\r\x1b[2K" + (when == Draw::Last ? line : cutToWidth(line, width)) + "\n";
            ++lines;
        }
        // Lines left over from a longer list are cleared.
        for (size_t i = lines; i < linesDrawn_; ++i) out += "\r\x1b[2K\n";
        if (linesDrawn_ > lines) out += "\x1b[" + std::to_string(linesDrawn_ - lines) + "A";
        linesDrawn_ = lines;
        std::fputs(out.c_str(), stdout);
        std::fflush(stdout);
    }

    Context& context_;
    Options options_;
    bool terminal_;
    // The folder every address of the command line is saved in.
    std::string folder_;
    CookieStore cookies_;
    HostTrust trust_;
    CurlUrlLoader loader_;
    CommandLineHost host_;
    std::unique_ptr<StreamResolver> resolver_;
    std::unique_ptr<DownloadFlow> flow_;
    std::vector<Tracked> tracked_;
    // Jobs whose playlist named nothing to fetch; they stay alive in tracked_.
    std::set<const FileDownload*> emptyPlaylists_;
    size_t next_ = 0;
    bool followUpPosted_ = false;
    double lastDraw_ = 0;
    size_t linesDrawn_ = 0;
};

const Command& downloadCommand();

int runDownload(Context& context, const std::vector<std::string>& args) {
    Options options;
    if (std::string error = parse(args, options); !error.empty())
        return usageError(downloadCommand(), error);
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

    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    DownloadSession session(context, std::move(options), stdoutIsTerminal());
    return session.run();
}

const Command& downloadCommand() {
    static const Command command{
        "download", "[--referer R] [--cookie C] [--name N] [--dir D] URL...",
        "download addresses into a folder (default: the current one), five at a time; prints "
        "each file's path",
        runDownload};
    return command;
}

const CommandRegistration registration(downloadCommand());

}  // namespace
}  // namespace md::cli
