#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "downloads/DownloadBatch.h"
#include "downloads/DownloadContext.h"
#include "downloads/DownloadJobHost.h"
#include "downloads/DownloadResolver.h"
#include "downloads/FileDownload.h"
#include "platform/Liveness.h"
#include "platform/RunLoop.h"

namespace md {

class CurrentDirectory;
class DownloadFlowHost;
class Hints;
class ResolutionChain;
class StreamResolver;
class SettingsStore;
class UI;
struct ChoiceAnswer;

// The main screen's side of downloading: the download question and its answers, direct and
// batch downloads, the list of active jobs and its refresh, and the completion chime.
//
// Main thread only. Owns the jobs; the host, the UI, the settings, the hints and the context's
// ports must outlive it. Work it posts or schedules is dropped once it is destroyed.
//
// It is also its jobs' resolution step: it hands each finished job to the stream resolver with
// the resolution chain the job belongs to (a new one for each download started here, the
// playlist's for the entries of a playlist's batch).
class DownloadFlow final : public DownloadJobHost, private DownloadResolver {
  public:
    static constexpr int kDownloadSheetTag = 1;
    // At most this many jobs (created, running or paused) when the user is asked.
    static constexpr size_t kMaxActiveDownloads = 5;
    static constexpr double kRefreshDelaySeconds = 1.0;
    // Sounds of the chime: the vibration alert, then the alert sound.
    static constexpr const char* kVibrateSound = "vibrate";
    static constexpr const char* kChimeSound = "chime";

    using Jobs = std::vector<std::shared_ptr<FileDownload>>;

    DownloadFlow(const DownloadContext& context, UI& ui, SettingsStore& settings, Hints& hints,
                 DownloadFlowHost& host);
    ~DownloadFlow() override;
    DownloadFlow(const DownloadFlow&) = delete;
    DownloadFlow& operator=(const DownloadFlow&) = delete;

    // The step that looks at finished jobs; none by default. Not owned; must outlive the jobs.
    void setResolver(StreamResolver* resolver) { resolver_ = resolver; }
    // Called with every job the flow creates (the command line follows its jobs with it).
    void setJobObserver(std::function<void(const std::shared_ptr<FileDownload>&)> observer) {
        jobObserver_ = std::move(observer);
    }
    // Called, from the run loop, after any job changed state (completed, failed, cancelled,
    // paused): those waiting for a whole batch look at their jobs again.
    void setJobStateObserver(std::function<void()> observer) {
        jobStateObserver_ = std::move(observer);
    }

    // True for http, https, ftp and ftps. Any other address is refused and stays here: the
    // browser's scheme policy lets nothing that did not come from the user's activation of a
    // page link leave the application.
    bool isHTTP(const std::string& url);
    void askToDownload(const std::optional<std::string>& url,
                       const std::optional<std::string>& referer,
                       const std::optional<std::string>& cookie, bool canFollow);
    // The answers of the download question (tag 1).
    void clickedButtonAtIndex(const ChoiceAnswer& answer);
    // "Save": the pending link without a name.
    void download();
    // The Save As dialog's confirmed name.
    void doDownloadWithFileName(const std::string& name);
    // The job creates its file in the current folder of the moment the server answers.
    std::shared_ptr<FileDownload> downloadURL(const std::string& url,
                                              const std::optional<std::string>& referer,
                                              const std::optional<std::string>& cookie,
                                              const std::optional<std::string>& name);
    // The job creates its file in `folder`, whatever folder is current by then.
    std::shared_ptr<FileDownload> downloadURL(const std::string& url,
                                              const std::optional<std::string>& referer,
                                              const std::optional<std::string>& cookie,
                                              const std::optional<std::string>& name,
                                              const std::string& folder);
    // A batch of two or more is numbered and queued; the queue feeds the active list so that
    // at most kMaxActiveDownloads jobs run at once (a playlist may list a thousand segments).
    void batchDownload(const std::vector<std::string>& urls,
                       const std::optional<std::string>& referer,
                       const std::optional<std::string>& cookie,
                       const std::optional<std::string>& name);
    // The same for a playlist's batch: entries keep the batch's folder and chain. Without a base
    // name, entries whose addresses end in the same name get their names now, in list order.
    void batchDownload(DownloadBatch batch);
    // Starts queued batch entries while fewer than kMaxActiveDownloads jobs are active.
    void startQueuedDownloads();
    size_t queuedDownloads() const { return queued_.size(); }
    void cancelQueuedDownloads();

    // The list refresh: drops ended jobs, keeps the device awake while jobs remain, chimes when
    // the last one went.
    void updateActiveDownloadsTable();
    void refreshActiveDownloads() { updateActiveDownloadsTable(); }
    void playChime();
    // Pauses every running job (the application's background time ran out).
    void pauseDownloads();

    // Continues the partial file at `fullPath` from its resume record (the files pane's
    // "Resume"); nothing when it has none or a job writes it already.
    std::shared_ptr<FileDownload> resumeDownload(const std::string& fullPath);
    // Jobs neither ended nor failed: failed jobs stay listed, with their reason, until the user
    // retries or removes them, but they hold no place among the simultaneous downloads.
    size_t unfinishedDownloads() const;

    // A file some active job is writing: same name and folder, both without regard to case.
    bool isBusy(const std::string& path, const std::string& name) const;

    const Jobs& activedownloads() const { return activedownloads_; }
    const std::optional<std::string>& urlString() const { return urlString_; }
    const std::optional<std::string>& referer() const { return referer_; }
    const std::optional<std::string>& cookie() const { return cookie_; }

    // DownloadJobHost
    void updateDownloadsTable() override;
    void downloadCompleted(const FileDownload& job) override;
    void scheduleTimerUpdateDownloads() override;

  private:
    struct QueuedDownload {
        std::string url;
        std::optional<std::string> referer;
        std::optional<std::string> cookie;
        std::optional<std::string> name;
        // Where the job creates its file; none: the current folder when the server answers.
        std::optional<std::string> folder;
        // None: the job starts a chain of its own.
        std::shared_ptr<ResolutionChain> chain;
        size_t index = 0;
        decltype(DownloadBatch::started) started;
        // The user asked for this one (Save, Save As): its completion counts on the badge.
        bool counted = false;
    };

    void post(std::function<void()> task);
    std::shared_ptr<FileDownload> start(QueuedDownload entry);
    // One folder object per folder jobs keep, alive as long as the flow.
    const CurrentDirectory& keptFolder(const std::string& path);
    // DownloadResolver
    bool resolveDownload(FileDownload& job) override;

    DownloadContext context_;
    UI& ui_;
    SettingsStore& settings_;
    Hints& hints_;
    DownloadFlowHost& host_;
    StreamResolver* resolver_ = nullptr;
    std::function<void(const std::shared_ptr<FileDownload>&)> jobObserver_;
    std::function<void()> jobStateObserver_;
    std::map<std::string, std::unique_ptr<CurrentDirectory>> keptFolders_;
    // The chain of every job in the active list.
    std::unordered_map<const FileDownload*, std::shared_ptr<ResolutionChain>> chains_;
    // Jobs whose completion counts on the files badge.
    std::set<const FileDownload*> counted_;

    // The active list and the queue belong to the main thread, like the rest of the flow: every
    // change and every refresh runs there, so they need no lock.
    Jobs activedownloads_;
    std::deque<QueuedDownload> queued_;
    bool startingQueued_ = false;
    std::optional<std::string> urlString_;
    std::optional<std::string> referer_;
    std::optional<std::string> cookie_;

    std::set<RunLoop::TimerId> timers_;
    Liveness alive_;
};

}  // namespace md
