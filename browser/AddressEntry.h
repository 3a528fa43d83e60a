#pragma once

#include <string>
#include <string_view>

namespace md {

// What the header bar's fields load. Pure; any thread.
class AddressEntry {
  public:
    // The address field's text as an address: characters an address cannot hold become
    // escapes, escapes already typed stay ("a%20b" is not escaped again), and text without a
    // scheme gets "http://" ("localhost:8080/x" names a port, not a scheme).
    static std::string addressForTypedText(std::string_view text);
    // The search field's text as a query of the web search endpoint; the text is one query
    // value, so "&", "=", "#" and "+" stay part of it.
    static std::string searchAddress(std::string_view text);
    // The host the title button shows for an address; empty when it has none.
    static std::string hostOf(std::string_view address);
    // True when the text starts with a scheme ("x:" but not "host:port").
    static bool hasScheme(std::string_view text);
};

}  // namespace md
