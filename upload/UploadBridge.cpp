/*
 * Connects a tab's page with the upload pickers and sends the page's form submission with the
 * chosen files. Forms come from a page callback or a scan and live in forms_; the pickers write
 * choices into them, and handleLoad later matches an outgoing request to one of them. A match is
 * rebuilt and sent as a Pending transfer, whose answer finish puts back into the page. A transfer
 * ends once, in finish or fail, and its record is removed by a task posted to the run loop.
 */
#include "upload/UploadBridge.h"

#include <algorithm>

#include "base/BuildSettings.h"
#include "browser/CallbackQuery.h"
#include "browser/PageScript.h"
#include "browser/TabHost.h"
#include "browser/WebViewController.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/RequestBody.h"
#include "platform/RunLoop.h"
#include "platform/Text.h"
#include "platform/UI.h"
#include "platform/UrlLoader.h"
#include "platform/WebView.h"
#include "upload/UploadAnswer.h"

namespace md {
namespace {

constexpr const char* kUploadTitle = "Upload";
constexpr const char* kAnswerTooLarge = "The server's answer is too large to show.";
constexpr const char* kFileFieldName = "file";

// Maps an empty frame name to no value, so both ways of naming the main document look the same
// afterwards.
std::optional<std::string> nonEmpty(std::optional<std::string> text) {
    if (text && text->empty()) return std::nullopt;
    return text;
}

// "/a/b.txt" gives "b.txt"; a path without a slash is returned whole.
std::string lastComponent(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// One submission on its way: its transfer, the answer so far and the busy count it holds.
struct UploadBridge::Pending {
    // The callbacks hold a bare pointer to this record, so it has to stay in place while the
    // connection can still call them.
    std::unique_ptr<UrlConnection> connection;
    std::optional<std::string> frameName;
    UrlResponse response;
    std::string bytes;
    // True while this record has an outstanding networkBusy(true) that release must give back.
    bool busy = false;
    // Set once, by finish or fail; a later end or further data is then ignored.
    bool ended = false;
    Progress progress;
};

// The picker ports and the stack capture this object and pointers to its other pickers, so it has
// to stay at one address for its whole life.
UploadBridge::UploadBridge(WebViewController& tab, Services services)
    : tab_(tab),
      services_(services),
      stack_([this](bool closed) {
          if (closed) services_.host.updateStatusView();
          notify();
      }),
      filePicker_({services.paths.documents(), services.clock, services.ui, services.photoChooser,
                   services.screenWidth, services.screenHeight, [this] { closePickers(); },
                   [this] { notify(); }}),
      paramPicker_({services.paths.documents(),
                    [this](const std::shared_ptr<Upload>& form, const std::string& param) {
                        // The field picker, not this object, is the delegate here, so the choice
                        // travels through it and arrives as paramPicked. The picker is filled
                        // before the push because the push sends the change notice that makes the
                        // front end draw.
                        filePicker_.setUp(form, param, std::nullopt, &paramPicker_);
                        stack_.push(PickerStack::Screen::FilePicker);
                    },
                    [this] { closePickers(); }, [this] { notify(); }}),
      formPicker_({[this](const std::shared_ptr<Upload>& form) {
                       paramPicker_.setUp(form, &formPicker_);
                       stack_.push(PickerStack::Screen::ParamPicker);
                   },
                   [this] { closePickers(); }, [this] { notify(); }}) {}

// Ending alive_ first turns tasks already posted by deliver into no-ops. Each connection goes
// before its busy count is returned, and release skips records that have already given theirs
// back.
UploadBridge::~UploadBridge() {
    alive_.end();
    for (auto& pending : pending_) {
        pending->connection.reset();
        release(*pending);
    }
}

// Keeps one PageScript per web view and makes a new one when the tab's view has changed; the
// source text is read once and reused. The view is dereferenced, so callers check that the tab has
// one first.
PageScript& UploadBridge::script() {
    WebView* view = tab_.webView();
    if (!script_ || scriptView_ != view) {
        if (scriptSource_.empty()) scriptSource_ = PageScript::readSource(services_.paths);
        script_ = std::make_unique<PageScript>(*view, scriptSource_);
        scriptView_ = view;
    }
    return *script_;
}

// Creates the list on first use, and again after clearForms has dropped it.
UploadForms& UploadBridge::ensureForms() {
    if (!forms_) forms_ = std::make_unique<UploadForms>();
    return *forms_;
}

// --- Discovery ---------------------------------------------------------------------------------

bool UploadBridge::handlePageliftCallback(const std::string& rawQuery) {
    const CallbackQuery query = CallbackQuery::parse(rawQuery);
    std::string fieldId = query.valueOrEmpty("id");
    std::string fieldName = query.valueOrEmpty("name");
    UploadForms& forms = ensureForms();
    WebView* view = tab_.webView();
    const std::string page = view ? view->request().url : std::string();
    if (asciiLower(WebViewController::getDomain(page).value_or("")) ==
        build::kFileFieldSiteDomain) {
        // Uses the same fixed name that scanDocument gives the file fields of this site, so both
        // routes lead to the same field.
        fieldName = kFileFieldName;
        fieldId = kFileFieldName;
    }
    // Serves both as the pattern to look up and, if no known form matches, as the new entry
    // itself.
    auto candidate = std::make_shared<Upload>();
    candidate->webView = view;
    candidate->formID = query.value("form");
    candidate->formName = query.value("formName");
    candidate->formURL = query.value("action");
    candidate->frameName = nonEmpty(query.value("frameId"));
    candidate->hasFileUploadForm = true;
    std::shared_ptr<Upload> form = forms.getForm(*candidate);
    if (!form) {
        form = candidate;
        forms.forms.push_back(form);
    }
    // The activated field starts again from no choice.
    if (!fieldName.empty()) form->setFiles(fieldName, {""});
    // A differing id becomes a field of its own: name "doc" with id "f1" leaves two fields, each
    // with one empty path. If both are equal, this only resets the same field again.
    if (!fieldId.empty()) form->setFiles(fieldId, {""});
    openFilePicker(form, fieldName,
                   fieldId.empty() ? std::nullopt : std::optional<std::string>(fieldId));
    return true;
}

bool UploadBridge::handleForm() {
    // script() needs a view, so this check has to come before the scan.
    if (!tab_.webView()) return false;
    if (!ensureForms().scanForForms(script(), std::nullopt, tab_.getCookie(), tab_.getReferer(),
                                    tab_.webView()))
        return false;
    pickForm();
    return true;
}

// Opens the picker that leaves the fewest steps: one form with one file field goes straight to the
// files, one form with another number of fields to the field picker, and any other number of forms
// to the form picker.
void UploadBridge::pickForm() {
    if (!forms_) return;
    if (forms_->forms.size() == 1) {
        const auto& form = forms_->forms.front();
        if (form->filesDictionary.size() == 1)
            openFilePicker(form, form->filesDictionary.front().name, std::nullopt);
        else
            openParamPicker(form);
        return;
    }
    formPicker_.setUp(forms_->forms, this);
    stack_.present(PickerStack::Screen::FormPicker);
}

bool UploadBridge::handleFrame(const std::string& frameName) {
    if (!tab_.webView()) return false;
    if (!ensureForms().scanForForms(script(), frameName, tab_.getCookie(), tab_.getReferer(),
                                    tab_.webView()))
        return false;
    const auto& forms = forms_->forms;
    // Forms without file fields are not counted, so a frame that has only such forms opens no
    // sheet.
    const auto withFiles = std::count_if(forms.begin(), forms.end(), [](const auto& form) {
        return !form->filesDictionary.empty();
    });
    if (withFiles == 0) return false;
    if (withFiles == 1) {
        const auto& form = forms.front();
        if (form->filesDictionary.empty()) return false;
        if (form->filesDictionary.size() == 1)
            openFilePicker(form, form->filesDictionary.front().name, std::nullopt);
        else
            openParamPicker(form);
        return true;
    }
    formPicker_.setUp(forms, this);
    stack_.present(PickerStack::Screen::FormPicker);
    return true;
}

// After this handleLoad takes nothing over until a scan or callback brings new forms. Transfers
// already under way go on, since their records refer to no form.
void UploadBridge::clearForms() { forms_.reset(); }

// --- Pickers -----------------------------------------------------------------------------------

void UploadBridge::openFilePicker(const std::shared_ptr<Upload>& form, const std::string& param,
                                  const std::optional<std::string>& paramID) {
    // Filled before it is presented, as present replaces the whole stack and sends the change
    // notice at once.
    filePicker_.setUp(form, param, paramID, this);
    stack_.present(PickerStack::Screen::FilePicker);
}

void UploadBridge::openParamPicker(const std::shared_ptr<Upload>& form) {
    paramPicker_.setUp(form, this);
    stack_.present(PickerStack::Screen::ParamPicker);
}

void UploadBridge::closePickers() { stack_.close(); }

void UploadBridge::goBack() {
    // False means the first screen is showing or there is no sheet, so there is nothing to
    // refresh.
    if (!stack_.pop()) return;
    // The uncovered picker shows a snapshot, and the screen above it may have changed the form's
    // paths, so its rows are built again.
    if (stack_.top() == PickerStack::Screen::ParamPicker)
        paramPicker_.viewDidAppear();
    else if (stack_.top() == PickerStack::Screen::FormPicker)
        formPicker_.viewDidAppear();
}

void UploadBridge::filesPicked(const std::vector<FileInfo>&, const std::shared_ptr<Upload>& form,
                               const std::string& param,
                               const std::optional<std::string>& paramID) {
    // Comes before the checks, so the sheet goes away even if the tab has lost its view.
    closePickers();
    WebView* view = tab_.webView();
    if (!view || !form) return;
    // The paths are read back from the form rather than from the list passed in. Only the first
    // one's name is shown in the page, even for several files.
    const std::vector<std::string>* paths = form->files(param);
    const std::string fileName =
        paths && !paths->empty() ? lastComponent(paths->front()) : std::string();
    // The page's field shows the name; the answer is not needed, so nothing waits for it.
    view->evaluateInAppWorldLater(
        PageScript::setFileInputCall(form->formName.value_or(""), param, paramID.value_or(""),
                                     fileName, form->frameName.value_or("")),
        [](std::string) {});
}

// The field picker calls its close port right after this; the stack is empty by then, so that
// second close does nothing.
void UploadBridge::paramPicked(const std::shared_ptr<Upload>&, const std::string&) {
    closePickers();
}

void UploadBridge::formPicked(const std::shared_ptr<Upload>&, const std::string&) {
    closePickers();
}

// --- Take-over and answer ------------------------------------------------------------------------

bool UploadBridge::handleLoad(const WebRequest& request) {
    // True tells the caller that the submission was dealt with here; false leaves it to the page.
    if (!forms_) return false;
    std::shared_ptr<Upload> form = forms_->handleLoad(request);
    if (!form) return false;
    std::optional<Upload::Rebuilt> rebuilt = form->uploadDocument(request);
    if (!rebuilt) return false;
    // Still counts as taken over: returning false would let the page submit the form without the
    // file the user chose.
    if (!rebuilt->request) {
        services_.ui.alert(kUploadTitle, "The file \"" + lastComponent(rebuilt->unreadablePath) +
                                             "\" could not be read, so nothing was sent.");
        return true;
    }
    sendRequest(form, std::move(*rebuilt->request));
    return true;
}

void UploadBridge::sendRequest(const std::shared_ptr<Upload>& form, UrlRequest request) {
    auto owned = std::make_unique<Pending>();
    Pending* pending = owned.get();
    pending->frameName = nonEmpty(form->frameName);
    // The body's length is known up front, so progress has a total before the first report
    // arrives.
    pending->progress.total = request.bodyStream ? request.bodyStream->length() : 0;
    pending->busy = true;
    services_.host.networkBusy(true);
    // Stored before the transfer starts, since the callbacks use the record. The vector holds
    // pointers, so the record keeps its address when other uploads are added.
    pending_.push_back(std::move(owned));

    UrlLoaderCallbacks callbacks;
    callbacks.onResponse = [pending](const UrlResponse& response) {
        pending->response = response;
        // A further response starts the answer afresh, so only data after the latest one is kept.
        pending->bytes.clear();
    };
    callbacks.onData = [this, pending](std::string_view data) {
        if (pending->ended) return;
        // Checked before appending, so the stored answer never exceeds the limit: with a limit of
        // 100, 90 bytes held and 20 arriving make 110 and fail, while 10 arriving still fit.
        if (static_cast<std::int64_t>(pending->bytes.size() + data.size()) >
            services_.maxAnswerBytes) {
            pending->connection->cancel();
            fail(*pending, kAnswerTooLarge);
            return;
        }
        pending->bytes.append(data);
    };
    callbacks.onFinish = [this, pending] { finish(*pending); };
    callbacks.onFailure = [this, pending](const UrlError& error) {
        fail(*pending, error.description);
    };
    callbacks.onSendProgress = [this, pending](std::int64_t sent, std::int64_t total) {
        pending->progress = {sent, total};
        notify();
    };
    pending->connection = services_.loader.start(std::move(request), std::move(callbacks));
    notify();
}

// The flag makes a second call harmless, so each networkBusy(true) is matched by one
// networkBusy(false).
void UploadBridge::release(Pending& pending) {
    if (pending.busy) services_.host.networkBusy(false);
    pending.busy = false;
}

void UploadBridge::fail(Pending& pending, const std::string& message) {
    if (pending.ended) return;
    // Set before the alert, so a callback that arrives while it is showing finds the transfer
    // already ended.
    pending.ended = true;
    release(pending);
    services_.ui.alert(kUploadTitle, message);
    deliver(pending);
}

void UploadBridge::finish(Pending& pending) {
    if (pending.ended) return;
    pending.ended = true;
    release(pending);
    // Without a view the answer is dropped, but the record still has to be removed below.
    WebView* view = tab_.webView();
    if (view) {
        const UrlResponse& response = pending.response;
        const std::string text = UploadAnswer::toUtf8(pending.bytes, response.textEncodingName);
        switch (UploadAnswer::route(response.mimeType, text, pending.frameName.value_or(""))) {
            case UploadAnswer::Route::Data:
                // The reload waits for the script's completion, as reloading earlier could discard
                // the page before it had received the data.
                view->evaluateInAppWorldLater(PageScript::evalJSONCall(text),
                                              [view](std::string) { view->reload(); });
                break;
            case UploadAnswer::Route::Frame: {
                // The source may not have been read yet: forms found through the page callback
                // never go through script().
                if (scriptSource_.empty()) scriptSource_ = PageScript::readSource(services_.paths);
                view->evaluateInAppWorldLater(
                    PageScript::setFrameHTMLCall(*pending.frameName, text),
                    [view, source = scriptSource_](std::string) {
                        view->evaluateInAppWorldLater(source, [view](std::string) {
                            view->evaluateInAppWorldLater(PageScript::changeFileInputCall(),
                                                          [](std::string) {});
                        });
                    });
                break;
            }
            case UploadAnswer::Route::Page:
                // Empty text cannot contain "<html", so this happens only for an answer typed
                // text/html; its URL is then fetched with a fresh request.
                if (pending.bytes.empty()) {
                    UrlRequest again;
                    again.url = response.url;
                    view->loadRequest(again);
                } else {
                    // The text has already been converted, so "utf-8" is named here whatever
                    // charset the answer had.
                    view->loadData(text,
                                   response.mimeType.empty() ? "text/html" : response.mimeType,
                                   "utf-8", response.url);
                }
                break;
        }
    }
    deliver(pending);
}

// The transfer's own callback is running: the record goes once it has returned.
void UploadBridge::deliver(Pending& pending) {
    // The bridge may be gone when the task runs, so alive is tested before any member is used. The
    // target is only compared as an address, never dereferenced.
    services_.loop.post([this, alive = alive_.watch(), target = &pending] {
        if (!alive) return;
        pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                      [target](const auto& p) { return p.get() == target; }),
                       pending_.end());
        notify();
    });
}

// Searches from the newest transfer back: if A and then B were started and B has ended, this
// reports A.
std::optional<UploadBridge::Progress> UploadBridge::progress() const {
    for (auto it = pending_.rbegin(); it != pending_.rend(); ++it)
        if (!(*it)->ended) return (*it)->progress;
    return std::nullopt;
}

void UploadBridge::notify() {
    if (changed_) changed_();
}

}  // namespace md
