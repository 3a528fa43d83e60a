/*
 * Walks the page from front to back and collects resolved link addresses in the order found,
 * without repeats. At each position an opening pattern or a video tag yields the text up to its
 * closing quote; that text is resolved against the referer, tested, and handed to add(), which
 * drops repeats and blocked sites. The position then jumps to the closing quote, or moves on by
 * one byte where nothing opened.
 */
#pragma once

// The page scan written the slow, obvious way: every position, every pattern in order. The
// real scanner skips to likely positions; tests and the fuzzer check that it lists exactly
// what this one does.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/LinkAddress.h"
#include "base/URLLink.h"
#include "platform/Text.h"

namespace md::test {

template <typename IsMediaExt>
std::vector<std::string> naiveLinkScan(std::string_view page, std::string_view referer,
                                       IsMediaExt isMediaExt) {
    // The link starts offset bytes into the pattern: 6 skips the whole of href=", while 1 skips
    // just the quote and keeps http: in the link. A forced pattern is listed whatever its
    // extension.
    struct Pattern {
        std::string_view bytes;
        std::size_t offset;
        char terminator;
        bool forced;
    };
    static const Pattern kPatterns[] = {
        {"href=\"", 6, '"', false},
        {"\"http:", 1, '"', false},
        {"\"rtsp:", 1, '"', false},
        {"embed src=\"", 11, '"', false},
        {"video-player\"><iframe src=\"", 27, '"', true},
        {"<iframe src=\"/embed/video/", 13, '"', true},
        {"watchNow('", 10, '\'', false},
    };
    std::vector<std::string> links;
    std::set<std::string> seen;
    // Repeats are judged on the resolved address, so a relative and an absolute spelling of one
    // link count once.
    auto add = [&](const std::string& link) {
        if (seen.count(link) || URLLink::blockSite(link)) return;
        seen.insert(link);
        links.push_back(link);
    };

    if (URLLink::blockSite(referer) || page.size() < 10) return links;
    bool marker = false;
    for (std::size_t i = 0; i < 100 && i + 4 <= page.size(); ++i)
        marker |= page.substr(i, 4) == "html" || page.substr(i, 4) == "HTML";
    if (!marker) return links;

    const std::size_t n = page.size();
    std::size_t pos = 0;
    // The unsigned difference cannot wrap: each jump lands inside matched text or on a found
    // quote, so pos stays at or below n.
    while (n - pos >= 7) {
        std::string_view here = page.substr(pos);
        const Pattern* match = nullptr;
        for (const Pattern& p : kPatterns)
            if (here.starts_with(p.bytes)) {
                match = &p;
                break;
            }
        if (match) {
            std::size_t start = pos + match->offset;
            std::size_t end = page.find(match->terminator, start);
            if (end == std::string_view::npos) {
                pos = start;
                continue;
            }
            std::string_view text = page.substr(start, end - start);
            if (isValidUtf8(text)) {
                std::string link = URLLink::validateURL(text, referer, std::nullopt);
                LinkAddress address(link);
                if (isMediaExt(address.upperPathExtension()) ||
                    (address.hasQuery() && isMediaExt(address.upperQueryExtension())) ||
                    match->forced || URLLink::isYahooMovieLink(link) ||
                    URLLink::isTubeMovieLink(link))
                    add(link);
            }
            // The closing quote itself is looked at next, since it may open a "http: pattern.
            pos = end;
            continue;
        }
        if (here.starts_with("<video ")) {
            std::size_t q = pos + 7;
            while (q < n && page[q] != '>' && page.substr(q, 5) != "src=\"") ++q;
            if (q >= n || page[q] == '>') {
                pos = q;
                continue;
            }
            std::size_t start = q + 5;
            std::size_t end = page.find('"', start);
            if (end == std::string_view::npos) {
                pos = start;
                continue;
            }
            std::string_view text = page.substr(start, end - start);
            if (!text.starts_with('\'') && isValidUtf8(text)) {
                std::string link = URLLink::validateURL(text, referer, std::nullopt);
                // A video source needs a host instead of a media extension, so a relative one
                // without a usable referer is dropped.
                if (!LinkAddress(link).host().empty()) add(link);
            }
            pos = end;
            continue;
        }
        ++pos;
    }
    return links;
}

}  // namespace md::test
