/*
 * Builds a review page address by filling in a template, and a mail address from a subject and a
 * body, with the inserted text escaped.
 */
#include "settings/StoreAddresses.h"

#include "base/BuildSettings.h"
#include "platform/Url.h"

namespace md {

std::string StoreAddresses::reviewPage(std::string_view pageTemplate, std::string_view storeId) {
    constexpr std::string_view kPlaceholder = "APP_ID";
    if (pageTemplate.empty() || storeId.empty()) return {};
    std::string page(pageTemplate);
    const std::string id = Url::escape(storeId);
    // The search resumes after the inserted identifier, so an identifier that itself contains the
    // placeholder is not expanded again and the loop ends.
    for (size_t at = page.find(kPlaceholder); at != std::string::npos;
         at = page.find(kPlaceholder, at + id.size()))
        page.replace(at, kPlaceholder.size(), id);
    return page;
}

std::string StoreAddresses::reviewPage() {
    return reviewPage(build::kStoreReviewPageTemplate, build::kStoreId);
}

std::string StoreAddresses::mailto(std::string_view subject, std::string_view body) {
    return "mailto:?subject=" + Url::escape(subject) + "&body=" + Url::escape(body);
}

}  // namespace md
