// Serves the hostile streams of the download tests on 127.0.0.1 for trying `melodrift download`
// by hand: prints each playlist's address with what the command must end with, and serves until
// Ctrl+C or SIGTERM.
#include <signal.h>

#include <cstdio>

#include "tests/downloads/HostileStreams.h"

int main() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    md::test::HostileStreams streams;
    if (!streams.start()) {
        std::fprintf(stderr, "hostile_stream_server: could not listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("# melodrift download --cookie %s URL\n", md::test::HostileStreams::kCookie);
    for (const auto& c : md::test::HostileStreams::cases())
        std::printf("%s\texit %d\t%s\n", streams.playlist(c).c_str(), c.status, c.says.c_str());
    for (const auto& name : md::test::HostileStreams::stalls())
        std::printf("%s\tends only by a signal\n", streams.url("/h/" + name + ".m3u8").c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    return 0;
}
