/*
 * Asks the user about an untrusted certificate and carries the answer back to the load that
 * failed. open() stores the failing address and the engine's answer callback, then shows the
 * dialog; answer() takes both out again and either refuses, lets the held load go on, or loads the
 * address anew. The stored state belongs to one dialog at a time.
 */
#include "browser/CertificateDialog.h"

#include <utility>

#include "browser/AddressEntry.h"
#include "browser/ServerTrust.h"
#include "platform/UI.h"

namespace md {

CertificateDialog::CertificateDialog(UI& ui, SettingsStore& settings, HostTrust& trust,
                                     std::function<void(const std::string&)> loadAgain)
    : ui_(ui), settings_(settings), trust_(trust), loadAgain_(std::move(loadAgain)) {}

CertificateDialog::~CertificateDialog() {
    if (view_) view_->close();
}

std::string CertificateDialog::message(const WebError& error, const std::string& host,
                                       bool canContinue) {
    std::string text = error.description;
    if (const auto& c = error.certificate) {
        auto line = [&text](const char* label, const std::string& value) {
            if (!value.empty()) text += std::string("\n") + label + value;
        };
        text += "\n";
        line("Issued to: ", c->subject);
        line("Issued by: ", c->issuer);
        line("Valid from: ", c->validFrom);
        line("Valid until: ", c->validUntil);
        line("SHA-256 fingerprint: ", c->sha256Fingerprint);
        // The reason is often a repeat of the description the message began with, so it is added
        // just when it differs.
        if (c->reason != error.description) line("Reason: ", c->reason);
    }
    // An error that may be overridden but whose address has no host gets neither paragraph.
    if (canContinue) {
        text += "\n\n\"" + std::string(kContinue) + "\" trusts every certificate of " + host +
                " from now on, also after restarts.";
    } else if (!error.overridable) {
        text += "\n\nThis site does not allow an exception to be made.";
    }
    return text;
}

void CertificateDialog::open(const WebError& error) {
    // A newer failure takes the place of the dialog still open for an older one.
    if (view_) std::exchange(view_, nullptr)->close();
    // The older held load is refused before its callback is overwritten below; otherwise it would
    // never get an answer.
    if (held_) std::exchange(held_, nullptr)(false);
    failingUrl_ = error.failingUrl;
    held_ = error.answerCertificate;
    const std::string host = AddressEntry::hostOf(failingUrl_);
    const bool canContinue = error.overridable && !host.empty();

    Choice choice;
    choice.tag = kTag;
    choice.title = kTitle;
    choice.message = message(error, host, canContinue);
    choice.cancelButton = "Cancel";
    if (canContinue) choice.buttons = {kContinue};
    // The lambda's parameter hides the method of the same name, hence the explicit this.
    choice.onAnswer = [this](const ChoiceAnswer& answer) { this->answer(!answer.cancelled()); };
    view_ = ui_.showClosable(std::move(choice));
}

void CertificateDialog::answer(bool proceed) {
    view_.reset();
    // The members are emptied before any callback runs, so a new failure reported from within one
    // can open its own dialog without its state being wiped afterwards.
    CertificateAnswer held = std::exchange(held_, nullptr);
    const std::string address = std::exchange(failingUrl_, std::string());
    // The host is stored as trusted only after "Continue", as the test stops early on a cancel.
    // When trust cannot be granted, the load is refused just like a cancelled one.
    if (!proceed || !ServerTrust::allowAnyHTTPS(settings_, trust_, AddressEntry::hostOf(address))) {
        if (held) held(false);
        return;
    }
    if (held) {
        held(true);
    } else {
        loadAgain_(address);
    }
}

}  // namespace md
