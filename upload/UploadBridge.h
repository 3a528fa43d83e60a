#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/FormBridge.h"
#include "platform/Liveness.h"
#include "upload/FilePickerViewController.h"
#include "upload/FormPickerViewController.h"
#include "upload/ParamPickerViewController.h"
#include "upload/PickerDelegates.h"
#include "upload/PickerStack.h"
#include "upload/UploadAnswer.h"
#include "upload/UploadForms.h"

namespace md {

class Clock;
class Paths;
class PageScript;
class RunLoop;
class TabHost;
class UI;
class UrlLoader;
class UrlConnection;
class WebViewController;

// A browser tab's share of the upload pickers: the forms of its page, the file-field callback,
// the pickers a long press opens (one sheet with a navigation stack), the take-over of a
// submission that carries chosen files, and the server's answer put back into the page.
// Main thread only. Owned beside its tab and outlived by it.
class UploadBridge final : public FormBridge,
                           public FilePickerDelegate,
                           public ParamPickerDelegate,
                           public FormPickerDelegate {
  public:
    struct Services {
        UrlLoader& loader;
        RunLoop& loop;
        UI& ui;
        const Paths& paths;
        const Clock& clock;
        TabHost& host;
        PhotoChooser* photoChooser = nullptr;
        // The screen in pixels, upright, that camera photos are fitted to.
        int screenWidth = 1080;
        int screenHeight = 1920;
        // Larger answers fail the upload.
        std::int64_t maxAnswerBytes = UploadAnswer::kMaxAnswerBytes;
    };

    UploadBridge(WebViewController& tab, Services services);
    ~UploadBridge() override;
    UploadBridge(const UploadBridge&) = delete;
    UploadBridge& operator=(const UploadBridge&) = delete;

    // FormBridge
    bool handlePageliftCallback(const std::string& query) override;
    bool handleFrame(const std::string& frameName) override;
    bool handleForm() override;
    bool handleLoad(const WebRequest& request) override;
    void clearForms() override;

    void pickForm();
    // The sheet's back button: the screen under the top one shows again, reloaded.
    void goBack();

    // Picker results.
    void filesPicked(const std::vector<FileInfo>& files, const std::shared_ptr<Upload>& form,
                     const std::string& param, const std::optional<std::string>& paramID) override;
    void paramPicked(const std::shared_ptr<Upload>& form, const std::string& param) override;
    void formPicked(const std::shared_ptr<Upload>& form, const std::string& param) override;

    // --- State for the front end ---
    UploadForms* uploadForms() const { return forms_.get(); }
    const PickerStack& pickerStack() const { return stack_; }
    FilePickerViewController& filePicker() { return filePicker_; }
    ParamPickerViewController& paramPicker() { return paramPicker_; }
    FormPickerViewController& formPicker() { return formPicker_; }
    // The submission being sent: bytes of the body sent so far and its length; none while no
    // upload runs.
    struct Progress {
        std::int64_t sent = 0;
        std::int64_t total = 0;
    };
    std::optional<Progress> progress() const;
    // Called after every change of the pickers or the progress.
    void setChangeObserver(std::function<void()> observer) { changed_ = std::move(observer); }

  private:
    struct Pending;

    PageScript& script();
    UploadForms& ensureForms();
    void openFilePicker(const std::shared_ptr<Upload>& form, const std::string& param,
                        const std::optional<std::string>& paramID);
    void openParamPicker(const std::shared_ptr<Upload>& form);
    void sendRequest(const std::shared_ptr<Upload>& form, UrlRequest request);
    void finish(Pending& pending);
    void fail(Pending& pending, const std::string& message);
    void deliver(Pending& pending);
    void release(Pending& pending);
    void closePickers();
    void notify();

    WebViewController& tab_;
    Services services_;
    std::unique_ptr<PageScript> script_;
    WebView* scriptView_ = nullptr;
    std::string scriptSource_;
    std::unique_ptr<UploadForms> forms_;
    PickerStack stack_;
    FilePickerViewController filePicker_;
    ParamPickerViewController paramPicker_;
    FormPickerViewController formPicker_;
    std::vector<std::unique_ptr<Pending>> pending_;
    std::function<void()> changed_;
    Liveness alive_;
};

}  // namespace md
