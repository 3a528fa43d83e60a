#include <cstddef>
#include <cstdint>
#include <string_view>

#include "files/PhotoUtils.h"

// Photo headers come from outside: the EXIF reader and the decoders must stay within the bytes
// and refuse oversized pictures, whatever the offsets and sizes inside claim.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    md::PhotoUtils::exifOrientation(bytes);
    if (auto image = md::PhotoUtils::decode(bytes)) md::PhotoUtils::rotate(*image, 64, 96);
    return 0;
}
