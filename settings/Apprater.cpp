/*
 * Counts uses and significant events per version in the settings and asks for a rating when the
 * stored figures allow it. The entry points post to worker_, where increment writes the counters
 * and rateIfAllowed checks them; a positive result goes to the main loop, where showRatingAlert
 * asks or waits for the lock cover. Answers to decline, rate or be reminded are written to the
 * settings, which ratingConditionsHaveBeenMet reads the next time. Work posted to the loop carries
 * a liveness watch, so it does nothing once this object is gone.
 */
#include "settings/Apprater.h"

#include <future>

#include "base/BuildSettings.h"
#include "base/SettingsKeys.h"
#include "platform/Clock.h"
#include "platform/Reachability.h"
#include "platform/RunLoop.h"
#include "platform/SettingsStore.h"
#include "platform/UI.h"
#include "platform/UrlLoader.h"
#include "settings/LockCover.h"
#include "settings/StoreAddresses.h"

namespace md {
namespace {

// The search goes on behind the inserted name, so a name that itself contains "%@" is not filled
// again without end. With "Foo", "Rate %@" is replaced at 5 and searched again from 8.
std::string filled(std::string format, const std::string& name) {
    for (size_t at = format.find("%@"); at != std::string::npos;
         at = format.find("%@", at + name.size()))
        format.replace(at, 2, name);
    return format;
}

}  // namespace

Apprater::Apprater(Context context) : context_(std::move(context)) {}

Apprater::~Apprater() { liveness_.end(); }

double Apprater::referenceNow() const { return context_.clock.now() - kReferenceDate; }

void Apprater::appLaunched(bool canPromptForRating) {
    worker_.post([this, canPromptForRating] { incrementAndRate(canPromptForRating); });
}

void Apprater::appEnteredForeground(bool canPromptForRating) { appLaunched(canPromptForRating); }

void Apprater::userDidSignificantEvent(bool canPromptForRating) {
    worker_.post(
        [this, canPromptForRating] { incrementSignificantEventAndRate(canPromptForRating); });
}

void Apprater::incrementAndRate(bool canPromptForRating) {
    increment(Counter::Uses);
    rateIfAllowed(canPromptForRating);
}

void Apprater::incrementSignificantEventAndRate(bool canPromptForRating) {
    increment(Counter::SignificantEvents);
    rateIfAllowed(canPromptForRating);
}

void Apprater::increment(Counter counter) {
    SettingsStore& settings = context_.settings;
    settings.synchronize();
    const std::string& version = context_.version;
    // On the very first run this makes the version match, so the count goes from 0 to 1 in the
    // branch below and no reset takes place.
    if (!settings.getString(keys::kAppraterCurrentVersion))
        settings.setString(keys::kAppraterCurrentVersion, version);
    const char* countKey =
        counter == Counter::Uses ? keys::kAppraterUseCount : keys::kAppraterSignificantEventCount;
    if (settings.stringOrEmpty(keys::kAppraterCurrentVersion) == version) {
        if (settings.getDouble(keys::kAppraterFirstUseDate) == 0)
            settings.setDouble(keys::kAppraterFirstUseDate, referenceNow());
        settings.setInteger(countKey, settings.getInteger(countKey) + 1);
    } else {
        // A new version starts afresh, and earlier answers no longer hold. When a significant
        // event is the first thing counted, the first-use date stays 0 and the next increment sets
        // it; until then the use count of 0 keeps the question away.
        const bool uses = counter == Counter::Uses;
        settings.setString(keys::kAppraterCurrentVersion, version);
        settings.setDouble(keys::kAppraterFirstUseDate, uses ? referenceNow() : 0);
        settings.setInteger(keys::kAppraterUseCount, uses ? 1 : 0);
        settings.setInteger(keys::kAppraterSignificantEventCount, uses ? 0 : 1);
        settings.setBool(keys::kAppraterRatedCurrentVersion, false);
        settings.setBool(keys::kAppraterDeclinedToRate, false);
        settings.setDouble(keys::kAppraterReminderRequestDate, 0);
    }
    settings.synchronize();
}

void Apprater::rateIfAllowed(bool canPromptForRating) {
    // connectedToNetwork comes last because it may start a probe, which is wanted only when the
    // question is otherwise due.
    if (!canPromptForRating || context_.reviewPage.empty() || !ratingConditionsHaveBeenMet() ||
        !connectedToNetwork())
        return;
    context_.loop.post([this, alive = liveness_.watch()] {
        if (alive) showRatingAlert();
    });
}

// All of these must hold: 2,592,000 seconds since first use, at least 21 uses (20 fail), neither
// declined nor rated for this version, and no reminder asked for within the last 86,400 seconds.
// Significant events are not looked at.
bool Apprater::ratingConditionsHaveBeenMet() const {
    const SettingsStore& settings = context_.settings;
    const double now = referenceNow();
    if (now - settings.getDouble(keys::kAppraterFirstUseDate) < kDaysUntilPromptSeconds)
        return false;
    if (settings.getInteger(keys::kAppraterUseCount) < kUsesUntilPrompt) return false;
    if (settings.getBool(keys::kAppraterDeclinedToRate) ||
        settings.getBool(keys::kAppraterRatedCurrentVersion))
        return false;
    const double reminder = settings.getDouble(keys::kAppraterReminderRequestDate);
    return reminder == 0 || now - reminder >= kRemindWaitSeconds;
}

// The result rests on the route alone; the probe is merely started on the main loop, where probe_
// belongs, and its outcome is not waited for.
bool Apprater::connectedToNetwork() {
    if (!context_.reachability.hasDefaultRoute()) return false;
    if (!context_.probePage.empty()) {
        context_.loop.post([this, alive = liveness_.watch()] {
            if (alive) startProbe();
        });
    }
    return true;
}

void Apprater::startProbe() {
    UrlRequest request;
    request.url = context_.probePage;
    request.cachePolicy = CachePolicy::ReloadIgnoringCacheData;
    request.timeoutSeconds = kProbeTimeoutSeconds;
    request.handleCookies = false;
    probeBytes_ = 0;
    UrlLoaderCallbacks callbacks;
    // Resetting probe_ is posted because end runs inside a callback of that very connection.
    auto end = [this, alive = liveness_.watch()] {
        if (alive)
            context_.loop.post([this, alive] {
                if (alive) probe_.reset();
            });
    };
    // The answer is not used: it is read no further than the limit, then dropped.
    callbacks.onData = [this, end, alive = liveness_.watch()](std::string_view data) {
        if (!alive) return;
        probeBytes_ += data.size();
        if (probeBytes_ > kMaxProbeAnswerBytes && probe_) {
            probe_->cancel();
            end();
        }
    };
    callbacks.onFinish = end;
    callbacks.onFailure = [end](const UrlError&) { end(); };
    probe_ = context_.loader.start(std::move(request), std::move(callbacks));
}

void Apprater::showRatingAlert() {
    if (ratingAlertShown()) return;
    if (context_.lock.lockCoverUp()) {
        waitingForUnlock_ = true;
        return;
    }
    waitingForUnlock_ = false;
    const std::string& name = context_.displayName;
    Choice choice;
    choice.tag = kAlertTag;
    choice.title = filled("Rate %@", name);
    choice.message = filled(
        "If you enjoy using %@, would you mind taking a moment to rate it? It won't take more than "
        "a minute. Thanks for your support!",
        name);
    choice.cancelButton = "No, Thanks";
    choice.buttons = {filled("Rate %@", name), "Remind me later", "Tell a friend"};
    // The index follows the order of choice.buttons above, so the two must change together.
    // Telling a friend stores nothing, so the question can return at a later use.
    choice.onAnswer = [this, alive = liveness_.watch()](const ChoiceAnswer& answer) {
        if (!alive) return;
        alert_.reset();
        SettingsStore& settings = context_.settings;
        if (answer.cancelled()) {
            settings.setBool(keys::kAppraterDeclinedToRate, true);
            settings.synchronize();
        } else if (answer.index == 0) {
            rateApp();
        } else if (answer.index == 1) {
            settings.setDouble(keys::kAppraterReminderRequestDate, referenceNow());
            settings.synchronize();
        } else if (answer.index == 2) {
            context_.ui.openUrlElsewhere(tellAFriendAddress());
        }
    };
    alert_ = context_.ui.showClosable(std::move(choice));
}

bool Apprater::ratingAlertShown() const { return alert_ && !alert_->isDone(); }

// Nothing is stored, so the question can come back with a later use; one still waiting for the
// unlock is dropped as well.
void Apprater::hideRatingAlert() {
    waitingForUnlock_ = false;
    // Off the screen at once, without an answer: leaving is no choice of the user's.
    if (auto shown = std::move(alert_)) shown->close();
}

void Apprater::lockCoverDown() {
    if (waitingForUnlock_) showRatingAlert();
}

void Apprater::rateApp() {
    // Set before the page opens, so the version counts as rated whatever the user does there.
    context_.settings.setBool(keys::kAppraterRatedCurrentVersion, true);
    context_.settings.synchronize();
    if (!context_.reviewPage.empty()) context_.ui.openUrlElsewhere(context_.reviewPage);
}

// The worker runs its tasks in order, so the promise is fulfilled after everything posted earlier.
// Called on the worker itself it would wait for ever; work handed on to the loop is not waited
// for.
void Apprater::waitForWorker() {
    std::promise<void> done;
    worker_.post([&done] { done.set_value(); });
    done.get_future().wait();
}

std::string Apprater::tellAFriendAddress() const {
    const std::string product = build::kProductName;
    const std::string description =
        "It turns videos into music files, finds and downloads the media of web pages and "
        "uploads your files into web forms, right from your Linux desktop.\n\n";
    return StoreAddresses::mailto("You must get this " + product + " app!",
                                  "Hey,\n\nCheck out this " + product + " app! " + description +
                                      "\n\nGet it now at:\n" + context_.storePage + "\n");
}

}  // namespace md
