#include "platform/HostTrust.h"

#include <idn2.h>

#include "platform/Text.h"

namespace md {

std::string HostTrust::canonicalHost(std::string_view host) {
    // An address literal in brackets, a trailing dot: the same host the resolver finds.
    if (host.size() > 1 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (!host.empty() && host.back() == '.') host.remove_suffix(1);
    if (host.empty()) return {};
    std::string text(host);
    char* ascii = nullptr;
    // The mapping lower-cases and normalises before the conversion, as browsers do; a name the
    // conversion refuses is kept as written, lower-cased.
    if (idn2_to_ascii_8z(text.c_str(), &ascii, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL) == IDN2_OK &&
        ascii) {
        std::string converted = asciiLower(ascii);
        idn2_free(ascii);
        return converted;
    }
    idn2_free(ascii);
    return asciiLower(text);
}

void HostTrust::allowAnyCertificate(std::string_view host) {
    std::string canonical = canonicalHost(host);
    if (canonical.empty()) return;
    std::lock_guard lock(mutex_);
    hosts_.insert(std::move(canonical));
}

bool HostTrust::allowsAnyCertificate(std::string_view host) const {
    std::string canonical = canonicalHost(host);
    if (canonical.empty()) return false;
    std::lock_guard lock(mutex_);
    return hosts_.find(canonical) != hosts_.end();
}

}  // namespace md
