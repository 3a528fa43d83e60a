#pragma once

#include <string>
#include <string_view>

namespace md {

// Addresses built from the store's build settings. Callable from any thread.
class StoreAddresses {
  public:
    // The review page: the template with "APP_ID" replaced by the escaped store identifier;
    // empty when either is not set (no review is offered then).
    static std::string reviewPage(std::string_view pageTemplate, std::string_view storeId);
    static std::string reviewPage();
    // A "mailto:" address with no recipient; subject and body escaped as query components, so
    // that "&", "#", "?" and "%" in them stay text.
    static std::string mailto(std::string_view subject, std::string_view body);
};

}  // namespace md
