#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace md::fuzz {

// A folder of its own for a fuzz target that writes files, named "melodrift-fuzz-<name>-XXXXXX":
// memory-backed when available, since every input writes. The target removes it after each
// input, so nothing is left behind however the fuzzer ends, and creates it again for the next.
inline std::string makeWorkFolder(const std::string& name) {
    namespace fs = std::filesystem;
    std::string base =
        fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
    std::string pattern = base + "/melodrift-fuzz-" + name + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern;
}

}  // namespace md::fuzz
