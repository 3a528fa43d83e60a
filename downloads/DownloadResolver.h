#pragma once

namespace md {

class FileDownload;

// The step that looks at a finished download before it is marked complete: a pointer file
// (media link, reference movie, playlist, a video page) is turned into the real address.
//
// resolveDownload runs on the main thread inside the job's finish handling, after the output
// file is closed and the transfer dropped; the job's status is still 1 (running) and its file is
// job.filePath(). Return true when the resolver took the job over: it then deletes the pointer
// file (deleteOwnFile) and restarts the job on the new address from a task posted to the main
// thread, and the job does nothing more on its own. Return false and the job completes
// normally (also after starting a batch of other downloads from a playlist).
// A resolver must never restart a job without an address. The request flow is its jobs'
// resolver; it hands them on to the stream resolver.
class DownloadResolver {
  public:
    virtual ~DownloadResolver() = default;
    virtual bool resolveDownload(FileDownload& job) = 0;
};

}  // namespace md
