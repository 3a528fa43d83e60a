/*
 * Keeps accepted hosts in two places: the settings list, which lasts, and HostTrust, which is
 * asked about certificates. Accepting a host updates both, while the start only replays the list
 * into HostTrust.
 */
#include "browser/ServerTrust.h"

#include <algorithm>

#include "base/SettingsKeys.h"
#include "platform/HostTrust.h"
#include "platform/SettingsStore.h"

namespace md {

void ServerTrust::allowAllHosts(SettingsStore& settings, HostTrust& trust) {
    settings.synchronize();
    for (const std::string& host :
         settings.getStringList(keys::kHosts).value_or(SettingsStore::StringList{}))
        allowHost(trust, host);
}

bool ServerTrust::allowAnyHTTPS(SettingsStore& settings, HostTrust& trust, std::string_view host) {
    const std::string canonical = HostTrust::canonicalHost(host);
    if (canonical.empty()) return false;
    settings.synchronize();
    SettingsStore::StringList hosts =
        settings.getStringList(keys::kHosts).value_or(SettingsStore::StringList{});
    // Stored entries are put in canonical form too, so one saved in another spelling still matches
    // and no second entry is added.
    const bool known = std::any_of(hosts.begin(), hosts.end(), [&](const std::string& stored) {
        return HostTrust::canonicalHost(stored) == canonical;
    });
    if (!known) {
        hosts.push_back(canonical);
        settings.setStringList(keys::kHosts, hosts);
        settings.synchronize();
    }
    // A host already listed is passed on as well, because the list itself does not reach HostTrust
    // until allowAllHosts runs.
    allowHost(trust, canonical);
    return true;
}

void ServerTrust::allowHost(HostTrust& trust, std::string_view host) {
    trust.allowAnyCertificate(host);
}

}  // namespace md
