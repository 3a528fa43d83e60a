#pragma once

#include <string>

namespace md {

class Clock;
class CurrentDirectory;
class RunLoop;
class UrlLoader;

// The ports every download job works with. All of them must outlive the jobs.
struct DownloadContext {
    UrlLoader& loader;
    RunLoop& loop;
    const Clock& clock;
    // The folder new files are named and created in at the moment the server answers.
    const CurrentDirectory& currentDir;
    // The identity every request of a job presents: the one the tabs present, so that a site
    // sees the same browser fetch the file that showed the page. Empty: no identity is sent.
    std::string userAgent = {};

    // The same ports for jobs that write into another folder.
    DownloadContext in(const CurrentDirectory& folder) const {
        return {loader, loop, clock, folder, userAgent};
    }
};

}  // namespace md
