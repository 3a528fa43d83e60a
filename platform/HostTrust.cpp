#include "platform/HostTrust.h"

namespace md {

void HostTrust::allowAnyCertificate(std::string_view host) {
    std::lock_guard lock(mutex_);
    hosts_.emplace(host);
}

bool HostTrust::allowsAnyCertificate(std::string_view host) const {
    std::lock_guard lock(mutex_);
    return hosts_.find(host) != hosts_.end();
}

}  // namespace md
