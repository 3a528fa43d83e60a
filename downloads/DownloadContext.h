#pragma once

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
};

}  // namespace md
