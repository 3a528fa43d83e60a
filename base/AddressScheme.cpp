#include "base/AddressScheme.h"

namespace md {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// After "name:", a port is one or more digits up to the end of the authority.
bool startsWithPort(std::string_view rest) {
    size_t digits = 0;
    while (digits < rest.size() && isDigit(rest[digits])) ++digits;
    if (digits == 0) return false;
    return digits == rest.size() || rest[digits] == '/' || rest[digits] == '?' ||
           rest[digits] == '#';
}

}  // namespace

std::string_view addressScheme(std::string_view text) {
    if (text.empty() || !isAlpha(text.front())) return {};
    size_t i = 1;
    while (i < text.size() && (isAlpha(text[i]) || isDigit(text[i]) || text[i] == '+' ||
                               text[i] == '-' || text[i] == '.'))
        ++i;
    if (i == text.size() || text[i] != ':') return {};
    if (startsWithPort(text.substr(i + 1))) return {};
    return text.substr(0, i);
}

}  // namespace md
