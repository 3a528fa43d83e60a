#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace md {

class LinkScanner;

// One row of the links table as the front end draws it: a two-line cell, no selection
// highlight, the download image as accessory.
struct LinkRow {
    std::string title;   // last path component of the link
    std::string detail;  // the whole link
};

// The links table of a browser tab: one section, one row per found link in list order. Reads
// the scanner's list; a tap hands the link to the download request flow, the delete action
// removes it. Main thread only.
class LinksTable {
  public:
    // The download question of the request flow (askToDownload:referer:cookie:canFollow:).
    using AskToDownload =
        std::function<void(const std::string& link, const std::string& referer,
                           const std::optional<std::string>& cookie, bool canFollow)>;

    static constexpr const char* kReuseIdentifier = "links cell";
    static constexpr const char* kAccessoryImage = "download.png";

    LinksTable(LinkScanner& scanner, AskToDownload askToDownload);

    std::size_t numberOfSections() const { return 1; }
    std::size_t numberOfRows() const;
    // A row outside the list shows empty title and detail.
    LinkRow row(std::size_t index) const;
    // A tap asks whether to download the link, without following it as a navigation.
    void didSelectRow(std::size_t index);
    // The delete editing action.
    void commitDelete(std::size_t index);

  private:
    LinkScanner& scanner_;
    AskToDownload askToDownload_;
};

}  // namespace md
