/*
 * Builds the list of upload forms by probing the page through its script one index at a time, then
 * picks from that list the form whose chosen files belong to an outgoing request. Repeated scans
 * add to the list and keep the entries already there, so files chosen for a known form survive a
 * rescan.
 */
#include "upload/UploadForms.h"

#include <algorithm>
#include <charconv>

#include "browser/PageScript.h"
#include "platform/RegistrableDomain.h"
#include "platform/Text.h"
#include "platform/WebView.h"

namespace md {
namespace {

// Two absent or two empty values do not match, so forms lacking a name or id are not taken for one
// another.
bool sameNonEmpty(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return a && b && !a->empty() && !b->empty() && asciiLower(*a) == asciiLower(*b);
}

}  // namespace

bool UploadForms::scanForForms(PageScript& script, const std::optional<std::string>& frame,
                               const std::optional<std::string>& cookie,
                               const std::optional<std::string>& documentReferer, WebView* view) {
    script.loadJS();
    const std::string countText = frame ? script.getFrameFormCount(*frame) : script.getFormCount();
    if (countText.empty()) return false;
    int count = 0;
    // Text that is not a number leaves count at 0, and the loop is skipped.
    std::from_chars(countText.data(), countText.data() + countText.size(), count);
    bool found = false;
    for (int index = 0; index < count; ++index) {
        auto upload = std::make_shared<Upload>();
        upload->webView = view;
        if (upload->scanDocument(script, index, frame, cookie, documentReferer)) {
            // Set for a known form too, so a rescan that adds nothing still returns true.
            found = true;
            if (!getForm(*upload)) forms.push_back(std::move(upload));
        }
        sort();
    }
    return found;
}

std::shared_ptr<Upload> UploadForms::getForm(const Upload& candidate) const {
    for (const auto& existing : forms) {
        const std::string action = existing->formURL.value_or("");
        // One-sided: a listed form without an action accepts any candidate action, but a candidate
        // without one cannot match a listed form that has one.
        const bool actionMatches =
            action.empty() || sameNonEmpty(existing->formURL, candidate.formURL);
        const bool named = sameNonEmpty(existing->formName, candidate.formName) ||
                           sameNonEmpty(existing->formID, candidate.formID);
        if (actionMatches && named) return existing;
    }
    return nullptr;
}

std::shared_ptr<Upload> UploadForms::handleLoad(const WebRequest& request) const {
    const std::string target = asciiLower(request.url);
    for (const auto& form : forms) {
        const std::string action = form->formURL.value_or("");
        // Without an action a form submits to its own document: a frame's when the form was
        // read from a frame, else the page's.
        const std::string site = !action.empty()                    ? action
                                 : form->frameName && form->referer ? *form->referer
                                                                    : request.mainDocumentUrl;
        // Must come before the rules below, since a lone form would otherwise match a request to
        // any site.
        if (!RegistrableDomain::sameSite(request.url, site)) continue;
        const bool matches =
            asciiLower(action) == target || forms.size() == 1 || form->hasFormWithRequest(request);
        // A matching form without chosen files does not end the search; a later one may still
        // qualify.
        if (matches && form->hasUpload() && !form->filesDictionary.empty()) return form;
    }
    return nullptr;
}

void UploadForms::sort() {
    std::stable_sort(forms.begin(), forms.end(),
                     [](const auto& a, const auto& b) { return a->sort(*b); });
}

}  // namespace md
