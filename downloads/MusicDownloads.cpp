/*
 * Drives each download through to a converted music file as a small state machine fed by outside
 * events. An entry starts as Downloading, passes through Joining if it is a stream, becomes
 * Waiting once its file is known, and then Converting. The event handlers move entries along, and
 * convertNext starts a conversion only while no entry is Converting. An entry leaves the list
 * through end(), which reports its result, so an empty list means nothing is left to do.
 */
#include "downloads/MusicDownloads.h"

#include <unistd.h>

#include "conversion/ConversionFlow.h"
#include "conversion/ConversionOutcome.h"
#include "downloads/DownloadFlow.h"
#include "downloads/FileDownload.h"
#include "downloads/StreamDownloads.h"

namespace md {
namespace {

constexpr const char* kNothingToConvert = "nothing was downloaded that could be converted";
constexpr const char* kConversionFailed = "the conversion failed";
constexpr const char* kConversionStopped = "the conversion was stopped";

}  // namespace

MusicDownloads::MusicDownloads(Ports ports, std::function<void(const Result&)> ended,
                               bool keepDownload)
    : ports_(ports), ended_(std::move(ended)), keepDownload_(keepDownload) {}

std::shared_ptr<FileDownload> MusicDownloads::start(const std::string& url,
                                                    const std::optional<std::string>& referer,
                                                    const std::optional<std::string>& cookie,
                                                    const std::optional<std::string>& name,
                                                    const std::optional<std::string>& folder) {
    auto job = folder ? ports_.downloads.downloadURL(url, referer, cookie, name, *folder)
                      : ports_.downloads.downloadURL(url, referer, cookie, name);
    entries_.push_back({url, job, Stage::Downloading, {}});
    return job;
}

// The event names no job, so every Downloading entry is checked again. After end() the index stays
// put, because the next entry has moved into its place.
void MusicDownloads::jobsChanged() {
    for (std::size_t i = 0; i < entries_.size();) {
        Entry& entry = entries_[i];
        if (entry.stage != Stage::Downloading) {
            ++i;
            continue;
        }
        const FileDownload& job = *entry.job;
        int status = job.status();
        if (status == FileDownload::kFailed || status == FileDownload::kCancelled) {
            end(i, false, "", job.message());
            continue;
        }
        if (status != FileDownload::kComplete) {
            ++i;
            continue;
        }
        // A stream's own completion does not give the final file, so the entry waits for
        // streamEnded, which finds it by this same original address.
        if (ports_.streams.handles(job.originalURLString())) {
            entry.stage = Stage::Joining;
        } else if (std::string path = job.filePath(); !path.empty()) {
            entry.download = path;
            entry.stage = Stage::Waiting;
        } else {
            // A list of files rather than one stream: there is no one file to convert.
            end(i, false, "", kNothingToConvert);
            continue;
        }
        ++i;
    }
    convertNext();
}

void MusicDownloads::streamEnded(const std::string& playlistUrl, bool joined,
                                 const std::string& path, const std::string& message) {
    // One event settles one entry: when two wait for the same playlist, the earlier one takes this
    // result and the other stays Joining.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        Entry& entry = entries_[i];
        if (entry.stage != Stage::Joining || entry.job->originalURLString() != playlistUrl)
            continue;
        // A failed join frees no conversion slot, so there is nothing new to start here.
        if (!joined) return end(i, false, "", message);
        entry.download = path;
        entry.stage = Stage::Waiting;
        break;
    }
    convertNext();
}

void MusicDownloads::convertNext() {
    for (const Entry& entry : entries_)
        if (entry.stage == Stage::Converting) return;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        Entry& entry = entries_[i];
        if (entry.stage != Stage::Waiting) continue;
        // Set before the call, so a convertNext that runs during it finds the slot taken.
        entry.stage = Stage::Converting;
        if (!ports_.conversion.startConversion(entry.download, "aif")) {
            end(i, false, "", kConversionFailed);
            // Each failed start removes its entry first, so the recursion ends when a start
            // succeeds or no entry waits.
            return convertNext();
        }
        return;
    }
}

void MusicDownloads::conversionEnded(const ConversionOutcome& outcome) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        Entry& entry = entries_[i];
        // The input path ties the outcome to its entry; an outcome for any other file changes no
        // entry.
        if (entry.stage != Stage::Converting || entry.download != outcome.inputPath) continue;
        if (outcome.good) {
            // Only a good conversion deletes the download, so a failed or stopped one leaves it on
            // disk.
            if (!keepDownload_) ::unlink(entry.download.c_str());
            end(i, true, outcome.outputPath, "");
        } else {
            end(i, false, "",
                outcome.stopped                 ? kConversionStopped
                : outcome.engineMessage.empty() ? kConversionFailed
                                                : outcome.engineMessage);
        }
        break;
    }
    convertNext();
}

// The entry is moved out and erased before the callback runs, so the callback sees the list
// without it and busy() is already up to date.
void MusicDownloads::end(std::size_t index, bool ok, std::string music, std::string message) {
    Entry entry = std::move(entries_[index]);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
    Result result{entry.url, ok, std::move(music), entry.download, std::move(message)};
    if (ended_) ended_(result);
}

}  // namespace md
