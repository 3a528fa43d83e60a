/*
 * Turns clip options into an ffmpeg argument list and runs the command as a child process, waiting
 * for it to end. makeClip() chooses the arguments, and runFfmpeg() starts the child and reduces
 * its exit to true or false.
 */
#include "tests/support/MediaClip.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace md::test {

bool makeClip(const std::string& path, const ClipOptions& clip) {
    std::string seconds = std::to_string(clip.seconds);
    std::vector<std::string> args;
    if (clip.video) {
        args.insert(args.end(),
                    {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=" + seconds});
    }
    if (clip.audio) {
        args.insert(args.end(), {"-f", "lavfi", "-i",
                                 "sine=frequency=" + std::to_string(clip.toneHz) +
                                     ":sample_rate=44100:duration=" + seconds});
    }
    // ffmpeg applies options to the file that follows them, so these come after the inputs and
    // before the output path.
    if (clip.video) args.insert(args.end(), {"-c:v", "mpeg4", "-q:v", "8"});
    if (clip.audio) args.insert(args.end(), {"-c:a", "aac"});
    if (!clip.format.empty()) args.insert(args.end(), {"-f", clip.format});
    args.push_back(path);
    return runFfmpeg(args);
}

bool runFfmpeg(const std::vector<std::string>& arguments) {
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must stay unchanged until the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Input and output go to /dev/null; the error stream is inherited, so ffmpeg's messages stay
    // visible.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    int spawned = posix_spawnp(&child, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    // A child ended by a signal counts as a failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace md::test
