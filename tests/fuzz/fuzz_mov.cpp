// Outside bytes a finished download hands to the reader of a reference movie.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "downloads/PointerParsers.h"
#include "downloads/movFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    md::movFormat reader;
    (void)reader.readMOV(bytes);
    return 0;
}
