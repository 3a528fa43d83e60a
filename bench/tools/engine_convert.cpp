// Whole-process driver of the conversion engine for bench/convert.sh:
//   engine_convert INPUT OUTPUT [aif|mp4]
// Exit status 0 when the engine reported success; its last message otherwise.
#include <cstdio>
#include <cstring>
#include <string>

#include "ffmpeg/encode.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s INPUT OUTPUT [aif|mp4]\n", argv[0]);
        return 2;
    }
    std::string input = argv[1];
    std::size_t dot = input.rfind('.');
    std::string extension = dot == std::string::npos ? "" : input.substr(dot + 1);
    const char* format = argc > 3 ? argv[3] : "aif";
    int result =
        convert_media_file(argv[1], argv[2], 0, nullptr, nullptr, 1, 1, extension.c_str(), format);
    if (result != 1) std::fprintf(stderr, "conversion failed: %s\n", conversion_last_message());
    return result == 1 ? 0 : 1;
}
