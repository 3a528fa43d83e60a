/*
 * Turns a count into the files button's image name, with one set of names for tablets and one for
 * phones.
 */
#include "app/FilesBadge.h"

namespace md {
namespace {

constexpr int kMaxCountShown = 9;

struct Images {
    const char* none;   // count 0 or below
    const char* count;  // one "%d", 1 … 9
    const char* many;   // 10 and above
};
constexpr Images kTablet{"filetab.png", "filetab%d.png", "filetabN.png"};
constexpr Images kPhone{"", "badge%d.png", "badgeN.png"};

}  // namespace

void FilesBadge::setFilesButtonBadge(int count) {
    count_ = count;
    image_ = imageFor(count, tablet_);
}

std::string FilesBadge::imageFor(int count, bool tablet) {
    const Images& images = tablet ? kTablet : kPhone;
    if (count <= 0) return images.none;
    if (count > kMaxCountShown) return images.many;
    std::string name = images.count;
    // Swaps the two characters "%d" for the digit: a count of 3 gives "filetab3.png" on a tablet
    // and "badge3.png" on a phone.
    return name.replace(name.find("%d"), 2, std::to_string(count));
}

}  // namespace md
