#pragma once

#include <string>

namespace md {

class FileDownload;

// What a download job asks of the screen that keeps it (the request flow). Main thread only;
// each request returns at once, the work it stands for is posted to the main thread.
class DownloadJobHost {
  public:
    virtual ~DownloadJobHost() = default;

    // The job created its file: re-read the current folder and redraw the files pane.
    virtual void updateDownloadsTable() = 0;
    // The job completed: the current browser tab drops the link it was started from.
    virtual void downloadCompleted(const FileDownload& job) = 0;
    // A job changed state: refresh the active list one second from now.
    virtual void scheduleTimerUpdateDownloads() = 0;
};

}  // namespace md
