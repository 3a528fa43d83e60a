// Outside bytes a finished download hands to the reader of a live-streaming playlist.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "downloads/PointerParsers.h"
#include "downloads/movFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)md::PointerParsers::parseM3U(bytes, "http://host/a/list.m3u8", std::nullopt);
    (void)md::PointerParsers::parseM3U(bytes, std::nullopt, "http://page/x.html");
    return 0;
}
