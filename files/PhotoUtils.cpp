/*
 * Decodes JPEG, PNG and WebP bytes into pixels laid out as cairo's premultiplied ARGB32, and fits,
 * turns and encodes such images. decode picks the format from the leading bytes and compares the
 * header's size with kMaxPixels before it allocates the pixels. A JPEG's EXIF orientation is only
 * recorded there; the pixels stay as stored until rotate turns them. Scaling and turning both end
 * in drawTurned, which paints a view of the source onto a new canvas and copies the result out.
 * Failure shows as an empty image from the drawing methods and as nullopt from decoding and
 * encoding.
 */
#include "files/PhotoUtils.h"

#include <cairo.h>
#include <jpeglib.h>
#include <webp/decode.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>

namespace md {
namespace {

using SurfacePtr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using ContextPtr = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

// A new ARGB32 surface starts fully transparent, so parts that a drawing leaves uncovered stay
// transparent.
SurfacePtr makeSurface(int width, int height) {
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height),
                       cairo_surface_destroy);
    // Cairo reports failure through an error surface, not a null pointer; it is turned into null
    // here so that callers can test the pointer.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) surface.reset();
    return surface;
}

// A surface over the image's own pixels (not copied); it must not outlive the image.
SurfacePtr viewOf(const PhotoImage& image) {
    // Cairo asks for writable pixels, hence the const_cast; the view serves only as a drawing
    // source and as input for the PNG writer, so the image is not modified.
    SurfacePtr surface(cairo_image_surface_create_for_data(
                           reinterpret_cast<unsigned char*>(const_cast<char*>(image.pixels.data())),
                           CAIRO_FORMAT_ARGB32, image.width, image.height, image.stride),
                       cairo_surface_destroy);
    // validImage checks only that the stride is large enough; one that is not a multiple of four
    // is refused by cairo and ends as null here.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) surface.reset();
    return surface;
}

// Copies the pixels, so the result does not depend on the surface. The orientation keeps its
// default value, since the surface carries none.
PhotoImage imageOf(cairo_surface_t* surface) {
    // Pending drawing must reach the memory before it is read directly.
    cairo_surface_flush(surface);
    PhotoImage image;
    image.width = cairo_image_surface_get_width(surface);
    image.height = cairo_image_surface_get_height(surface);
    image.stride = cairo_image_surface_get_stride(surface);
    const auto* data = reinterpret_cast<const char*>(cairo_image_surface_get_data(surface));
    image.pixels.assign(data, static_cast<std::size_t>(image.stride) * image.height);
    return image;
}

// Guards the cairo views, which read stride × height bytes without knowing the buffer's size: an
// image 10 pixels wide and 5 high needs a stride of at least 40 and 200 bytes of pixels.
bool validImage(const PhotoImage& image) {
    return image.width > 0 && image.height > 0 &&
           image.stride >= cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, image.width) &&
           image.pixels.size() >= static_cast<std::size_t>(image.stride) * image.height;
}

// Draws the source scaled to `drawWidth` × `drawHeight`, centred on the canvas centre after
// turning by `angle` (clockwise, as y grows downwards).
PhotoImage drawTurned(const PhotoImage& source, int canvasWidth, int canvasHeight, double angle,
                      double drawWidth, double drawHeight) {
    SurfacePtr canvas = makeSurface(canvasWidth, canvasHeight);
    SurfacePtr from = viewOf(source);
    if (!canvas || !from) return {};
    ContextPtr cr(cairo_create(canvas.get()), cairo_destroy);
    // Cairo applies the last call first to a point: the source is scaled, shifted so that its
    // centre lies on the origin, turned, and then moved to the canvas centre. Another order would
    // turn it about a corner.
    cairo_translate(cr.get(), canvasWidth / 2.0, canvasHeight / 2.0);
    cairo_rotate(cr.get(), angle);
    cairo_translate(cr.get(), -drawWidth / 2, -drawHeight / 2);
    cairo_scale(cr.get(), drawWidth / source.width, drawHeight / source.height);
    // The source is tied to the transformation in force at this call, so the calls above must
    // precede it; the filter belongs to the pattern created here and must follow it.
    cairo_set_source_surface(cr.get(), from.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_GOOD);
    cairo_paint(cr.get());
    cr.reset();
    return imageOf(canvas.get());
}

