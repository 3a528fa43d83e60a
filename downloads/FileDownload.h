#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/RateEstimate.h"
#include "downloads/DownloadContext.h"
#include "downloads/ResumeRecord.h"
#include "files/FileHandle.h"
#include "platform/Liveness.h"
#include "platform/UrlLoader.h"

namespace md {

class DownloadJobHost;
class DownloadProgressCell;
class DownloadResolver;

// One download job: fetches an address into a file of the current folder, keeps the progress
// figures and the texts of its row, and can be paused, resumed and cancelled.
//
// Main thread only: every operation and every transfer callback runs there. Owned by the
// request flow's active list (shared, so that posted work can check the job still exists); the
// host, the resolver and the row are not owned and must outlive the job or unlink themselves.
//
// A job only ever writes to, truncates or deletes the file it created itself: `path` +
// `fileName`, whatever folder the files pane shows by then.
class FileDownload {
  public:
    enum Status : std::int32_t {
        kCreated = 0,
        kRunning = 1,
        kCancelled = 2,
        kFailed = 3,
        kComplete = 4,
        kPaused = 5,
    };

    static constexpr double kTimeoutSeconds = 60;
    // Row refreshes come at most this many bytes apart (and every thousandth of the file).
    static constexpr std::int64_t kRowRefreshBytes = 102400;

    explicit FileDownload(const DownloadContext& context, DownloadJobHost* host = nullptr,
                          DownloadResolver* resolver = nullptr);
    ~FileDownload();
    FileDownload(const FileDownload&) = delete;
    FileDownload& operator=(const FileDownload&) = delete;

    // Starts a transfer; a range of 1 or more resumes the file `name` at that byte offset.
    void downloadURL(const std::string& url, const std::optional<std::string>& referer,
                     const std::optional<std::string>& cookie,
                     const std::optional<std::string>& name, std::int64_t range = 0);
    // Restarts on the current address, referer, cookie and preferred name (after resolution).
    void download();
    // Only while running.
    void pause();
    // Only while paused.
    void resume();
    // Only while created, running or paused: a finished job keeps its file.
    void cancel();
    // Only once failed: continues the kept partial file (Range + If-Range), or starts over
    // when nothing was kept.
    void retry();
    // Only once failed: deletes the kept partial file and its record; the row goes.
    void remove();
    // Continues the partial file `name` of the current folder that `record` describes (left by
    // a quit, a crash or a power cut); starts over when none of its bytes can be trusted.
    void resumeRecorded(const std::string& name, const ResumeRecord& record,
                        const std::optional<std::string>& cookie);
    // A failure that kept its partial file: Retry continues it.
    bool keptPartialFile() const { return status_ == kFailed && ownsFile_; }
    void updateCell();

    // The transfer's callbacks (public so that the figures can be driven directly).
    void didReceiveResponse(const UrlResponse& response);
    void didReceiveData(std::string_view data);
    void didFinishLoading();
    void didFailWithError(const UrlError& error);

    const std::string& urlString() const { return urlString_; }
    const std::optional<std::string>& referer() const { return referer_; }
    const std::optional<std::string>& cookie() const { return cookie_; }
    const std::string& path() const { return path_; }
    const std::optional<std::string>& preferredName() const { return preferredName_; }
    const std::string& originalURLString() const { return originalURLString_; }
    const std::string& fileName() const { return fileName_; }
    std::int64_t totalBytes() const { return totalBytes_; }
    std::int64_t filelength() const { return filelength_; }
    // The row's text once the job ended or paused; a failure says why after "Download failed: ".
    const std::string& message() const { return message_; }
    // The error the transfer failed with, as the loader gave it (retryable or final); none
    // when the job did not fail that way.
    const std::optional<UrlError>& error() const { return error_; }
    // Start of the current rate-measuring window.
    std::optional<double> startTime() const { return estimate_.windowStart(); }
    std::int32_t status() const { return status_; }
    // Complete, failed or cancelled: nothing more happens to the job.
    bool hasEnded() const;
    std::int64_t bytesSinceUpdate() const { return bytesSinceUpdate_; }
    // The amount received when the current rate window started.
    std::int64_t bytesSinceTime() const {
        return static_cast<std::int64_t>(estimate_.doneAtWindowStart());
    }
    double bps() const { return bps_; }
    double timeRemaining() const { return timeRemaining_; }
    bool isTransferring() const { return urlConnection_ != nullptr; }
    DownloadJobHost* host() const { return host_; }

    // The row showing this job; set and cleared by the row.
    DownloadProgressCell* tableviewCell() const { return tableviewCell_; }
    void setTableviewCell(DownloadProgressCell* cell) { tableviewCell_ = cell; }

    // Bounds the body: an answer announcing more than `announced` bytes fails at once, one
    // without a length fails once it passes `unannounced`; 0 leaves that kind unbounded. The job
    // then fails with passedSizeLimit(). For stream segments, whose size the stream bounds; may
    // be changed while the job runs.
    void setSizeLimits(std::int64_t announced, std::int64_t unannounced);
    bool passedSizeLimit() const { return passedSizeLimit_; }

    // For the resolution step.
    // Runs download() from the run loop, unless the job was cancelled or dropped meanwhile.
    void restartLater();
    // How often the resolution step restarted this job.
    int restartCount() const { return restartCount_; }
    void setUrlString(std::string url) { urlString_ = std::move(url); }
    void setReferer(std::optional<std::string> referer) { referer_ = std::move(referer); }
    // The job's own file, or empty before the server answered.
    std::string filePath() const;
    // Deletes the job's own file, if it created one.
    void deleteOwnFile();

  private:
    enum class PartialFile { Delete, Keep };

    void start(std::int64_t range);
    void stopTransfer();
    // `cause` tells the user why, after "Download failed: ".
    void fail(PartialFile partial, const std::string& cause);
    bool openFresh(const UrlResponse& response);
    bool openResumed(const UrlResponse& response);
    void showOnRow(const std::string& sizeText);
    // The record beside the job's own file, written now; at most once a second while bytes
    // arrive (`now` forces it).
    void saveRecord(bool now);
    void beginRecord(const UrlResponse& response);

    DownloadContext context_;
    DownloadJobHost* host_;
    DownloadResolver* resolver_;

    std::string urlString_;
    std::optional<std::string> referer_;
    std::optional<std::string> cookie_;
    std::optional<FileHandle> fileHandle_;
    std::string path_;
    std::optional<std::string> preferredName_;
    std::string originalURLString_;
    std::unique_ptr<UrlConnection> urlConnection_;
    std::string fileName_;
    std::int64_t totalBytes_ = 0;
    std::int64_t filelength_ = 0;
    std::string message_;
    std::optional<UrlError> error_;
    DownloadProgressCell* tableviewCell_ = nullptr;
    std::int32_t status_ = kCreated;
    std::int64_t bytesSinceUpdate_ = 0;
    RateEstimate estimate_;
    // The rate of the last completed window; 0 = none yet.
    double bps_ = 0;
    double timeRemaining_ = 0;

    // True once the job created `path_`/`fileName_`; until then the name is only reserved in
    // thought, and another file of that name is not ours to delete.
    bool ownsFile_ = false;
    std::int64_t announcedLimit_ = 0;
    std::int64_t unannouncedLimit_ = 0;
    bool passedSizeLimit_ = false;
    int restartCount_ = 0;
    // What a restart after a crash needs; kept while the job owns a partial file.
    std::optional<ResumeRecord> record_;
    double recordSavedAt_ = 0;
    // Lets work posted for this job notice that the job is gone.
    Liveness alive_;
};

}  // namespace md
