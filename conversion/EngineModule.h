#pragma once

#include <string>

namespace md {

// Where the engine module is: in ../lib/ beside the running program, else where this build put
// it. Every loader of the module opens this path, so all share one loaded copy.
std::string engineModulePath();

}  // namespace md
