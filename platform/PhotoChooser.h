#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace md {

// Decoded pixels of a photo and the orientation its maker recorded, as the upload picker
// receives them from the camera. Pixels are 32-bit premultiplied ARGB in native byte order,
// rows top to bottom, `stride` bytes apart.
struct PhotoImage {
    // The platform's orientation values: 0 up, 1 down (180°), 2 left (90° counter-clockwise),
    // 3 right (90° clockwise), 4 to 7 the mirrored forms of these.
    enum Orientation : int { Up = 0, Down = 1, Left = 2, Right = 3 };

    int width = 0;
    int height = 0;
    int stride = 0;
    std::string pixels;
    int orientation = Up;
};

// What the photo chooser gave back.
struct PhotoChoice {
    enum class Outcome {
        Image,        // a new photo from the camera: `image`
        LibraryFile,  // a photo chosen from the picture library: `libraryFile`, to be copied
        Cancelled,    // the user closed the chooser
        Refused,      // the system refused access to the camera or the library
        NoCamera,     // the camera was asked for and there is none
    };
    Outcome outcome = Outcome::Cancelled;
    PhotoImage image;
    std::string libraryFile;
};

// The platform's photo chooser: the camera's viewfinder or the picture library. Main thread
// only; `done` runs once, later, on the main thread (never inside choose()), and not at all when
// the chooser goes first.
class PhotoChooser {
  public:
    enum class Source { Camera, Library };

    virtual ~PhotoChooser() = default;
    virtual void choose(Source source, std::function<void(PhotoChoice)> done) = 0;
    // Closes a chooser that is still open without calling its `done`.
    virtual void dismiss() = 0;
};

}  // namespace md
