#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace md {

// The engine's log file of one command run, written afresh by each run; -1 when it cannot be
// made (the diagnostics are then dropped, the results and failures are still printed).
class EngineLogFile {
  public:
    explicit EngineLogFile(const std::string& path)
        : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644)) {}
    ~EngineLogFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    EngineLogFile(const EngineLogFile&) = delete;
    EngineLogFile& operator=(const EngineLogFile&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

}  // namespace md
