// Outside bytes a finished download hands to the reader of a QuickTime media-link file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "downloads/PointerParsers.h"
#include "downloads/movFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)md::PointerParsers::parseQTL(bytes);
    return 0;
}
