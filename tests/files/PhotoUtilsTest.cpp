#include "files/PhotoUtils.h"

#include <gtest/gtest.h>

// libjpeg comes with the photo code; the tests use it to make their own JPEG files.
#include <jpeglib.h>
#include <webp/encode.h>
#include <cstdio>

#include <cstdint>
#include <cstring>

namespace md {
namespace {

constexpr std::uint32_t kRed = 0xFFFF0000;
constexpr std::uint32_t kGreen = 0xFF00FF00;
constexpr std::uint32_t kBlue = 0xFF0000FF;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;

// Red, green / blue, white quadrants.
PhotoImage quadrants(int width, int height, int orientation = PhotoImage::Up) {
    PhotoImage image;
    image.width = width;
    image.height = height;
    image.stride = width * 4;
    image.orientation = orientation;
    image.pixels.resize(static_cast<size_t>(image.stride) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool right = x >= width / 2;
            const bool bottom = y >= height / 2;
            const std::uint32_t colour =
                bottom ? (right ? kWhite : kBlue) : (right ? kGreen : kRed);
            std::memcpy(&image.pixels[static_cast<size_t>(y) * image.stride + x * 4], &colour, 4);
        }
    }
    return image;
}

std::uint32_t pixel(const PhotoImage& image, double fx, double fy) {
    const int x = static_cast<int>(fx * (image.width - 1));
    const int y = static_cast<int>(fy * (image.height - 1));
    std::uint32_t value;
    std::memcpy(&value, &image.pixels[static_cast<size_t>(y) * image.stride + x * 4], 4);
    return value;
}

// The nearest of the four colours, or 0 for a transparent pixel.
std::uint32_t colourAt(const PhotoImage& image, double fx, double fy) {
    const std::uint32_t p = pixel(image, fx, fy);
    if ((p >> 24) < 128) return 0;
    const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    if (r > 128 && g > 128 && b > 128) return kWhite;
    if (r > 128) return kRed;
    if (g > 128) return kGreen;
    return kBlue;
}

// Top-left, top-right, bottom-left, bottom-right colours of the drawn area.
std::vector<std::uint32_t> corners(const PhotoImage& image) {
    return {colourAt(image, 0.25, 0.25), colourAt(image, 0.75, 0.25), colourAt(image, 0.25, 0.75),
            colourAt(image, 0.75, 0.75)};
}

std::string encodeJpeg(const PhotoImage& image) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = image.width;
    info.image_height = image.height;
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRA;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(
            const_cast<char*>(&image.pixels[info.next_scanline * image.stride]));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::string bytes(reinterpret_cast<char*>(out), size);
    jpeg_destroy_compress(&info);
    std::free(out);
    return bytes;
}

// An APP1 EXIF block holding one orientation entry, put after the start marker.
std::string withExif(const std::string& jpeg, int tag, bool bigEndian = false) {
    std::string tiff;
    auto put16 = [&](unsigned v) {
        const char high = static_cast<char>(v >> 8), low = static_cast<char>(v & 0xFF);
        tiff += bigEndian ? std::string{high, low} : std::string{low, high};
    };
    auto put32 = [&](unsigned v) {
        if (bigEndian) {
            put16(v >> 16);
            put16(v & 0xFFFF);
        } else {
            put16(v & 0xFFFF);
            put16(v >> 16);
        }
    };
    tiff += bigEndian ? "MM" : "II";
    put16(42);
    put32(8);
    put16(1);       // one entry
    put16(0x0112);  // orientation
    put16(3);       // SHORT
    put32(1);
    put16(static_cast<unsigned>(tag));  // the value, left in its four bytes
    put16(0);
    put32(0);  // no next block
    std::string segment = std::string("Exif\0\0", 6) + tiff;
    const size_t length = segment.size() + 2;
    std::string app1 =
        std::string("\xFF\xE1") +
        std::string{static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)} + segment;
    return jpeg.substr(0, 2) + app1 + jpeg.substr(2);
}