std::uint32_t readBig32(const unsigned char* p) {
    // The casts come before the shifts because a byte of 0x80 or more, promoted to int, would not
    // fit after a shift by 24. The bytes 00 00 01 00 give 256.
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// --- WebP through libwebp, straight into premultiplied pixels in the native ARGB32 order. ---

std::optional<PhotoImage> decodeWebp(const unsigned char* data, std::size_t size) {
    int width = 0;
    int height = 0;
    // The header alone: the size is checked before any pixel is allocated.
    if (!WebPGetInfo(data, size, &width, &height) || width <= 0 || height <= 0 ||
        static_cast<long long>(width) * height > PhotoUtils::kMaxPixels)
        return std::nullopt;
    PhotoImage image;
    image.width = width;
    image.height = height;
    // Four bytes per pixel with no padding is also the stride cairo computes for ARGB32.
    image.stride = width * 4;
    image.pixels.resize(static_cast<std::size_t>(image.stride) * static_cast<std::size_t>(height));
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return std::nullopt;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // ARGB32 is a native 32-bit word with alpha in the top byte, so in little-endian memory the
    // bytes run B, G, R, A. The lowercase letters in the mode name mark premultiplied colour.
    config.output.colorspace = MODE_bgrA;
#else
    config.output.colorspace = MODE_Argb;
#endif
    // Makes libwebp write into image.pixels, so that buffer must not be resized until decoding is
    // over.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = reinterpret_cast<std::uint8_t*>(image.pixels.data());
    config.output.u.RGBA.stride = image.stride;
    config.output.u.RGBA.size = image.pixels.size();
    const VP8StatusCode status = WebPDecode(data, size, &config);
    // Frees only what the decoder allocated itself; external memory is left alone, so the image
    // remains valid.
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) return std::nullopt;
    return image;
}

// --- JPEG through libjpeg: its errors jump back here instead of ending the process. ---

