#pragma once

#include <memory>
#include <string>

#include "platform/UrlLoader.h"

namespace md {

class CookieStore;
class HostTrust;
class RunLoop;

// libcurl calls that a test makes fail, to see each failure end the transfers it concerns
// with a message instead of leaving them running for ever. All false outside tests.
struct CurlSimulatedFailures {
    bool multiInit = false;   // the multi handle cannot be made
    bool addHandle = false;   // a transfer cannot join the multi handle
    bool perform = false;     // driving the transfers fails
    bool poll = false;        // waiting for the network fails
    bool headerList = false;  // the request's header list cannot be built
};

// The URL loader on libcurl: one worker thread drives every transfer through a multi handle and
// hands each callback to the main run loop. Redirects are followed here rather than by libcurl,
// so that every hop gets its own cookies, certificate decision and scheme check.
//
// Received data is batched: the worker appends to the transfer's buffer and posts one delivery
// while none is pending, so the main thread sees few large chunks however small the network's
// are. A transfer whose undelivered data passes a limit is paused until the main thread has
// taken it, which bounds memory when the main thread is slower than the network.
//
// Construct and call on the main thread. The run loop, cookie store and host trust must outlive
// the loader; connections must not outlive it. Destroying the loader drops every transfer
// without further callbacks.
class CurlUrlLoader final : public UrlLoader {
  public:
    // `certificateAuthorities`: the file of trusted certificate authorities (PEM); empty for
    // the system's own list.
    CurlUrlLoader(RunLoop& loop, CookieStore& cookies, HostTrust& trust,
                  std::string certificateAuthorities = {}, CurlSimulatedFailures failures = {});
    ~CurlUrlLoader() override;
    CurlUrlLoader(const CurlUrlLoader&) = delete;
    CurlUrlLoader& operator=(const CurlUrlLoader&) = delete;

    std::unique_ptr<UrlConnection> start(UrlRequest request, UrlLoaderCallbacks callbacks) override;
    CookieStore& cookieStore() override { return cookies_; }
    HostTrust& hostTrust() override { return trust_; }

    class Worker;

  private:
    CookieStore& cookies_;
    HostTrust& trust_;
    std::unique_ptr<Worker> worker_;
};

}  // namespace md