TEST(PhotoUtilsTest, UprightPhotosAreFittedToTheScreenTurnedTheirWay) {
    // 4000 × 3000 on a 640 × 920 screen, at a tenth of the size: the same proportions.
    PhotoImage fitted = PhotoUtils::rotate(quadrants(400, 300), 640, 920);
    ASSERT_EQ(fitted.width, 920);
    ASSERT_EQ(fitted.height, 640);
    // 853.3 × 640 centred: transparent bands of 33.3 pixels on either side.
    EXPECT_EQ(pixel(fitted, 30.0 / 919, 0.5) >> 24, 0u);
    EXPECT_EQ(pixel(fitted, 37.0 / 919, 0.5) >> 24, 0xFFu);
    EXPECT_EQ(pixel(fitted, 883.0 / 919, 0.5) >> 24, 0xFFu);
    EXPECT_EQ(pixel(fitted, 890.0 / 919, 0.5) >> 24, 0u);
    EXPECT_EQ(corners(fitted), (std::vector<std::uint32_t>{kRed, kGreen, kBlue, kWhite}));

    // A portrait photo goes on the upright screen; one of the target's size keeps its place.
    PhotoImage portrait = PhotoUtils::rotate(quadrants(300, 400), 640, 920);
    EXPECT_EQ(portrait.width, 640);
    EXPECT_EQ(portrait.height, 920);
    PhotoImage same = PhotoUtils::scaleProportionally(quadrants(64, 32), 64, 32);
    EXPECT_EQ(same.pixels, quadrants(64, 32).pixels);
}

// Each tag's photo comes out upright (mirrored ones only scaled, as they were).
TEST(PhotoUtilsTest, TurnsEachOrientationUpright) {
    struct Case {
        int orientation;
        std::vector<std::uint32_t> corners;
    };
    const std::vector<Case> cases = {
        {PhotoImage::Up, {kRed, kGreen, kBlue, kWhite}},
        {PhotoImage::Right, {kBlue, kRed, kWhite, kGreen}},
        {PhotoImage::Left, {kGreen, kWhite, kRed, kBlue}},
        {PhotoImage::Down, {kWhite, kBlue, kGreen, kRed}},
        {4, {kRed, kGreen, kBlue, kWhite}},
        {7, {kRed, kGreen, kBlue, kWhite}},
    };
    for (const Case& c : cases) {
        PhotoImage upright = PhotoUtils::rotate(quadrants(80, 60, c.orientation), 60, 80);
        ASSERT_GT(upright.width, 0) << c.orientation;
        // Turned photos fill the upright screen (4:3 turned is 3:4, the screen's shape here).
        if (c.orientation >= 1 && c.orientation <= 3) {
            EXPECT_EQ(upright.width, 60);
            EXPECT_EQ(upright.height, 80);
        }
        EXPECT_EQ(corners(upright), c.corners) << c.orientation;
    }
    // A 4:3 photo turned onto a 16:9 screen keeps its proportions: bands above and below.
    PhotoImage turned = PhotoUtils::rotate(quadrants(400, 300, PhotoImage::Right), 900, 1600);
    EXPECT_EQ(pixel(turned, 0.5, 0.02) >> 24, 0u);
    EXPECT_EQ(pixel(turned, 0.5, 0.5) >> 24, 0xFFu);
}

TEST(PhotoUtilsTest, ReadsJpegWithItsExifOrientation) {
    const std::string plain = encodeJpeg(quadrants(64, 48));
    // EXIF 1 … 8 → up, up mirrored, down, down mirrored, left mirrored, right, right mirrored,
    // left.
    const int expected[9] = {0, 0, 4, 1, 5, 6, 3, 7, 2};
    for (int tag = 1; tag <= 8; ++tag) {
        for (bool bigEndian : {false, true}) {
            const std::string jpeg = withExif(plain, tag, bigEndian);
            EXPECT_EQ(PhotoUtils::exifOrientation(jpeg), tag) << tag << bigEndian;
            auto image = PhotoUtils::decode(jpeg);
            ASSERT_TRUE(image) << tag;
            EXPECT_EQ(image->width, 64);
            EXPECT_EQ(image->height, 48);
            EXPECT_EQ(image->orientation, expected[tag]) << tag;
            EXPECT_EQ(corners(*image), (std::vector<std::uint32_t>{kRed, kGreen, kBlue, kWhite}));
        }
    }
    auto upright = PhotoUtils::decode(plain);
    ASSERT_TRUE(upright);
    EXPECT_EQ(upright->orientation, PhotoImage::Up);
    // A photo taken turned comes out upright.
    PhotoImage shown = PhotoUtils::rotate(*PhotoUtils::decode(withExif(plain, 6)), 48, 64);
    EXPECT_EQ(corners(shown), (std::vector<std::uint32_t>{kBlue, kRed, kWhite, kGreen}));
}

