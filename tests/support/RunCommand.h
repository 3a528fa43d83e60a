#pragma once

#include <map>
#include <string>
#include <vector>

namespace md::test {

struct CommandResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs build/bin/<program> with arguments and extra environment, standard input from /dev/null,
// and collects its output. Bounded: the child is killed after `timeoutSeconds`. With
// `terminalColumns`, standard output is a pseudo-terminal that wide (what a user's terminal
// shows ends up in `out`).
CommandResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env = {},
                         double timeoutSeconds = 120, int terminalColumns = 0);

}  // namespace md::test
