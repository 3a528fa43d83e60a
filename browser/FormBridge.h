#pragma once

#include <string>

namespace md {

class WebView;
struct WebRequest;

// The upload pickers' share of a browser tab: the forms of the page, the file-field callback,
// the pickers a long press opens and the take-over of a form submission. A tab without one
// leaves file fields to the engine's own chooser. Main thread only.
class FormBridge {
  public:
    virtual ~FormBridge() = default;

    // The "/pagelift" callback: a file field was activated. `query` is the callback's raw query
    // text. Returns true when consumed.
    virtual bool handlePageliftCallback(const std::string& query) = 0;
    // A long press on the page: the pickers for the forms of the named frame, or of the main
    // document. True when a picker opened.
    virtual bool handleFrame(const std::string& frameName) = 0;
    virtual bool handleForm() = 0;
    // A form submission: true when the bridge takes it over (the web view must not load it).
    virtual bool handleLoad(const WebRequest& request) = 0;
    // Forget the forms of the page.
    virtual void clearForms() = 0;
};

}  // namespace md
