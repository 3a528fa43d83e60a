#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace md {

// Hosts whose server certificate is accepted whatever it is, for the rest of the process.
// Shared by the URL loader and the web view; safe from any thread.
class HostTrust {
  public:
    void allowAnyCertificate(std::string_view host);
    bool allowsAnyCertificate(std::string_view host) const;

  private:
    mutable std::mutex mutex_;
    std::set<std::string, std::less<>> hosts_;
};

}  // namespace md
