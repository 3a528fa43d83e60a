// Whole-process driver of the stream joiner and the segment decryption for bench/streams.sh.
//   stream_tools join OUTPUT SEGMENT...
//   stream_tools decrypt KEY_HEX IV_HEX INPUT OUTPUT
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "downloads/SegmentCipher.h"
#include "downloads/SegmentJoiner.h"

// The first argument picks the mode and the argument count must fit it. Exit status is 0 on
// success, 1 when the chosen operation fails and 2 for a usage error, so a calling script can tell
// them apart.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "join") {
        std::vector<md::SegmentJoiner::Part> parts;
        // Segments start at args[2], after the mode and the output, and keep their command-line
        // order.
        for (size_t i = 2; i < args.size(); ++i) parts.push_back({args[i], std::nullopt, {}});
        md::SegmentJoiner::Result result = md::SegmentJoiner::join(parts, args[1]);
        if (result == md::SegmentJoiner::Result::Joined) return 0;
        std::fprintf(stderr, "%s\n", md::SegmentJoiner::describe(result));
        return 1;
    }
    if (args.size() == 5 && args[0] == "decrypt") {
        // The key goes through the IV parser too; "0x" is prepended here, so both are given as
        // bare hex digits.
        auto key = md::SegmentCipher::parseIv("0x" + args[1]);
        auto iv = md::SegmentCipher::parseIv("0x" + args[2]);
        int in = ::open(args[3].c_str(), O_RDONLY | O_CLOEXEC);
        int out = ::open(args[4].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // The order matters: key and iv are dereferenced only after both are known to hold values.
        bool done =
            key && iv && in >= 0 && out >= 0 && md::SegmentCipher::decrypt(in, out, *key, *iv);
        // Closing can report a write error that surfaced late, so a failed close turns success
        // into failure.
        if (out >= 0 && ::close(out) != 0) done = false;
        if (done) return 0;
        std::fprintf(stderr, "decryption failed\n");
        return 1;
    }
    std::fprintf(stderr, "usage: stream_tools join OUTPUT SEGMENT... | decrypt KEY IV IN OUT\n");
    return 2;
}
