/*
 * Forks the program with its two outputs redirected, then reads both in one poll loop until each
 * has ended or the deadline passes. Reading them together matters: a child that fills one pipe
 * blocks until it is emptied, so draining one before the other could hang. A setup step that fails
 * before the fork returns the result with its status still -1.
 */
#include "tests/support/RunCommand.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace md::test {

CommandResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env, double timeoutSeconds,
                         int terminalColumns) {
    CommandResult result;
    int outPipe[2], errPipe[2];
    if (terminalColumns > 0) {
        // The terminal's two ends stand in for a pipe's: the child writes to the terminal, the
        // test reads what it would show.
        int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return result;
        int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        winsize size{};
        size.ws_row = 24;
        size.ws_col = static_cast<unsigned short>(terminalColumns);
        if (terminal < 0 || ioctl(terminal, TIOCSWINSZ, &size) != 0) return result;
        outPipe[0] = master;
        outPipe[1] = terminal;
    } else if (pipe(outPipe) != 0) {
        return result;
    }
    if (pipe(errPipe) != 0) return result;
    std::string path = std::string(MELODRIFT_BIN_DIR) + "/" + program;
    pid_t child = fork();
    if (child == 0) {
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        // The duplicates made by dup2 do not carry the close-on-exec flag, so they survive execv
        // while the terminal's original descriptors close.
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(path.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        // Reached only when execv failed. _exit leaves without running the test process's exit
        // handlers or flushing its copied stdio buffers.
        _exit(127);
    }
    // The parent must give up its write ends, or the reads below would never see the end of the
    // output.
    close(outPipe[1]);
    close(errPipe[1]);
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(static_cast<long>(timeoutSeconds * 1000));
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            kill(child, SIGKILL);
            break;
        }
        if (poll(fds, 2, static_cast<int>(left)) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            // A hang-up without data counts as well, since only the read that follows can notice
            // the end.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            // A pseudo-terminal whose other side has closed reports an error instead of a zero
            // read, so both count as the end.
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed at the deadline gives 128 + 9 = 137, with the output read so far kept.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace md::test
