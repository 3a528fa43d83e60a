#include "browser/SchemePolicy.h"

#include <algorithm>
#include <array>

#include "base/BuildSettings.h"
#include "platform/Text.h"
#include "platform/WebView.h"

namespace md {

namespace {

constexpr std::array<std::string_view, 4> kWebSchemes = {"http", "https", "ftp", "ftps"};
// Addresses that only mean something inside the application or the page; handing one to
// another application would show local files or run page text outside its page.
constexpr std::array<std::string_view, 7> kKeptSchemes = {
    "about", "data", "blob", "javascript", "file", kPageCallbackScheme, build::kOwnScheme};
// Handlers the user expects a link to start: mail, phone, text message.
constexpr std::array<std::string_view, 3> kUserSchemes = {"mailto", "tel", "sms"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& schemes, std::string_view scheme) {
    return std::find(schemes.begin(), schemes.end(), scheme) != schemes.end();
}

bool isSchemeChar(char c, bool first) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return !first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.');
}

}  // namespace

std::string SchemePolicy::schemeOf(std::string_view address) {
    const std::size_t colon = address.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    for (std::size_t i = 0; i < colon; ++i) {
        if (!isSchemeChar(address[i], i == 0)) return {};
    }
    return asciiLower(address.substr(0, colon));
}

bool SchemePolicy::isWeb(std::string_view address) { return among(kWebSchemes, schemeOf(address)); }

SchemePolicy::Decision SchemePolicy::decide(std::string_view address, Activation activation) {
    const std::string scheme = schemeOf(address);
    if (among(kWebSchemes, scheme)) return Decision::Web;
    if (scheme.empty() || among(kKeptSchemes, scheme)) return Decision::Keep;
    if (activation != Activation::UserMainFrameLink) return Decision::Ignore;
    if (among(kUserSchemes, scheme)) return Decision::OpenElsewhere;
    return Decision::AskFirst;
}

}  // namespace md
