#pragma once

#include <string>

namespace md {

// Overwrites the text's bytes where they lie (in a way the compiler keeps), then empties it:
// for passcodes and their records once they are no longer needed.
void cleanse(std::string& text);

}  // namespace md
