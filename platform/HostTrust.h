#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace md {

// Hosts whose server certificate is accepted whatever it is, for the rest of the process.
// Shared by the URL loader and the web view, which both ask by the host of the address they
// fetch, each in its own spelling: every host is kept and looked up in one canonical form, so
// that both agree. Safe from any thread.
class HostTrust {
  public:
    // Lower case, an internationalised name in its ASCII form ("xn--…"); an address literal
    // lower-cased as it is. Empty for an empty host.
    static std::string canonicalHost(std::string_view host);

    // An empty host is trusted never.
    void allowAnyCertificate(std::string_view host);
    bool allowsAnyCertificate(std::string_view host) const;

  private:
    mutable std::mutex mutex_;  // guards hosts_
    std::set<std::string, std::less<>> hosts_;
};

}  // namespace md
