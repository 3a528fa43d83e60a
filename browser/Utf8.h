#pragma once

#include <string_view>

namespace md {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no cut-off sequence.
// Text cut from a page that fails this is not a link. Callable from any thread.
bool isValidUtf8(std::string_view text);

}  // namespace md
