/*
 * Folds the cookie a job holds and the server's new cookie fields into one ordered list of pairs,
 * where a later value overwrites an earlier one, and joins the list into a header value.
 */
#include "downloads/CookieMerge.h"

#include <string_view>
#include <utility>

#include "platform/Text.h"

namespace md {

std::string CookieMerge::merged(const std::optional<std::string>& cookie,
                                const std::vector<std::string>& setCookies) {
    std::vector<std::pair<std::string, std::string>> pairs;
    // Splits at the first '=' only, so "a=b=c" becomes name "a" with value "b=c". Text without '='
    // or with an empty name is dropped.
    auto addPair = [&pairs](std::string_view text) {
        size_t eq = text.find('=');
        if (eq == std::string_view::npos) return;
        std::string name(trimmed(text.substr(0, eq), " "));
        std::string value(trimmed(text.substr(eq + 1), " "));
        if (name.empty()) return;
        for (auto& pair : pairs) {
            if (pair.first == name) {
                pair.second = value;
                return;
            }
        }
        pairs.emplace_back(name, value);
    };
    if (cookie) {
        std::string_view rest = *cookie;
        while (!rest.empty()) {
            size_t semicolon = rest.find(';');
            addPair(rest.substr(0, semicolon));
            rest = semicolon == std::string_view::npos ? std::string_view()
                                                       : rest.substr(semicolon + 1);
        }
    }
    // The job's own pairs are already in the list, so "a=1; b=2" answered with "a=3; Path=/" gives
    // "a=3; b=2".
    for (const std::string& setCookie : setCookies)
        addPair(std::string_view(setCookie).substr(0, setCookie.find(';')));
    std::string result;
    for (const auto& [name, value] : pairs) {
        if (!result.empty()) result += "; ";
        result += name + "=" + value;
    }
    return result;
}

}  // namespace md
