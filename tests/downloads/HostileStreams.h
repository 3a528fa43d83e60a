#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/downloads/DownloadTestSupport.h"
#include "tests/downloads/LoopbackServer.h"

namespace md::test {

// Streaming playlists that misbehave on purpose, served from 127.0.0.1 and, as another site, from
// "localhost" (the same server): broken encryption, byte ranges that overflow or that the server
// ignores, a variant on another site, playlists that name themselves or a playlist as their init
// section, segments that never end. Each case is a playlist with what `melodrift download` of it
// must end with. The command's tests use it, and `hostile_stream_server` serves it for trying the
// command by hand. Every endless answer stops after kEndlessLimit bytes or kEndlessSeconds.
class HostileStreams {
  public:
    static constexpr long long kEndlessLimit = 6LL << 30;
    static constexpr int kEndlessSeconds = 60;
    static constexpr const char* kCookie = "page=1";

    struct Case {
        std::string name;  // the playlist is /h/<name>.m3u8
        int status;        // the command's exit status
        std::string says;  // standard error holds this ("" when it need say nothing)
        bool leavesFiles;  // files stay in the folder (the result, or segments as they came)
    };

    HostileStreams();
    // Lets stalled answers go, so that the server can stop.
    ~HostileStreams() { stalled.open(); }
    HostileStreams(const HostileStreams&) = delete;
    HostileStreams& operator=(const HostileStreams&) = delete;

    bool start();
    std::string url(const std::string& path) const;
    // The same path on the other site.
    std::string otherSite(const std::string& path) const;
    std::string playlist(const Case& c) const { return url("/h/" + c.name + ".m3u8"); }

    static const std::vector<Case>& cases();
    // Playlists whose key or segment is never answered: only a signal ends their download.
    static const std::vector<std::string>& stalls();

    int requestsFor(const std::string& path) const;
    // Every request that reached the server.
    RequestLog requests;
    // Stalled answers wait at it (20 s at most).
    Gate stalled;

  private:
    void put(const std::string& path, std::string body);
    void makePlaylists();

    mutable std::mutex mutex_;
    std::map<std::string, std::string> files_;
    // Last: it stops, and its handlers end, before what they read goes.
    LoopbackServer server_;
};

}  // namespace md::test
