#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace md::test {

// A build/bin program (or another one, named by its path) running beside the test, for tests that
// act on it while it runs (signals, data fed through a named pipe). Standard input is /dev/null;
// standard output and error go to files in `outputDir`, named after the program and emptied
// before the constructor returns. A child still running at destruction is killed.
class ChildProcess {
  public:
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env, const std::string& outputDir);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void signal(int sig) const;
    // The exit status (128 + signal when a signal ended it) once it ended; nothing while it runs.
    std::optional<int> poll();
    // Waits for the end, at most `seconds`; kills it after that. Returns the exit status.
    int wait(double seconds);
    std::string out() const;
    std::string err() const;

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::string outPath_;
    std::string errPath_;
};

}  // namespace md::test
