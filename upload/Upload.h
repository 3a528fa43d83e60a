#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/UrlLoader.h"
#include "upload/MultipartBody.h"

namespace md {

class PageScript;
class WebView;

// One form of the page that has file fields: its non-file fields, its file fields with the
// files chosen for each, and where it was found. Main thread only.
class Upload {
  public:
    // Non-file fields in page order; a later item of a name replaces the earlier value.
    std::vector<std::pair<std::string, std::string>> parametersDictionary;
    // File fields in the order the page listed them, each with its chosen paths.
    std::vector<FileField> filesDictionary;
    std::map<std::string, bool> filesIsMultipleDictionary;
    std::optional<std::string> cookie;
    std::optional<std::string> referer;
    std::optional<std::string> formURL;
    std::optional<std::string> formName;
    std::optional<std::string> formID;
    std::int32_t formIndex = 0;
    bool hasFileUploadForm = false;
    std::optional<std::string> frameName;
    WebView* webView = nullptr;
    std::optional<std::string> formMethod;

    // Reads the form `formIndex` of the main document or of the named frame through the page
    // script (synchronous calls: never from inside an engine callback). `cookie` and
    // `documentReferer` are the page's, used for a main-document form. True when it has file
    // fields.
    bool scanDocument(PageScript& script, int formIndex, const std::optional<std::string>& frame,
                      std::optional<std::string> cookie,
                      std::optional<std::string> documentReferer);

    bool hasUpload() const { return hasFileUploadForm; }
    bool hasFileParam(std::string_view name) const;
    // The paths of a file field; none when the form has no such field.
    std::vector<std::string>* files(std::string_view name);
    const std::vector<std::string>* files(std::string_view name) const;
    // Sets the paths of a field, adding the field at the end when it is new.
    void setFiles(const std::string& name, std::vector<std::string> paths);
    void setParameter(const std::string& name, std::string value);
    bool isMultiple(const std::string& name) const;
    // The first part of the request's multipart body names one of the non-file fields.
    bool hasFormWithRequest(const UrlRequest& request) const;
    // Case-insensitive order of form names, an absent name as "".
    bool sort(const Upload& other) const;

    // The page's request rebuilt with the chosen files: none when it is no POST or names no
    // boundary (the page then submits it itself). `unreadablePath` names a chosen file that
    // could not be opened; nothing may be sent then.
    struct Rebuilt {
        std::optional<UrlRequest> request;
        std::string unreadablePath;
    };
    std::optional<Rebuilt> uploadDocument(const UrlRequest& request) const;

    // A script list ("a=1&b=2"): items split on "&", each at "=", trimmed; empty keys skipped;
    // a later key replaces an earlier one.
    static std::vector<std::pair<std::string, std::string>> readList(std::string_view list);
};

}  // namespace md
