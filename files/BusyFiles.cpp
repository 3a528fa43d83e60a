/*
 * Answers from the arguments alone and keeps nothing between calls, so an answer is only as
 * current as the job list passed in.
 */
#include "files/BusyFiles.h"

#include "files/FileOperations.h"
#include "platform/Text.h"

namespace md {

std::optional<size_t> BusyFiles::jobFor(const FileInfo& entry,
                                        const std::vector<FilesPaneHost::ActiveFile>& jobs) {
    if (entry.isDir) return std::nullopt;
    for (size_t i = 0; i < jobs.size(); ++i) {
        const auto& job = jobs[i];
        // A job's path is compared with the entry's folder and its name separately, so a job
        // "Song.MP4" matches "song.mp4" in the same folder only.
        if (asciiLower(job.fileName) == asciiLower(entry.name) &&
            FileOperations::isSamePathIgnoringCase(job.path, entry.path))
            return i;
    }
    return std::nullopt;
}

bool BusyFiles::isFileBusy(const FileInfo& entry,
                           const std::vector<FilesPaneHost::ActiveFile>& jobs) {
    return jobFor(entry, jobs).has_value();
}

bool BusyFiles::isFolderBusy(const std::string& folder,
                             const std::vector<FilesPaneHost::ActiveFile>& jobs,
                             const std::optional<std::string>& extractionFolder) {
    // A job in "a/b" makes "a" busy too, but one in "a" leaves "a/b" free.
    for (const auto& job : jobs)
        if (FileOperations::isAtOrBelowIgnoringCase(job.path, folder)) return true;
    return extractionFolder && FileOperations::isAtOrBelowIgnoringCase(*extractionFolder, folder);
}

}  // namespace md
