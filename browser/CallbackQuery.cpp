/*
 * Splits a callback address into its name and its arguments. Both entry points drop the fragment
 * first, so a "?" behind "#" starts no query. Keys are lower-cased when stored and again when
 * looked up, which makes the lookup ignore case.
 */
#include "browser/CallbackQuery.h"

#include "platform/Text.h"
#include "platform/Url.h"

namespace md {

namespace {

std::string_view withoutFragment(std::string_view address) {
    return address.substr(0, address.find('#'));
}

}  // namespace

CallbackQuery CallbackQuery::fromAddress(std::string_view address) {
    address = withoutFragment(address);
    const std::size_t mark = address.find('?');
    if (mark == std::string_view::npos) return {};
    return parse(address.substr(mark + 1));
}

std::string CallbackQuery::pathOf(std::string_view address) {
    address = withoutFragment(address);
    // The query goes before the colon is looked for, so a colon inside an argument is not taken
    // for the end of the scheme.
    address = address.substr(0, address.find('?'));
    const std::size_t colon = address.find(':');
    std::string_view rest = colon == std::string_view::npos ? address : address.substr(colon + 1);
    // "pagelift://host/path" names its call in the path after the host.
    if (rest.starts_with("//")) {
        const std::size_t slash = rest.find('/', 2);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    return Url::unescape(rest);
}

CallbackQuery CallbackQuery::parse(std::string_view query) {
    CallbackQuery result;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view item = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (item.empty()) continue;
        const std::size_t eq = item.find('=');
        // Decoding comes after the splitting, so an escaped separator stays in its value:
        // "A=1&&b=x%3Dy" gives "a" with "1" and "b" with "x=y".
        std::string key = asciiLower(Url::unescape(item.substr(0, eq)));
        std::string value =
            eq == std::string_view::npos ? std::string() : Url::unescape(item.substr(eq + 1));
        result.items_.emplace_back(std::move(key), std::move(value));
    }
    return result;
}

std::optional<std::string> CallbackQuery::value(std::string_view key) const {
    const std::string wanted = asciiLower(key);
    for (const auto& [k, v] : items_) {
        if (k == wanted) return v;
    }
    return std::nullopt;
}

}  // namespace md
