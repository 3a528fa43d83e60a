#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "upload/Upload.h"

namespace md {

class PageScript;
struct WebRequest;

// The upload forms of the page shown in one tab. Main thread only.
class UploadForms {
  public:
    std::vector<std::shared_ptr<Upload>> forms;

    // Scans every form of the main document (no frame) or of the named frame through the page
    // script; synchronous script calls, never from inside an engine callback. True when a form
    // with file fields was found.
    bool scanForForms(PageScript& script, const std::optional<std::string>& frame,
                      const std::optional<std::string>& cookie,
                      const std::optional<std::string>& documentReferer, WebView* view);
    // The first form that describes the same form as the candidate; none when there is none.
    std::shared_ptr<Upload> getForm(const Upload& candidate) const;
    // The form whose chosen files go with this submission; none when the page submits it
    // itself. The action, one-form and first-part rules only apply to a request that goes to
    // the site of the form's action (of its page when the action is empty): the files chosen
    // for one form never ride along in another site's request.
    std::shared_ptr<Upload> handleLoad(const WebRequest& request) const;
    // Stable sort by form name.
    void sort();
};

}  // namespace md
