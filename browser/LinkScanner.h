#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "browser/LinkCandidateFilter.h"
#include "browser/LinkList.h"

namespace md {

class LinkScannerHost;
class SettingsStore;

// The media-link scanner of one browser tab: its found-links list and the byte-level page scan
// that fills it. The tab owns it and supplies the page's cookies and the table refreshes through
// LinkScannerHost. Main thread only; scans are synchronous.
//
// The scan is one forward pass over the raw page bytes looking for a fixed set of byte patterns
// (kLinkPatterns) in a fixed order; it is not an HTML parser. Links are listed in order of
// discovery, each address once.
class LinkScanner {
  public:
    // `path`: how candidate positions are found; every path lists the same links.
    LinkScanner(LinkScannerHost& host, SettingsStore& settings,
                LinkCandidateFilter::Path path = LinkCandidateFilter::fastestPath());
    LinkScanner(const LinkScanner&) = delete;
    LinkScanner& operator=(const LinkScanner&) = delete;

    const LinkList& links() const { return links_; }

    // Scans one page text and appends the media links found, each with `referer` (the page's
    // own address, which relative links resolve against) and the page's cookies. Pages from the
    // blocked site, pages under 10 bytes and pages without "html" or "HTML" in their first 100
    // bytes contribute nothing and leave the table alone; every other scan ends with updateLinks().
    void parseHtml(std::string_view page, std::string_view referer);
    // The source of a video tag: `position` is just after `src="`. Cuts the text up to the next
    // double quote and lists it when its address has a host and it is new and either forced or
    // a media file. Returns where scanning continues: the closing quote, or `position` when the
    // page ends first.
    std::size_t getString(std::size_t position, std::string_view data, std::string_view referer,
                          bool forceVideo);

    // `ext` must be upper case: the comparison is exact. Reads "scan for images".
    bool isMediaExt(std::string_view ext) const;
    bool isDuplicateLink(std::string_view address) const { return links_.contains(address); }
    static bool isYahooMovieLink(std::string_view address);
    static bool isTubeMovieLink(std::string_view address);
    static bool blockSite(std::string_view address);

    // Appends a record unless the address is on the blocked site; does not refresh the table.
    bool addLink(std::string address, std::optional<std::string> referer,
                 std::optional<std::string> cookie);
    // Removes every entry with exactly this address (a finished download), last first, deleting
    // each row; refreshes when anything went.
    void removeLink(std::string_view address);
    // The links table's delete action: removes the entry of that row, deletes the row and
    // refreshes. Rows outside the list are ignored.
    void deleteLinkAt(std::size_t row);
    // Empties the list, refreshes, and queues a fresh scan of the page.
    void clearAllLinks();
    // Reloads the links table and the main screen's status view.
    void updateLinks();

  private:
    struct Scan;

    void scanPage(Scan& scan, std::string_view page);
    // Tests the candidate patterns (bits of kLinkPatterns) at one position; returns where
    // scanning continues when one matched, npos otherwise.
    std::size_t scanAt(Scan& scan, std::string_view page, std::size_t pos, unsigned patterns);
    std::size_t cutVideoSource(Scan& scan, std::size_t position, std::string_view data);
    std::size_t cutSource(Scan& scan, std::size_t position, std::string_view data, bool force);
    // Normalises link text and lists it when it passes the media tests.
    void considerLink(Scan& scan, std::string_view text, bool forced);
    // addLink with the scan's referer and cookie; `host` is the link's own.
    void add(Scan& scan, const std::string& link, std::size_t hash, std::string_view host);
    Scan beginScan(std::string_view referer) const;

    LinkScannerHost& host_;
    SettingsStore& settings_;
    LinkCandidateFilter filter_;
    LinkList links_;
};

}  // namespace md
