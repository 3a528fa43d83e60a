// The page scan and the link normalisation on outside bytes. Besides not crashing, the scan must
// list exactly what the position-by-position scan lists, and normalising an absolute result
// again must not change it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/LinkAddress.h"
#include "base/SettingsKeys.h"
#include "base/URLLink.h"
#include "browser/LinkCandidateFilter.h"
#include "browser/LinkScanner.h"
#include "browser/LinkScannerHost.h"
#include "platform/posix/JsonSettingsStore.h"
#include "tests/browser/NaiveLinkScan.h"

namespace {

class Host final : public md::LinkScannerHost {
  public:
    std::optional<std::string> getCookie() override { return std::string("k=v"); }
    void reloadLinks() override {}
    void deleteLinkRow(std::size_t) override {}
    void queueParseWebView() override {}
};

using Path = md::LinkCandidateFilter::Path;

const char* const kReferers[] = {
    "http://h/dir/page.html",   "https://u:p@h:8443/a/b/", "", "about:blank",
    "http://www.netflix.com/x", "http://[::1]/v/"};

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

// Input: one option byte (scan for images, referer), then the page.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string_view page(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::uint8_t options = data[0];
    std::string_view referer = kReferers[(options >> 1) % std::size(kReferers)];

    static Host host;
    static md::JsonSettingsStore settings;
    settings.setBool(md::keys::kScanForImages, options & 1);
    md::LinkScanner scanner(host, settings);
    auto expected = md::test::naiveLinkScan(
        page, referer, [&](std::string_view ext) { return scanner.isMediaExt(ext); });
    // Every way of finding candidate positions lists the same links.
    for (Path path : {Path::Scalar, Path::Sse2, Path::Avx2}) {
        if (!md::LinkCandidateFilter::supports(path)) continue;
        md::LinkScanner onPath(host, settings, path);
        onPath.parseHtml(page, referer);
        check(onPath.links().size() == expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            check(onPath.links()[i].link == expected[i]);
    }

    // The same bytes as link text.
    std::string_view text = page.substr(0, 512);
    for (const char* base : kReferers) {
        std::string link = md::URLLink::validateURL(text, base, std::nullopt);
        if (md::LinkAddress::isAbsolute(link) && link.find("&amp;") == std::string::npos)
            check(md::URLLink::validateURL(link, base, std::nullopt) == link);
        md::LinkAddress address(link);
        (void)address.upperPathExtension();
        (void)address.upperQueryExtension();
        (void)md::URLLink::blockSite(link);
    }

    // A video source cut at any position ends at a double quote or where it started.
    std::size_t position = page.empty() ? 0 : options % (page.size() + 1);
    std::size_t next = scanner.getString(position, page, referer, options & 2);
    check(next == position || (next < page.size() && page[next] == '"'));
    return 0;
}
