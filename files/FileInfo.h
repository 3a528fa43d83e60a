#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace md {

// One entry of a folder listing. A plain value owned by whoever asked for it; every listing is
// read fresh from the file system. Callable from any thread.
class FileInfo {
  public:
    // Listing modes of readFromDir.
    static constexpr int kEverything = 0;
    static constexpr int kFilesOnly = 1;
    static constexpr int kFoldersOnly = 2;
    // Values of `flag`.
    static constexpr int kNavigation = -1;
    static constexpr int kPlain = 0;
    static constexpr int kChecked = 1;
    static constexpr int kSavedToPhotos = 2;

    // Turns a date (seconds since the epoch) into display text.
    using DateFormatter = std::function<std::string(double)>;

    std::string path;
    std::string name;
    std::uint64_t size = 0;
    std::optional<double> creationDate;
    std::optional<double> modificationDate;
    bool isDir = false;
    std::int32_t flag = kPlain;

    std::string fullPath() const;
    // A download that has not finished this file keeps a resume record beside it: the file is
    // partial, and nothing plays, converts or exports it; the files pane offers to resume it.
    bool isIncompleteDownload() const;
    static constexpr std::string_view kResumeRecordSuffix = ".mdresume";
    // Where the resume record of the file at `fullPath` lives (a hidden file beside it).
    static std::string resumeRecordPath(const std::string& fullPath);
    // The record's name beside a file named `fileName` in the same folder.
    static std::string resumeRecordName(std::string_view fileName);
    // Resume records are no entries of their own: listings leave them out.
    static bool isResumeRecordName(std::string_view name);

    static FileInfo fileInfoFor(const std::string& absolutePath);
    // `documentsDirectory` decides whether the listing starts with the ".." entry (mode 0 only,
    // for every folder but the documents folder itself) and lends it its attributes.
    static std::vector<FileInfo> readFromDir(const std::string& dir,
                                             const std::string& documentsDirectory);
    static std::vector<FileInfo> readFromDir(const std::string& dir, int flags,
                                             const std::string& documentsDirectory);
    // Every folder below `dir`, pre-order, with `path` = dir and `name` the relative path.
    static std::vector<FileInfo> readSubDirs(const std::string& dir);
    // "Date: <date> <time> Size: …", the detail line of a file row.
    static std::string getFileSize(const FileInfo& info, const DateFormatter& dateFormat,
                                   const DateFormatter& timeFormat);

    // The short date and time styles of the screens (local time, "12/5/26" and "2:07 PM").
    static DateFormatter shortDateFormatter();
    static DateFormatter shortTimeFormatter();
};

}  // namespace md
