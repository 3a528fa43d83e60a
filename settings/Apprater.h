#pragma once

#include <memory>
#include <string>

#include "platform/Liveness.h"
#include "platform/SerialWorker.h"

namespace md {

class ChoiceCloser;
class Clock;
class LockCover;
class Reachability;
class RunLoop;
class SettingsStore;
class UI;
class UrlConnection;
class UrlLoader;

// The rating prompt: counts uses per version and, once the version has been used often enough
// over long enough, asks once whether the user would rate it. Counting, the conditions and the
// network check run on one serial worker, so no use is lost between two threads; the question
// is asked on the main thread, never while the lock cover is up (it waits for the unlock) and
// never when no review page is set (counting goes on).
//
// The entry points (appLaunched…) may be called from any thread; the rest on the main thread
// unless marked. Owned by the application delegate; everything it is given must outlive it.
class Apprater {
  public:
    static constexpr double kDaysUntilPromptSeconds = 2'592'000;  // 30 days
    static constexpr long long kUsesUntilPrompt = 21;
    static constexpr double kRemindWaitSeconds = 86'400;
    static constexpr double kProbeTimeoutSeconds = 20;
    // The dates are kept as seconds since 1 January 2001.
    static constexpr double kReferenceDate = 978'307'200;
    static constexpr std::size_t kMaxProbeAnswerBytes = 1 << 20;
    static constexpr int kAlertTag = 8301;

    struct Context {
        SettingsStore& settings;
        const Clock& clock;
        RunLoop& loop;
        UI& ui;
        const Reachability& reachability;
        UrlLoader& loader;
        const LockCover& lock;
        std::string version;
        std::string displayName;
        // Empty: the question is never asked.
        std::string reviewPage;
        // Named in the "Tell a friend" e-mail.
        std::string storePage;
        // Empty: no probe request; the route table alone decides.
        std::string probePage;
    };

    explicit Apprater(Context context);
    ~Apprater();
    Apprater(const Apprater&) = delete;
    Apprater& operator=(const Apprater&) = delete;

    void appLaunched(bool canPromptForRating = true);
    void appEnteredForeground(bool canPromptForRating = true);
    void userDidSignificantEvent(bool canPromptForRating = true);

    // Worker thread.
    void incrementAndRate(bool canPromptForRating);
    void incrementSignificantEventAndRate(bool canPromptForRating);
    bool ratingConditionsHaveBeenMet() const;
    bool connectedToNetwork();

    void showRatingAlert();
    void hideRatingAlert();
    void appWillResignActive() { hideRatingAlert(); }
    // The lock cover went down: a question that waited for it is asked now.
    void lockCoverDown();
    void rateApp();
    bool ratingAlertShown() const;

    // Blocks until the worker has done everything asked of it so far. For tests and the end.
    void waitForWorker();

    // The "Tell a friend" e-mail address.
    std::string tellAFriendAddress() const;

  private:
    enum class Counter { Uses, SignificantEvents };
    void increment(Counter counter);
    void rateIfAllowed(bool canPromptForRating);
    void startProbe();
    double referenceNow() const;

    Context context_;
    // Main thread.
    // The question on screen; closed, it takes its answer with it.
    std::shared_ptr<ChoiceCloser> alert_;
    bool waitingForUnlock_ = false;
    std::unique_ptr<UrlConnection> probe_;
    std::size_t probeBytes_ = 0;
    Liveness liveness_;
    SerialWorker worker_;  // last: joined before the rest goes
};

}  // namespace md
