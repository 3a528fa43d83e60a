#include "browser/AddressEntry.h"

#include "base/BuildSettings.h"
#include "browser/SchemePolicy.h"
#include "platform/Text.h"
#include "platform/Url.h"

namespace md {

bool AddressEntry::hasScheme(std::string_view text) {
    const std::string scheme = SchemePolicy::schemeOf(text);
    if (scheme.empty()) return false;
    // "host:8080" or "host:8080/path": digits up to the end or the path are a port.
    std::string_view rest = text.substr(scheme.size() + 1);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (rest.empty()) return true;
    for (char c : rest) {
        if (c < '0' || c > '9') return true;
    }
    return false;
}

std::string AddressEntry::addressForTypedText(std::string_view text) {
    text = trimmed(text);
    std::string address = hasScheme(text) ? std::string(text) : "http://" + std::string(text);
    return Url::escapeUnsafe(address);
}

std::string AddressEntry::searchAddress(std::string_view text) {
    return std::string(build::kWebSearchEndpoint) + "/search?q=" + Url::escape(text);
}

std::string AddressEntry::hostOf(std::string_view address) {
    auto url = Url::parse(address);
    return url ? url->host() : std::string();
}

}  // namespace md
