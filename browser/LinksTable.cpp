#include "browser/LinksTable.h"

#include "base/LinkAddress.h"
#include "browser/LinkScanner.h"
#include "platform/Text.h"
#include "platform/Url.h"

namespace md {
namespace {

// The file name part of an address, percent-decoded for reading; "/" for the root.
std::string lastPathComponent(std::string_view link) {
    std::string_view path = LinkAddress(link).path();
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path.empty() || path == "/") return "/";
    std::string_view last = path.substr(path.rfind('/') + 1);
    std::string decoded = Url::unescape(last);
    // An escape that decodes to bytes no text can show keeps its escaped form.
    return isValidUtf8(decoded) ? decoded : std::string(last);
}

}  // namespace

LinksTable::LinksTable(LinkScanner& scanner, AskToDownload askToDownload)
    : scanner_(scanner), askToDownload_(std::move(askToDownload)) {}

std::size_t LinksTable::numberOfRows() const { return scanner_.links().size(); }

LinkRow LinksTable::row(std::size_t index) const {
    if (index >= scanner_.links().size()) return {};
    const URLLink& entry = scanner_.links()[index];
    return {lastPathComponent(entry.link), entry.link};
}

void LinksTable::didSelectRow(std::size_t index) {
    if (index >= scanner_.links().size() || !askToDownload_) return;
    // A copy: the question may change the list (a download that finishes at once removes it).
    URLLink entry = scanner_.links()[index];
    askToDownload_(entry.link, entry.referer, entry.cookie, false);
}

void LinksTable::commitDelete(std::size_t index) { scanner_.deleteLinkAt(index); }

}  // namespace md
