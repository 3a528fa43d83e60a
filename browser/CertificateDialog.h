#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/WebView.h"

namespace md {

class ChoiceCloser;
class HostTrust;
class SettingsStore;
class UI;

// A tab's dialog for a server certificate the engine does not trust: the error's description
// and the certificate's details, "Cancel" and "Continue". "Continue" trusts every certificate of
// the failing address's host from then on, also after restarts (ServerTrust), and the page goes
// on. It is offered only when the engine lets the error be overridden and the address has a
// host. One dialog per tab: a newer error takes the older one's place. Main thread only; the
// ports must outlive the dialog.
class CertificateDialog {
  public:
    static constexpr int kTag = 1;
    static constexpr const char* kTitle = "Cannot Verify Server Identity";
    static constexpr const char* kContinue = "Continue";

    // `loadAgain` loads an address again in the tab once its host is trusted, for an engine
    // that ended the load instead of holding it.
    CertificateDialog(UI& ui, SettingsStore& settings, HostTrust& trust,
                      std::function<void(const std::string& address)> loadAgain);
    ~CertificateDialog();
    CertificateDialog(const CertificateDialog&) = delete;
    CertificateDialog& operator=(const CertificateDialog&) = delete;

    // A load failed with UrlError::kServerCertificateUntrusted.
    void open(const WebError& error);
    bool isOpen() const { return static_cast<bool>(view_); }

    // The dialog's message for the error, for the host of its failing address.
    static std::string message(const WebError& error, const std::string& host, bool canContinue);

  private:
    void answer(bool proceed);

    UI& ui_;
    SettingsStore& settings_;
    HostTrust& trust_;
    std::function<void(const std::string&)> loadAgain_;
    std::shared_ptr<ChoiceCloser> view_;
    // The failing address the open dialog was opened for, and the engine's held load.
    std::string failingUrl_;
    CertificateAnswer held_;
};

}  // namespace md
