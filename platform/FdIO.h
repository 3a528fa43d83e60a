#pragma once

#include <cstddef>

namespace md {

// Writes every byte, retrying after signals; false on any error.
bool writeAll(int fd, const void* data, std::size_t size);
// Reads exactly `size` bytes; false on error or end of file.
bool readExact(int fd, void* out, std::size_t size);

}  // namespace md
