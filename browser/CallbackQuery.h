#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace md {

// The arguments of a page-script callback ("pagelift:/name?key=value&…"). The page script
// percent-encodes every value as UTF-8, so any text (spaces, "&", "=", quotes) arrives whole;
// every value is decoded here. Items are split on "&", empty items skipped, each item split at
// its first "=" (an item without one has an empty value); keys compare ignoring case, and the
// first item of a key counts. Pure value; any thread.
class CallbackQuery {
  public:
    // The query part of a callback address (the text after "?", without a fragment).
    static CallbackQuery fromAddress(std::string_view address);
    static CallbackQuery parse(std::string_view query);
    // The callback's name: the path of the address, e.g. "/download".
    static std::string pathOf(std::string_view address);

    // The decoded value; none when the key is absent.
    std::optional<std::string> value(std::string_view key) const;
    std::string valueOrEmpty(std::string_view key) const { return value(key).value_or(""); }

  private:
    std::vector<std::pair<std::string, std::string>> items_;
};

}  // namespace md