struct JpegError {
    // Must stay the first member: jpegFail gets a pointer to the manager and casts it to the whole
    // struct.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg does not expect error_exit to return, so control leaves by the jump to the setjmp in
// decodeJpegInto.
void jpegFail(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    std::longjmp(error->jump, 1);
}

// Drops warnings and trace messages. Damage that libjpeg can recover from therefore does not fail
// the decoding.
void jpegQuiet(j_common_ptr, int) {}

// Nothing with a destructor lives in this function's frame, so the jump skips none.
bool decodeJpegInto(const unsigned char* data, unsigned long size, PhotoImage* out) {
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegFail;
    error.manager.emit_message = jpegQuiet;
    // Set before the decompressor is created, since libjpeg calls from there on may fail. setjmp
    // returns 0 at first and 1 after a jump, which leads into this cleanup.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, size);
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
        static_cast<long long>(info.image_width) * info.image_height > PhotoUtils::kMaxPixels ||
        info.image_width == 0 || info.image_height == 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Set after the header is read, which fills in defaults, and before decompression starts. The
    // fourth byte is written as opaque, so premultiplied and plain colour are the same.
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    const int width = static_cast<int>(info.output_width);
    const int height = static_cast<int>(info.output_height);
    out->width = width;
    out->height = height;
    out->stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    // The buffer belongs to the caller's image, so a later jump out of this function does not leak
    // it.
    out->pixels.assign(static_cast<std::size_t>(out->stride) * height, '\0');
    while (info.output_scanline < info.output_height) {
        // jpeg_read_scanlines advances output_scanline, which both selects the target row and ends
        // the loop.
        auto* line = reinterpret_cast<unsigned char*>(out->pixels.data()) +
                     static_cast<std::size_t>(out->stride) * info.output_scanline;
        JSAMPROW rows[1] = {line};
        jpeg_read_scanlines(&info, rows, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// The position in the PNG bytes between cairo's read calls; `at` never exceeds the size of
// `bytes`.
struct PngReader {
    std::string_view bytes;
    std::size_t at = 0;
};

cairo_status_t readPng(void* closure, unsigned char* out, unsigned int length) {
    auto* reader = static_cast<PngReader*>(closure);
    // The remaining length is compared rather than a sum, which could overflow. A request for more
    // than is left fails whole, with nothing copied.
    if (reader->bytes.size() - reader->at < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, reader->bytes.data() + reader->at, length);
    reader->at += length;
    return CAIRO_STATUS_SUCCESS;
}

cairo_status_t appendPng(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

}  // namespace

// The result has exactly the requested size, with the picture centred and its proportions kept;
// smaller pictures are enlarged.
PhotoImage PhotoUtils::scaleProportionally(const PhotoImage& image, int width, int height) {
    if (!validImage(image) || width <= 0 || height <= 0) return {};
    if (image.width == width && image.height == height)
        return drawTurned(image, width, height, 0, width, height);
    const double fw = double(width) / image.width;
    const double fh = double(height) / image.height;
    // The smaller factor makes both sides fit: 400 × 200 into 100 × 100 gives 0.25 and 0.5, so it
    // is drawn 100 × 50 with transparent bands of 25 above and below.
    const double f = std::min(fw, fh);
    // Centred on the canvas: the same position the uncovered bands on either side give.
    return drawTurned(image, width, height, 0, image.width * f, image.height * f);
}

// Draws the photo for a screen of the given size as its orientation asks. The returned image has
// the default orientation, so it is not turned a second time by a later call.
PhotoImage PhotoUtils::rotate(const PhotoImage& image, int screenWidth, int screenHeight) {
    if (!validImage(image) || screenWidth <= 0 || screenHeight <= 0) return {};
    const double w = image.width;
    const double h = image.height;
    switch (image.orientation) {
        case PhotoImage::Right:
        case PhotoImage::Left: {
            // Turned upright the photo is h × w; fitted keeping its proportions.
            const double f = std::min(screenWidth / h, screenHeight / w);
            // The drawn size is given before turning: a 400 × 200 photo marked Right on a 100 ×
            // 300 screen has the factor min(100/200, 300/400) = 0.5, is drawn 200 × 100 and covers
            // 100 × 200 after the quarter turn.
            const double angle = image.orientation == PhotoImage::Right ? std::numbers::pi / 2
                                                                        : -std::numbers::pi / 2;
            return drawTurned(image, screenWidth, screenHeight, angle, w * f, h * f);
        }
        case PhotoImage::Down:
            // Only the width decides the size here. A 200 × 100 photo on a screen 100 wide is
            // drawn 100 × 50; where the height exceeds the screen, the canvas cuts it off equally
            // at top and bottom.
            return drawTurned(image, screenWidth, screenHeight, std::numbers::pi, screenWidth,
                              screenWidth * h / w);
        default:
            // A wide or square photo gets a canvas with the screen's sides swapped: 400 × 200 for
            // a 100 × 200 screen yields a 200 × 100 image.
            return h <= w ? scaleProportionally(image, screenHeight, screenWidth)
                          : scaleProportionally(image, screenWidth, screenHeight);
    }
}

// Walks the JPEG segments up to the image data and looks for the orientation in the first EXIF
// segment. Missing or malformed data gives nullopt, which decode treats as 1, upright.
std::optional<int> PhotoUtils::exifOrientation(std::string_view jpeg) {
    const auto* p = reinterpret_cast<const unsigned char*>(jpeg.data());
    const std::size_t size = jpeg.size();
    if (size < 4 || p[0] != 0xFF || p[1] != 0xD8) return std::nullopt;
    std::size_t at = 2;
    while (at + 4 <= size) {
        if (p[at] != 0xFF) return std::nullopt;
        const unsigned char marker = p[at + 1];
        if (marker == 0xFF) {
            ++at;  // fill byte
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return std::nullopt;  // image data: no EXIF before
        // The length is big-endian and counts its own two bytes but not the marker. With the
        // marker at 2 and a length of 16, the payload is the 14 bytes from 6 to 19 and the next
        // marker is at 20.
        const std::size_t length = std::size_t(p[at + 2]) << 8 | p[at + 3];
        // A length below 2 would wrap segmentSize round to a huge value.
        if (length < 2 || at + 2 + length > size) return std::nullopt;
        const unsigned char* segment = p + at + 4;
        const std::size_t segmentSize = length - 2;
        // Fourteen bytes are the six of the identifier plus the eight of the TIFF header, so the
        // header reads below stay inside. Other APP1 segments are skipped.
        if (marker == 0xE1 && segmentSize >= 14 && std::memcmp(segment, "Exif\0\0", 6) == 0) {
            const unsigned char* tiff = segment + 6;
            const std::size_t tiffSize = segmentSize - 6;
            // This mark sets the byte order for the numbers inside the TIFF block; the segment
            // lengths outside it stay big-endian.
            const bool little = tiff[0] == 'I' && tiff[1] == 'I';
            if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return std::nullopt;
            // Neither reader checks bounds; the offset must have been checked against tiffSize
            // beforehand.
            auto read16 = [&](std::size_t offset) -> std::uint32_t {
                return little ? tiff[offset] | tiff[offset + 1] << 8
                              : tiff[offset] << 8 | tiff[offset + 1];
            };
            auto read32 = [&](std::size_t offset) -> std::uint32_t {
                return little ? read16(offset) | read16(offset + 2) << 16
                              : read16(offset) << 16 | read16(offset + 2);
            };
            if (read16(2) != 42) return std::nullopt;
            // Offsets count from the start of the TIFF header. The 64-bit type keeps the additions
            // below from wrapping when the file gives an offset near the 32-bit limit.
            const std::uint64_t ifd = read32(4);
            if (ifd + 2 > tiffSize) return std::nullopt;
            const std::uint32_t count = read16(ifd);
            for (std::uint32_t i = 0; i < count; ++i) {
                // The directory is a two-byte count followed by 12-byte entries: with ifd at 8,
                // the second entry starts at 22. A count larger than the data holds is stopped by
                // the next check.
                const std::uint64_t entry = ifd + 2 + std::uint64_t(i) * 12;
                if (entry + 12 > tiffSize) return std::nullopt;
                if (read16(entry) != 0x0112) continue;
                // A SHORT with one value, held in the entry itself.
                if (read16(entry + 2) != 3 || read32(entry + 4) < 1) return std::nullopt;
                // A SHORT sits in the first two bytes of the four-byte value field in either byte
                // order, so the offset is the same for both.
                const std::uint32_t value = read16(entry + 8);
                if (value < 1 || value > 8) return std::nullopt;
                return static_cast<int>(value);
            }
            return std::nullopt;
        }
        at += 2 + length;
    }
    return std::nullopt;
}

int PhotoUtils::orientationForExif(int tag) {
    // EXIF 1 … 8 → up, up mirrored, down, down mirrored, left mirrored, right, right mirrored,
    // left, with the platform's numbers 0 … 7 (4 up mirrored, 5 down mirrored, 6 left mirrored,
    // 7 right mirrored).
    static constexpr int kOrientation[9] = {0, 0, 4, 1, 5, 6, 3, 7, 2};
    // Index 0 only lets the tag index the table directly. Tag 6 gives 3, the number for right;
    // tags outside 1 to 8 count as upright.
    return tag >= 1 && tag <= 8 ? kOrientation[tag] : PhotoImage::Up;
}

std::optional<PhotoImage> PhotoUtils::decode(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) {
        // The image lives in this frame, not in decodeJpegInto, so its destructor runs normally
        // even after a libjpeg error.
        PhotoImage image;
        if (!decodeJpegInto(p, bytes.size(), &image)) return std::nullopt;
        image.orientation = orientationForExif(exifOrientation(bytes).value_or(1));
        return image;
    }
    if (bytes.size() >= 24 && std::memcmp(p, kPngSignature, 8) == 0 &&
        std::memcmp(p + 12, "IHDR", 4) == 0) {
        // The 24 bytes checked above cover the signature (8), the chunk length (4), "IHDR" (4) and
        // the two sides (4 each), so both reads are in range.
        const long long width = readBig32(p + 16);
        const long long height = readBig32(p + 20);
        // Each side is bounded first: two 32-bit sides can overflow their product.
        if (width == 0 || height == 0 || width > kMaxPixels || height > kMaxPixels ||
            width * height > kMaxPixels)
            return std::nullopt;
        PngReader reader{bytes};
        SurfacePtr surface(cairo_image_surface_create_from_png_stream(readPng, &reader),
                           cairo_surface_destroy);
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
        if (cairo_image_surface_get_format(surface.get()) != CAIRO_FORMAT_ARGB32) {
            // RGB24 and the like: drawn onto an ARGB32 canvas.
            SurfacePtr argb = makeSurface(cairo_image_surface_get_width(surface.get()),
                                          cairo_image_surface_get_height(surface.get()));
            if (!argb) return std::nullopt;
            // RGB24 leaves its top byte undefined, so its pixels cannot be copied as they are;
            // painting writes a proper opaque alpha.
            ContextPtr cr(cairo_create(argb.get()), cairo_destroy);
            cairo_set_source_surface(cr.get(), surface.get(), 0, 0);
            cairo_paint(cr.get());
            cr.reset();
            surface = std::move(argb);
        }
        return imageOf(surface.get());
    }
    // Bytes 4 to 7 hold the RIFF size and are not compared.
    if (bytes.size() >= 12 && std::memcmp(p, "RIFF", 4) == 0 && std::memcmp(p + 8, "WEBP", 4) == 0)
        return decodeWebp(p, bytes.size());
    return std::nullopt;
}

// Cairo converts the premultiplied pixels to the plain colour PNG stores. The orientation is not
// written, so an image that still needs turning should go through rotate first.
std::optional<std::string> PhotoUtils::encodePng(const PhotoImage& image) {
    if (!validImage(image)) return std::nullopt;
    SurfacePtr surface = viewOf(image);
    if (!surface) return std::nullopt;
    std::string out;
    if (cairo_surface_write_to_png_stream(surface.get(), appendPng, &out) != CAIRO_STATUS_SUCCESS)
        return std::nullopt;
    return out;
}

}  // namespace md
