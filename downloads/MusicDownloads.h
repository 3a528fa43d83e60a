#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace md {

class ConversionFlow;
class DownloadFlow;
class FileDownload;
class StreamDownloads;
struct ConversionOutcome;

// Downloads that end as music: the download (a stream is joined first) is converted to AIFF by
// the conversion flow, next to it, one conversion at a time. The download itself is kept unless
// asked otherwise. The download rows and the conversion panel show the progress as usual.
//
// Main thread only. The flows must outlive it; the front end forwards the events named below.
class MusicDownloads {
  public:
    struct Result {
        std::string url;       // the address asked for
        bool ok = false;       // the music file is there
        std::string music;     // its path, when ok
        std::string download;  // the file that was converted, if it came that far
        std::string message;   // why not, when !ok
    };

    struct Ports {
        DownloadFlow& downloads;
        StreamDownloads& streams;
        ConversionFlow& conversion;
    };

    MusicDownloads(Ports ports, std::function<void(const Result&)> ended, bool keepDownload = true);

    // Starts downloading the address into `folder` (none: the current folder when the server
    // answers); its result is converted when it is in.
    std::shared_ptr<FileDownload> start(const std::string& url,
                                        const std::optional<std::string>& referer,
                                        const std::optional<std::string>& cookie,
                                        const std::optional<std::string>& name,
                                        const std::optional<std::string>& folder = std::nullopt);
    // Events: a download changed state; a stream ended; a conversion ended.
    void jobsChanged();
    void streamEnded(const std::string& playlistUrl, bool joined, const std::string& path,
                     const std::string& message);
    void conversionEnded(const ConversionOutcome& outcome);

    // Downloads or conversions still to come.
    bool busy() const { return !entries_.empty(); }

  private:
    enum class Stage { Downloading, Joining, Waiting, Converting };
    struct Entry {
        std::string url;
        std::shared_ptr<FileDownload> job;
        Stage stage = Stage::Downloading;
        std::string download;
    };

    void convertNext();
    void end(std::size_t index, bool ok, std::string music, std::string message);

    Ports ports_;
    std::function<void(const Result&)> ended_;
    bool keepDownload_;
    std::vector<Entry> entries_;
};

}  // namespace md
