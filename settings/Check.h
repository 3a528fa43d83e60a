#pragma once

#include <memory>
#include <string>

#include "platform/Liveness.h"

namespace md {

class SettingsStore;
class UrlConnection;
class UrlLoader;

// The remote switch: the version history in the settings, and a page on the makers' site whose
// containing the switch token turns "EnableFeature" on for good. No request at all while the
// site or the token is not set; otherwise one plain request without cookies, the version
// escaped as a path segment, at most kMaxAnswerBytes of answer read. Main thread only; the
// settings and the loader must outlive it.
class Check {
  public:
    static constexpr std::size_t kMaxAnswerBytes = 1 << 20;

    struct Context {
        SettingsStore& settings;
        UrlLoader& loader;
        std::string version;
        // Empty: off.
        std::string makersSite;
        std::string token;
    };

    explicit Check(Context context);
    ~Check();
    Check(const Check&) = delete;
    Check& operator=(const Check&) = delete;

    // True when the settings already establish the permission; otherwise starts the request
    // (when it is set up) and returns false.
    bool check();
    // The page asked for, or empty when none would be.
    std::string pageAddress() const;
    bool requesting() const { return connection_ != nullptr; }

  private:
    void finished();
    void drop();

    Context context_;
    std::unique_ptr<UrlConnection> connection_;
    std::string data_;
    Liveness liveness_;
};

}  // namespace md
