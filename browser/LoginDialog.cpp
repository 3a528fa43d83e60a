#include "browser/LoginDialog.h"

#include <utility>

#include "browser/SchemePolicy.h"
#include "platform/Text.h"
#include "platform/UI.h"

namespace md {
namespace {

constexpr const char* kUsername = "Username";
constexpr const char* kPassword = "Password";

// Schemes that never send the password itself over the connection.
bool hidesPassword(std::string_view authScheme) {
    const std::string scheme = asciiLower(authScheme);
    return scheme == "digest" || scheme == "ntlm" || scheme == "negotiate";
}

}  // namespace

LoginDialog::LoginDialog(UI& ui) : ui_(ui) {}

LoginDialog::~LoginDialog() { dismiss(); }

bool LoginDialog::sameSpace(const AuthChallenge& a, const AuthChallenge& b) {
    return SchemePolicy::schemeOf(a.failingUrl) == SchemePolicy::schemeOf(b.failingUrl) &&
           asciiLower(a.host) == asciiLower(b.host) && a.port == b.port && a.realm == b.realm &&
           asciiLower(a.scheme) == asciiLower(b.scheme);
}

void LoginDialog::showAuthenticationChallenge(const AuthChallenge& challenge, AuthAnswer answer) {
    if (challenge_ && sameSpace(*challenge_, challenge)) {
        // The same question again: the dialog the user is typing into answers the newer one.
        if (answer_) std::exchange(answer_, nullptr)(std::nullopt);
        challenge_ = challenge;
        answer_ = std::move(answer);
        return;
    }
    // Another question: the open dialog is titled for the earlier one, and what the user types
    // there must never go to another server.
    dismiss();
    challenge_ = challenge;
    answer_ = std::move(answer);
    open();
}

void LoginDialog::open() {
    const AuthChallenge& challenge = *challenge_;
    std::string user;
    std::string password;
    if (challenge.proposedCredential) {
        user = challenge.proposedCredential->user;
        password = challenge.proposedCredential->password;
    }
    Choice choice;
    choice.title = challenge.host;
    choice.message = challenge.realm;
    if (SchemePolicy::schemeOf(challenge.failingUrl) == "http" && !hidesPassword(challenge.scheme))
        choice.message += std::string(choice.message.empty() ? "" : "\n\n") + kUnencrypted;
    choice.cancelButton = "Cancel";
    choice.buttons = {"OK"};
    choice.textFields = {TextField{kUsername, user, false}, TextField{kPassword, password, true}};
    // The alert outlives nothing of the dialog's: its answer is dropped once the dialog closed
    // it, and the dialog closes it before it goes.
    choice.onAnswer = [this](const ChoiceAnswer& answer) {
        if (answer.cancelled()) return cancelChallenge();
        const std::string empty;
        handleChallenge(answer.texts.size() > 0 ? answer.texts[0] : empty,
                        answer.texts.size() > 1 ? answer.texts[1] : empty);
    };
    loginView_ = ui_.showClosable(std::move(choice));
}

void LoginDialog::handleChallenge(const std::string& username, const std::string& password) {
    finish(UrlCredential{username, password});
}

void LoginDialog::cancelChallenge() { finish(std::nullopt); }

void LoginDialog::dismiss() {
    if (loginView_) std::exchange(loginView_, nullptr)->close();
    if (challenge_) finish(std::nullopt);
}

void LoginDialog::finish(std::optional<UrlCredential> credential) {
    AuthAnswer answer = std::exchange(answer_, nullptr);
    challenge_.reset();
    if (loginView_) std::exchange(loginView_, nullptr)->close();
    if (answer) answer(std::move(credential));
}

}  // namespace md
