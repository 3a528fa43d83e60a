#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/PhotoChooser.h"

namespace md {

// Photos for the upload picker: decoding (JPEG with its EXIF orientation, PNG), turning a
// photo upright and fitting it to the screen, and PNG encoding, on cairo image surfaces.
// Stateless; callable from any thread, one photo at a time per caller.
class PhotoUtils {
  public:
    // Larger pictures are refused from their header, before any pixel memory is taken.
    static constexpr long long kMaxPixels = 100'000'000;

    // The photo upright within a screen of `screenWidth` × `screenHeight` pixels (upright,
    // width < height): rotated photos fill the screen, upright and mirrored ones are fitted
    // keeping their proportions into the screen turned to their own orientation. Empty (0 × 0)
    // when the canvas cannot be made.
    static PhotoImage rotate(const PhotoImage& image, int screenWidth, int screenHeight);
    // Exactly `width` × `height`, the source fitted inside and centred; the bands stay
    // transparent.
    static PhotoImage scaleProportionally(const PhotoImage& image, int width, int height);

    // JPEG (with its EXIF orientation), PNG or WebP; none when the bytes are none of these, are
    // damaged, or declare more than kMaxPixels.
    static std::optional<PhotoImage> decode(std::string_view bytes);
    // The orientation tag of a JPEG's EXIF block (1 to 8); none when it has none. Reads only
    // within the bytes given, whatever the offsets inside claim.
    static std::optional<int> exifOrientation(std::string_view jpeg);
    // The platform's orientation for an EXIF tag (1 up … 8); Up for anything else.
    static int orientationForExif(int tag);

    static std::optional<std::string> encodePng(const PhotoImage& image);
};

}  // namespace md
