/*
 * Reads one form out of the page and later rebuilds the page's own submission with the chosen
 * files in it. scanDocument fills the field lists from the page script, the pickers then replace
 * paths through setFiles, and uploadDocument combines those paths with the request the page was
 * about to send. Field lists are vectors searched by name, so page order survives and each name
 * added through the helpers occurs once.
 */
#include "upload/Upload.h"

#include <algorithm>
#include <cctype>

#include "base/BuildSettings.h"
#include "browser/PageScript.h"
#include "browser/WebViewController.h"
#include "platform/Text.h"

namespace md {
namespace {

constexpr std::string_view kMultipleMarker = "[multiple]";
constexpr std::string_view kFirstPartName = "Content-Disposition: form-data; name=\"";
constexpr const char* kFileFieldName = "file";

// Replacing in place keeps the position of the first occurrence: "a=1&b=2&a=3" ends as a=3, b=2.
void putItem(std::vector<std::pair<std::string, std::string>>& items, std::string key,
             std::string value) {
    for (auto& item : items) {
        if (item.first == key) {
            item.second = std::move(value);
            return;
        }
    }
    items.emplace_back(std::move(key), std::move(value));
}

}  // namespace

std::vector<std::pair<std::string, std::string>> Upload::readList(std::string_view list) {
    std::vector<std::pair<std::string, std::string>> items;
    while (!list.empty()) {
        std::size_t amp = list.find('&');
        std::string_view item = list.substr(0, amp);
        // Without a further "&" the rest becomes empty, which ends the loop.
        list = amp == std::string_view::npos ? std::string_view() : list.substr(amp + 1);
        std::size_t eq = item.find('=');
        std::string_view key = trimmed(item.substr(0, eq));
        std::string_view value;
        if (eq != std::string_view::npos) {
            value = item.substr(eq + 1);
            // A second "=" ends the value, so "a=1=2" gives "1"; an item without "=" gets an empty
            // value.
            value = trimmed(value.substr(0, value.find('=')));
        }
        if (!key.empty()) putItem(items, std::string(key), std::string(value));
    }
    return items;
}

bool Upload::scanDocument(PageScript& script, int index, const std::optional<std::string>& frame,
                          std::optional<std::string> pageCookie,
                          std::optional<std::string> documentReferer) {
    // The index and frame are kept with the form, and the script has to be loaded before the
    // queries below can run.
    formIndex = index;
    frameName = frame;
    script.loadJS();
    const bool inFrame = frame.has_value();
    const std::string f = frame.value_or("");
    std::string inputs = inFrame ? script.getFrameInputs(f, index) : script.getInputs(index);
    std::string fileList = inFrame ? script.getFrameFiles(f, index) : script.getFiles(index);
    formURL = inFrame ? script.getFrameFormURL(f, index) : script.getFormURL(index);
    std::string method =
        inFrame ? script.getFrameFormMethod(f, index) : script.getFormMethod(index);
    // The cast to unsigned char is required, as toupper is undefined for negative char values.
    for (char& c : method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    formMethod = method;
    formName = inFrame ? script.getFrameFormName(f, index) : script.getFormName(index);
    formID = inFrame ? script.getFrameFormID(f, index) : script.getFormID(index);

    const std::string domain = asciiLower(WebViewController::getDomain(*formURL).value_or(""));
    const bool fileFieldSite = domain == build::kFileFieldSiteDomain;
    if (domain == build::kPinPreviewSiteDomain) formURL = build::kPinPreviewEndpoint;

    parametersDictionary = readList(inputs);
    filesDictionary.clear();
    filesIsMultipleDictionary.clear();
    while (!fileList.empty()) {
        std::size_t amp = fileList.find('&');
        std::string item = fileList.substr(0, amp);
        fileList = amp == std::string::npos ? std::string() : fileList.substr(amp + 1);
        std::size_t marker = item.find(kMultipleMarker);
        const bool multiple = marker != std::string::npos;
        // Erases from the marker to the end of the item: "doc=[multiple]" becomes "doc=", so the
        // field starts with one empty path and is noted as multiple.
        if (multiple) item.erase(marker);
        for (auto& [key, value] : readList(item)) {
            // On this site each file field gets the same name, so several of them collapse into
            // one entry and the last one's multiple flag counts.
            std::string name = fileFieldSite ? kFileFieldName : key;
            setFiles(name, {value});
            filesIsMultipleDictionary[name] = multiple;
        }
    }
    cookie = std::move(pageCookie);
    // A form in a frame takes the frame's own URL as referer; documentReferer is used only for the
    // main document.
    referer = inFrame ? std::optional<std::string>(script.getFrameURL(f)) : documentReferer;
    hasFileUploadForm = !filesDictionary.empty();
    return hasFileUploadForm;
}

bool Upload::hasFileParam(std::string_view name) const { return files(name) != nullptr; }

std::vector<std::string>* Upload::files(std::string_view name) {
    for (FileField& field : filesDictionary)
        if (field.name == name) return &field.paths;
    return nullptr;
}

// The non-const overload modifies nothing, and the pointer it returns becomes const again here.
const std::vector<std::string>* Upload::files(std::string_view name) const {
    return const_cast<Upload*>(this)->files(name);
}

// Replaces the whole list rather than adding to it, so a caller passes every path of the field at
// once.
void Upload::setFiles(const std::string& name, std::vector<std::string> paths) {
    if (auto* existing = files(name)) {
        *existing = std::move(paths);
        return;
    }
    filesDictionary.push_back({name, std::move(paths)});
}

void Upload::setParameter(const std::string& name, std::string value) {
    putItem(parametersDictionary, name, std::move(value));
}

// A name that was never scanned counts as a single-file field.
bool Upload::isMultiple(const std::string& name) const {
    auto it = filesIsMultipleDictionary.find(name);
    return it != filesIsMultipleDictionary.end() && it->second;
}

bool Upload::hasFormWithRequest(const UrlRequest& request) const {
    std::size_t at = request.body.find(kFirstPartName);
    if (at == std::string::npos) return false;
    at += kFirstPartName.size();
    std::size_t quote = request.body.find('"', at);
    // For name="user" this yields user; without a closing quote the rest of the body is taken as
    // the name.
    std::string name = request.body.substr(at, quote == std::string::npos ? quote : quote - at);
    return std::any_of(parametersDictionary.begin(), parametersDictionary.end(),
                       [&](const auto& item) { return item.first == name; });
}

// A strict less-than, false for equal names, so it can serve as a sort comparison.
bool Upload::sort(const Upload& other) const {
    return asciiLower(formName.value_or("")) < asciiLower(other.formName.value_or(""));
}

// Three outcomes: no value when the request is not ours to rebuild, a value with only
// unreadablePath when a file could not be opened, and otherwise a value with the new request.
// Callers have to check for the request inside before sending.
std::optional<Upload::Rebuilt> Upload::uploadDocument(const UrlRequest& request) const {
    if (asciiLower(request.method) != "post") return std::nullopt;
    HeaderFields headers = request.headers;
    std::optional<std::string> boundary =
        MultipartBody::boundaryOf(headers.get("Content-Type").value_or(""));
    if (!boundary) return std::nullopt;
    // The closing delimiter is cut off first because the file parts have to come before it; build
    // writes it again at the end.
    MultipartBody::Built built =
        MultipartBody::build(MultipartBody::withoutClosingDelimiter(request.body, *boundary),
                             *boundary, filesDictionary);
    Rebuilt rebuilt;
    if (!built.body) {
        rebuilt.unreadablePath = built.unreadablePath;
        return rebuilt;
    }
    // The page's own length no longer fits once file parts are added, and it has to match the
    // stream exactly.
    headers.set("Content-Length", std::to_string(built.body->length()));
    UrlRequest sent = request;
    sent.headers = std::move(headers);
    // The stream already includes the page's parts, so the old body is emptied and the data has a
    // single source.
    sent.body.clear();
    sent.bodyStream = std::move(built.body);
    rebuilt.request = std::move(sent);
    return rebuilt;
}

}  // namespace md
