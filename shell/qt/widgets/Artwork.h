#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <string_view>

namespace md {

// The application's images, looked up by the names the core uses ("folder.png", "badge3.png",
// "download"); drawn from the SVG artwork built into the program. Main thread only.
class Artwork final {
  public:
    // The resource path of an image, or an empty string when there is no such image.
    static QString path(std::string_view name);
    // The image's own size in device-independent pixels; empty when unknown.
    static QSize naturalSize(std::string_view name);
    // The image drawn at `size` (its natural size when empty) for a screen of `devicePixelRatio`;
    // a null pixmap when there is no such image.
    static QPixmap pixmap(std::string_view name, QSize size = {}, qreal devicePixelRatio = 1.0);
    // The image at 1x and 2x of its natural size; a null icon when there is no such image.
    static QIcon icon(std::string_view name);
};

}  // namespace md
