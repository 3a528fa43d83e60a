/*
 * Forks and executes a program with its output sent to two files, then follows it by process id.
 * poll() collects the exit status without blocking and caches it; wait() and the destructor are
 * built on it, and both kill a child that is still running. The output is read back from the
 * files, so it can be looked at while the child runs.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/support/TempDir.h"

namespace md::test {

// For a name without a slash rfind() gives npos, and npos + 1 wraps to 0, so the whole name is
// used for the output files.
ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env,
                           const std::string& outputDir)
    : outPath_(outputDir + "/" + program.substr(program.rfind('/') + 1) + ".out"),
      errPath_(outputDir + "/" + program.substr(program.rfind('/') + 1) + ".err") {
    std::string path = program.find('/') != std::string::npos
                           ? program
                           : std::string(MELODRIFT_BIN_DIR) + "/" + program;
    // Emptied before the constructor returns: left to the child, they could still hold an
    // earlier child's output when the test first looks, and the test would act on that.
    int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_ = fork();
    if (pid_ != 0) {
        close(out);
        close(err);
        return;
    }
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    // The copies made by dup2() do not inherit close-on-exec, so 1 and 2 survive execv() while the
    // original descriptors are closed by it.
    dup2(out, 1);
    dup2(err, 2);
    // Added to the environment inherited from the test, replacing variables of the same name.
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    // Reached only when execv() failed. _exit() skips the exit handlers and stdio buffers copied
    // from the test process, which exit() would run and flush a second time.
    _exit(127);
}

// Polling first avoids signalling a child that has already ended; the waitpid() after the kill
// keeps it from staying a zombie.
ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !poll()) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void ChildProcess::signal(int sig) const {
    if (pid_ > 0) kill(pid_, sig);
}

std::optional<int> ChildProcess::poll() {
    // A child can be reaped only once, so a known status is returned without asking the system
    // again.
    if (status_ || pid_ <= 0) return status_;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
    // A child ended by SIGTERM (15) gives 143.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
}

int ChildProcess::wait(double seconds) {
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    while (!poll()) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
            // A timeout is reported as 137 (128 + 9), whatever status waitpid() delivered.
            status_ = 128 + SIGKILL;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return *status_;
}

std::string ChildProcess::out() const { return TempDir::read(outPath_); }
std::string ChildProcess::err() const { return TempDir::read(errPath_); }

}  // namespace md::test
