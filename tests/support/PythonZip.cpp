/*
 * Puts `content` in a side file next to the archive, runs Python with both paths as arguments, and
 * deletes the side file once the run has ended or failed to start.
 */
#include "tests/support/PythonZip.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <vector>

extern char** environ;

namespace md::test {

bool writeZipWithPython(const std::string& path, const std::string& script,
                        const std::string& content) {
    std::string dataPath = path + ".data";
    {
        // The stream closes at the end of this block, so Python finds all the bytes in the file.
        std::ofstream data(dataPath, std::ios::binary | std::ios::trunc);
        data.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!data) return false;
    }
    std::string program =
        "import struct, sys, zipfile\n"
        "out = sys.argv[1]\n"
        "data = open(sys.argv[2], 'rb').read()\n" +
        script;
    std::vector<std::string> args = {"/usr/bin/python3", "-c", program, path, dataPath};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    bool ran = ::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) == 0;
    int status = 0;
    if (ran) {
        // A signal can interrupt the wait. Going on without the retry would delete the data file
        // while the script may still be reading it.
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    std::remove(dataPath.c_str());
    return ran && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace md::test
