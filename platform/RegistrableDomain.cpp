#include "platform/RegistrableDomain.h"

#include <arpa/inet.h>
#include <libpsl.h>

#include <cstdlib>
#include <memory>

#include "platform/Url.h"

namespace md {
namespace {

struct PslDeleter {
    void operator()(psl_ctx_t* context) const { psl_free(context); }
};

// The system's list when it is installed (it is updated with the system), else the one built
// into the library. Loaded once; reading it is safe from any thread.
const psl_ctx_t* suffixList() {
    static const std::unique_ptr<psl_ctx_t, PslDeleter> latest(psl_latest(nullptr));
    return latest ? latest.get() : psl_builtin();
}

bool isIpAddress(const std::string& host) {
    if (host.starts_with('[')) return true;
    in_addr v4{};
    in6_addr v6{};
    return inet_pton(AF_INET, host.c_str(), &v4) == 1 ||
           inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

std::string lowered(std::string_view host) {
    char* lower = nullptr;
    std::string text(host);
    if (psl_str_to_utf8lower(text.c_str(), "utf-8", nullptr, &lower) == PSL_SUCCESS && lower) {
        text = lower;
        psl_free_string(lower);
        return text;
    }
    // Not valid UTF-8: lower the ASCII letters and compare the rest as it is.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

std::string RegistrableDomain::ofHost(std::string_view host) {
    while (!host.empty() && host.back() == '.') host.remove_suffix(1);
    if (host.empty()) return {};
    std::string name = lowered(host);
    if (isIpAddress(name)) return name;
    const psl_ctx_t* list = suffixList();
    const char* domain = list ? psl_registrable_domain(list, name.c_str()) : nullptr;
    return domain ? std::string(domain) : name;
}

bool RegistrableDomain::sameSite(std::string_view address, std::string_view other) {
    auto a = Url::parse(address);
    auto b = Url::parse(other);
    if (!a || !b) return false;
    std::string siteA = ofHost(a->host());
    return !siteA.empty() && siteA == ofHost(b->host());
}

}  // namespace md
