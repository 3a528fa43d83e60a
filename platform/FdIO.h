#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace md {

// Writes every byte, retrying after signals; false on any error.
bool writeAll(int fd, const void* data, std::size_t size);
// Reads exactly `size` bytes; false on error or end of file.
bool readExact(int fd, void* out, std::size_t size);
// Reads up to `size` bytes; returns how many arrived before the end of the file or an error.
std::size_t readSome(int fd, void* out, std::size_t size);

// Replaces the file at `path` with `bytes` so that a crash or a full disk at any moment leaves
// either the old file or the new one whole: a temporary file beside it, flushed, renamed over
// it, the folder flushed. False, with the old file untouched, when any step fails.
bool replaceFile(const std::string& path, std::string_view bytes);

}  // namespace md
