#pragma once

#include <string>

namespace md::test {

// Writes a zip archive with Python's `zipfile` (the system's /usr/bin/python3), which makes what
// minizip cannot: bzip2 and LZMA entries and zip64 records. `script` is Python run at the top
// level with `struct`, `sys` and `zipfile` imported, `out` the archive's path and `data` the
// bytes of `content`. True when the script ran without an error (Python prints it).
bool writeZipWithPython(const std::string& path, const std::string& script,
                        const std::string& content = {});

}  // namespace md::test
