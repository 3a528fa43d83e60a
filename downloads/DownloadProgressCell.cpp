/*
 * Keeps one row of the files pane in step with the job it shows and turns button presses into
 * calls on that job. Linking sets pointers on both sides; the job then pushes its title, size and
 * progress through setProgress and has updateStatus derive the message, the buttons and the pause
 * button's action from its status. Presses act on the job first and then ask its host for a later
 * refresh of the list.
 */
#include "downloads/DownloadProgressCell.h"

#include "downloads/DownloadJobHost.h"
#include "downloads/FileDownload.h"

namespace md {

DownloadProgressCell::DownloadProgressCell() {
    message_.hidden = true;
    cancelButton_.image = kCancelImage;
    pauseButton_.image = kPauseImage;
}

DownloadProgressCell::~DownloadProgressCell() {
    // The job may be linked to another row by now, so its pointer is cleared only while it still
    // names this one.
    if (filedownload_ && filedownload_->tableviewCell() == this)
        filedownload_->setTableviewCell(nullptr);
}

void DownloadProgressCell::setFileDownload(FileDownload* job) {
    if (filedownload_ == job) {
        if (job) job->setTableviewCell(this);
        return;
    }
    // The old job must let go first, or it would keep writing its progress into a row that shows
    // another job.
    if (filedownload_ && filedownload_->tableviewCell() == this)
        filedownload_->setTableviewCell(nullptr);
    filedownload_ = job;
    if (job) {
        // A job is shown by one row at a time: the row it had before lets go of it.
        if (DownloadProgressCell* previous = job->tableviewCell(); previous && previous != this)
            previous->filedownload_ = nullptr;
        job->setTableviewCell(this);
    }
}

void DownloadProgressCell::showDownload(FileDownload& job) {
    setFileDownload(&job);
    job.updateCell();
}

void DownloadProgressCell::prepareForReuse() {
    // Unlinking comes first so the old job cannot fill the recycled row. Title, size text and
    // progress stay until the next job's updateCell overwrites them.
    setFileDownload(nullptr);
    message_ = Label{"", true};
    cancelButton_.hidden = false;
    pauseButton_.hidden = false;
    changed();
}

void DownloadProgressCell::updateStatus() {
    // Without a job the status counts as created, which lands in the default branch; the branches
    // that read the job's message are therefore reached only with a job.
    int status = filedownload_ ? filedownload_->status() : FileDownload::kCreated;
    switch (status) {
        case FileDownload::kPaused:
            message_ = Label{"", true};
            pauseButton_ = Button{kResumeImage, false};
            pauseAction_ = PauseAction::Resume;
            break;
        case FileDownload::kFailed:
            message_ = Label{filedownload_->message(), false};
            cancelButton_ = Button{kCancelImage, false};
            pauseButton_ = Button{kResumeImage, false};
            pauseAction_ = PauseAction::Retry;
            break;
        case FileDownload::kCancelled:
        case FileDownload::kComplete:
            message_ = Label{filedownload_->message(), false};
            cancelButton_.hidden = true;
            pauseButton_.hidden = true;
            break;
        default:
            message_ = Label{"", true};
            cancelButton_.hidden = false;
            pauseButton_ = Button{kPauseImage, false};
            pauseAction_ = PauseAction::Pause;
            break;
    }
    changed();
}

// Does not call changed(): the job follows it with updateStatus, whose single announcement covers
// the texts and the buttons together.
void DownloadProgressCell::setProgress(const std::string& title, const std::string& sizeText,
                                       float progress) {
    url_.text = title;
    mbDownloaded_.text = sizeText;
    progress_ = progress;
}

void DownloadProgressCell::cancelDownload() {
    if (!filedownload_) return;
    filedownload_->cancel();
    scheduleRefresh();
}

void DownloadProgressCell::pauseDownload() {
    if (!filedownload_) return;
    filedownload_->pause();
    scheduleRefresh();
}

void DownloadProgressCell::resumeDownload() {
    if (!filedownload_) return;
    // A successful resume() asks for no list refresh itself, so the row has to.
    filedownload_->resume();
    scheduleRefresh();
}

void DownloadProgressCell::pressPauseButton() {
    if (pauseAction_ == PauseAction::Pause) {
        pauseDownload();
    } else if (pauseAction_ == PauseAction::Retry) {
        if (!filedownload_) return;
        filedownload_->retry();
        scheduleRefresh();
    } else {
        resumeDownload();
    }
}

void DownloadProgressCell::pressCancelButton() {
    if (!filedownload_) return;
    // cancel() ignores a failed job, so a failed row goes through remove(), which also deletes the
    // partial file.
    if (filedownload_->status() == FileDownload::kFailed) {
        filedownload_->remove();
        scheduleRefresh();
        return;
    }
    cancelDownload();
}

void DownloadProgressCell::changed() {
    if (onChange) onChange();
}

void DownloadProgressCell::scheduleRefresh() {
    if (filedownload_ && filedownload_->host())
        filedownload_->host()->scheduleTimerUpdateDownloads();
}

}  // namespace md
