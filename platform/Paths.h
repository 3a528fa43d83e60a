#pragma once

#include <string>

namespace md {

// The application's folders. Every folder returned exists (it is created, with its parents, when
// asked for). Callable from any thread.
class Paths {
  public:
    virtual ~Paths() = default;

    // The user's files: downloads, conversions, extracted archives.
    virtual std::string documents() const = 0;
    // The per-application library folder; holds "Private" and the platform caches.
    virtual std::string library() const = 0;
    virtual std::string temporary() const = 0;
    virtual std::string caches() const = 0;
    // The folder of the settings file.
    virtual std::string config() const = 0;
    // The application's folder in the desktop's Videos folder, where exported videos go.
    virtual std::string videos() const = 0;
    // Read-only resources: page script, artwork, start page.
    virtual std::string resources() const = 0;
};

}  // namespace md
