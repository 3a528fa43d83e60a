/*
 * Answers whether the feature is on from the settings alone: the stored switch, or a list of seen
 * versions longer than one. When neither says yes, check fetches a page, if it has an address for
 * one, and returns false at once; finished turns the switch on if the answer holds the token, so
 * the result shows at a later call.
 */
#include "settings/Check.h"

#include "base/BuildSettings.h"
#include "base/SettingsKeys.h"
#include "platform/SettingsStore.h"
#include "platform/Text.h"
#include "platform/Url.h"
#include "platform/UrlLoader.h"

namespace md {

Check::Check(Context context) : context_(std::move(context)) {}

Check::~Check() {
    // Ended before the cancel, so a callback caused by cancelling does nothing.
    liveness_.end();
    if (connection_) connection_->cancel();
}

std::string Check::pageAddress() const {
    if (context_.makersSite.empty() || context_.token.empty()) return {};
    std::string site = context_.makersSite;
    while (!site.empty() && site.back() == '/') site.pop_back();
    // Version 2.1 of a product X gives "APP_X_2.1.html" after exactly one slash.
    return site + "/" +
           Url::escape("APP_" + std::string(build::kProductName) + "_" + context_.version +
                       ".html");
}

bool Check::check() {
    SettingsStore& settings = context_.settings;
    settings.synchronize();
    const bool enabled = settings.getBool(keys::kEnableFeature);
    const auto versions =
        settings.getStringList(keys::kVersions).value_or(SettingsStore::StringList{});
    bool known = false;
    for (const auto& seen : versions)
        if (asciiLower(seen) == asciiLower(context_.version)) known = true;
    if (!known) {
        auto grown = versions;
        grown.push_back(context_.version);
        settings.setStringList(keys::kVersions, grown);
        settings.synchronize();
    }
    // versions is the list as it was before this call. With the switch off, moving from version
    // 1.0 to 2.0 gives false on the first call under 2.0 and true on the second, when the list
    // read has two entries.
    if (enabled || versions.size() > 1) return true;
    // An earlier transfer still running would mix its bytes into data_.
    drop();
    const std::string page = pageAddress();
    if (page.empty()) return false;
    UrlRequest request;
    request.url = page;
    request.handleCookies = false;
    UrlLoaderCallbacks callbacks;
    callbacks.onData = [this, alive = liveness_.watch()](std::string_view chunk) {
        if (!alive) return;
        // Tested before appending, so data_ stays within the limit.
        if (data_.size() + chunk.size() > kMaxAnswerBytes) {
            // A switch page is a few bytes; a larger answer is not one.
            drop();
            return;
        }
        data_.append(chunk);
    };
    callbacks.onFinish = [this, alive = liveness_.watch()] {
        if (alive) finished();
    };
    callbacks.onFailure = [this, alive = liveness_.watch()](const UrlError&) {
        if (alive) drop();
    };
    connection_ = context_.loader.start(std::move(request), std::move(callbacks));
    return false;
}

void Check::finished() {
    if (!data_.empty() && data_.find(context_.token) != std::string::npos) {
        context_.settings.setBool(keys::kEnableFeature, true);
        context_.settings.synchronize();
    }
    data_.clear();
    // The loader keeps the callbacks of a transfer apart from its connection, which may go
    // inside them.
    connection_.reset();
}

void Check::drop() {
    data_.clear();
    if (connection_) {
        connection_->cancel();
        connection_.reset();
    }
}

}  // namespace md
