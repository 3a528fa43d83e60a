#pragma once

#include <string>
#include <string_view>

namespace md {

class HostTrust;
class SettingsStore;

// The hosts whose server certificates the user accepted: kept under "HostsKey" in the settings
// store, in order of acceptance, and applied to the shared HostTrust the web views and the URL
// loader ask. Every host goes in and is compared in HostTrust's one canonical form, so a name
// in another letter case or in its Unicode or ASCII spelling is the same host. Main thread.
class ServerTrust {
  public:
    // At start: allowHost for every stored host, in list order.
    static void allowAllHosts(SettingsStore& settings, HostTrust& trust);
    // Records the host (once) and trusts it. False, and nothing stored, for an empty host.
    static bool allowAnyHTTPS(SettingsStore& settings, HostTrust& trust, std::string_view host);
    // Trusts every certificate of the host for the rest of the process.
    static void allowHost(HostTrust& trust, std::string_view host);
};

}  // namespace md
