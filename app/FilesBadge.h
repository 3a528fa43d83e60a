#pragma once

#include <string>

namespace md {

// The count on the files button and the image that shows it. Main thread only.
class FilesBadge {
  public:
    explicit FilesBadge(bool tablet) : tablet_(tablet) {}

    int count() const { return count_; }
    // The files button's image for the count; empty: the plain button, no image.
    const std::string& image() const { return image_; }
    void increment() { setFilesButtonBadge(count_ + 1); }
    void reset() { setFilesButtonBadge(0); }
    void setFilesButtonBadge(int count);

    // The image for a count on the tablet's or the phone's screen; "" for none.
    static std::string imageFor(int count, bool tablet);

  private:
    bool tablet_;
    int count_ = 0;
    std::string image_ = imageFor(0, tablet_);
};

}  // namespace md