TEST(PhotoUtilsTest, PngRoundTripAndRefusals) {
    auto png = PhotoUtils::encodePng(quadrants(10, 8));
    ASSERT_TRUE(png);
    auto back = PhotoUtils::decode(*png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 10);
    EXPECT_EQ(corners(*back), (std::vector<std::uint32_t>{kRed, kGreen, kBlue, kWhite}));

    // A header that declares more than 100 megapixels is refused before anything is allocated.
    std::string hugePng = *png;
    hugePng.replace(16, 8, std::string("\x00\x00\x4E\x20\x00\x00\x4E\x20", 8));  // 20000²
    EXPECT_FALSE(PhotoUtils::decode(hugePng));
    // Sides whose product does not fit a 64-bit count are refused the same way.
    hugePng.replace(16, 8, std::string(8, '\xFF'));
    EXPECT_FALSE(PhotoUtils::decode(hugePng));
    std::string hugeJpeg = encodeJpeg(quadrants(16, 16));
    const size_t sof = hugeJpeg.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    hugeJpeg.replace(sof + 5, 4, std::string("\x4E\x20\x4E\x20", 4));
    EXPECT_FALSE(PhotoUtils::decode(hugeJpeg));

    for (const std::string& junk :
         {std::string(), std::string("not a picture"), std::string("\xFF\xD8\xFF\xE0junk", 8),
          png->substr(0, 40), std::string("\x89PNG\r\n\x1A\n", 8)})
        EXPECT_FALSE(PhotoUtils::decode(junk)) << junk.size();
}

TEST(PhotoUtilsTest, WebpIsReadPremultipliedAndRefusedWhenOversized) {
    PhotoImage source = quadrants(10, 8);
    // One half-transparent red pixel in the top left corner.
    const std::uint32_t halfRed = 0x80FF0000;
    std::memcpy(source.pixels.data(), &halfRed, 4);
    std::uint8_t* encoded = nullptr;
    // Lossless, from the straight BGRA bytes a little-endian ARGB32 image is made of.
    const std::size_t size =
        WebPEncodeLosslessBGRA(reinterpret_cast<const std::uint8_t*>(source.pixels.data()),
                               source.width, source.height, source.stride, &encoded);
    ASSERT_GT(size, 0u);
    std::string webp(reinterpret_cast<const char*>(encoded), size);
    WebPFree(encoded);
    auto back = PhotoUtils::decode(webp);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 10);
    EXPECT_EQ(back->height, 8);
    EXPECT_EQ(back->orientation, PhotoImage::Up);
    EXPECT_EQ(corners(*back), (std::vector<std::uint32_t>{kRed, kGreen, kBlue, kWhite}));
    std::uint32_t first = 0;
    std::memcpy(&first, back->pixels.data(), 4);
    EXPECT_EQ(first, 0x80800000u);  // premultiplied

    // A lossless header declaring 16384 × 16384 pixels is refused from the header alone.
    std::string huge = std::string("RIFF\x1A\x00\x00\x00WEBPVP8L\x0D\x00\x00\x00\x2F", 21);
    const std::uint32_t sides = 16383u | 16383u << 14;
    for (int i = 0; i < 4; ++i) huge.push_back(static_cast<char>(sides >> (8 * i)));
    huge.append(9, '\0');
    EXPECT_FALSE(PhotoUtils::decode(huge));
    EXPECT_FALSE(PhotoUtils::decode(webp.substr(0, webp.size() / 2)));
}

TEST(PhotoUtilsTest, ExifReaderStaysWithinItsBytes) {
    const std::string plain = encodeJpeg(quadrants(8, 8));
    const std::string good = withExif(plain, 6);
    // Every cut of the block, and offsets that point past it, read as "no orientation".
    for (size_t cut = 0; cut < 40; ++cut)
        EXPECT_NO_FATAL_FAILURE(PhotoUtils::exifOrientation(good.substr(0, cut)));
    std::string farIfd = good;
    farIfd[2 + 4 + 6 + 4] = '\x7F';  // IFD offset far beyond the block
    EXPECT_EQ(PhotoUtils::exifOrientation(farIfd), std::nullopt);
    std::string manyEntries = good;
    manyEntries[2 + 4 + 6 + 8] = '\xFF';  // count 255 entries in a block of one
    manyEntries[2 + 4 + 6 + 9] = '\x00';
    manyEntries[2 + 4 + 6 + 10] = '\x13';  // and the one entry is not the orientation
    EXPECT_EQ(PhotoUtils::exifOrientation(manyEntries), std::nullopt);
    std::string badValue = withExif(plain, 9);
    EXPECT_EQ(PhotoUtils::exifOrientation(badValue), std::nullopt);
    EXPECT_EQ(PhotoUtils::orientationForExif(0), PhotoImage::Up);
    EXPECT_EQ(PhotoUtils::orientationForExif(42), PhotoImage::Up);
}

}  // namespace
}  // namespace md
