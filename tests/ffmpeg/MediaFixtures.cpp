/*
 * Makes test media on demand and gives the tests file and log helpers. A fixed table pairs each
 * file name with ffmpeg arguments and the tone, level and length expected of the result. A request
 * looks the name up, returns the cached file if there is one, and otherwise runs the ffmpeg
 * program through the shell and renames its finished output into place. The scratch folder and the
 * log capture tie their clean-up to object lifetime, and the plain read, write and exists helpers
 * serve both them and the tests.
 */
#include "tests/ffmpeg/MediaFixtures.h"

#include "ffmpeg/encode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace md::test {

namespace {

// These macros work by joining adjacent string literals, so their arguments must be literals too.
// The trailing space keeps one input apart from the next option. At rate 25 the 2 s give 50
// pictures.
#define TESTSRC(size, rate) "-f lavfi -i testsrc=size=" size ":rate=" rate ":duration=2 "
// The single quotes keep the shell from reading the bars and brackets of the expression, since the
// command goes through std::system.
#define TONE(expr, rate) "-f lavfi -i 'aevalsrc=" expr ":s=" rate ":d=2' "
// The bar separates channels in aevalsrc, so this gives two equal channels.
#define STEREO(f) "0.5*sin(2*PI*" f "*t)|0.5*sin(2*PI*" f "*t)"

// The last column is samples per frame over sample rate: 1024 / 44100 is about 0.023 s. With two
// sound streams the frequency is that of the first one mapped, so two_audio.mkv has 440 and not
// 1320.
const Fixture kFixtures[] = {
    {"h264_aac.mp4",
     TESTSRC("320x180", "25")
         TONE(STEREO("1000"), "44100") "-c:v libx264 -preset ultrafast -c:a aac",
     1000, 0.5, 2, 1024.0 / 44100},
    {"mpeg4_pcm_mono.mov",
     TESTSRC("160x120", "25") TONE("0.5*sin(2*PI*440*t)", "44100") "-c:v mpeg4 -c:a pcm_s16le", 440,
     0.5, 2, 1024.0 / 22050},
    {"h264_aac.ts",
     TESTSRC("320x180", "25")
         TONE(STEREO("660"), "44100") "-c:v libx264 -preset ultrafast -c:a aac",
     660, 0.5, 2, 1024.0 / 44100},
    {"vp8_opus.webm",
     TESTSRC("160x120", "25")
         TONE(STEREO("880"), "48000") "-c:v libvpx -deadline realtime -cpu-used 8 -c:a libopus",
     880, 0.5, 2, 960.0 / 48000},
    {"mpeg4_mp3.avi",
     TESTSRC("160x120", "25") TONE(STEREO("550"), "44100") "-c:v mpeg4 -c:a libmp3lame", 550, 0.5,
     2, 1152.0 / 44100},
    {"flv1_mp3.flv",
     TESTSRC("160x120", "25") TONE(STEREO("770"), "44100") "-c:v flv1 -c:a libmp3lame", 770, 0.5, 2,
     1152.0 / 44100},
    {"h263_aac.3gp",
     TESTSRC("176x144", "25") TONE("0.5*sin(2*PI*500*t)", "16000") "-c:v h263 -c:a aac", 500, 0.5,
     2, 1024.0 / 16000},
    {"audio_only.m4a", TONE("0.5*sin(2*PI*330*t)", "48000") "-c:a aac", 330, 0.5, 2,
     1024.0 / 48000},
    {"two_audio.mkv",
     TESTSRC("160x120", "25") TONE(STEREO("440"), "44100")
         TONE(STEREO("1320"), "44100") "-map 0:v -map 1:a -map 2:a -c:v mpeg4 -c:a libvorbis",
     440, 0.5, 2, 2048.0 / 44100},
    // The same programme as h264_aac.ts with its clock 5 s and 60 s later, for jumps.
    {"h264_aac_5s_later.ts",
     TESTSRC("320x180", "25")
         TONE(STEREO("660"), "44100") "-c:v libx264 -preset ultrafast -c:a aac -output_ts_offset 5",
     660, 0.5, 2, 1024.0 / 44100},
    {"h264_aac_60s_later.ts",
     TESTSRC("320x180", "25") TONE(
         STEREO("660"), "44100") "-c:v libx264 -preset ultrafast -c:a aac -output_ts_offset 60",
     660, 0.5, 2, 1024.0 / 44100},
    // No sample aspect ratio anywhere in the file.
    {"no_aspect.mp4",
     TESTSRC("320x180", "25")
         TONE(STEREO("1000"), "44100") "-vf setsar=0 -c:v libx264 -preset ultrafast -c:a aac",
     1000, 0.5, 2, 1024.0 / 44100},
    {"video_only.mp4", TESTSRC("160x120", "25") "-c:v libx264 -preset ultrafast", 0, 0, 0, 0},
    // Exact samples: 16-bit stereo at the output rate passes without any conversion.
    {"pcm_22050.wav", TONE("0.61*sin(2*PI*441*t)|0.3*sin(2*PI*441*t)", "22050") "-c:a pcm_s16le",
     441, 0.61, 2, 1.0 / 22050},
};

// Covers threads of one process only; between processes the rename in fixturePath does the work.
std::mutex fixtureMutex;

}  // namespace

// The reference points into the static table, so it stays valid for the whole run. An unknown name
// throws instead of returning a default.
const Fixture& fixture(const std::string& name) {
    for (const Fixture& each : kFixtures) {
        if (name == each.name) return each;
    }
    throw std::runtime_error("no fixture " + name);
}

std::string fixturePath(const std::string& name) {
    const Fixture& fixtureInfo = fixture(name);
    // Held until return, so a second thread asking for the same file waits for ffmpeg and then
    // finds it made.
    std::lock_guard<std::mutex> lock(fixtureMutex);
    std::filesystem::create_directories(MELODRIFT_FIXTURE_DIR);
    std::string path = std::string(MELODRIFT_FIXTURE_DIR) + "/" + fixtureInfo.name;
    // Only the name is checked. After a change to a fixture's arguments the old file is still
    // returned until it is deleted.
    if (fileExists(path)) return path;
    // Made under a private name and renamed: test processes may run side by side.
    std::string extension = std::filesystem::path(path).extension().string();
    // The real extension is repeated at the end because ffmpeg picks the container from it:
    // h264_aac.ts becomes h264_aac.ts.1234.part.ts in process 1234.
    std::string temporary = path + "." + std::to_string(getpid()) + ".part" + extension;
    std::ostringstream command;
    command << MELODRIFT_FFMPEG_PROGRAM << " -nostdin -hide_banner -loglevel error -y "
            << fixtureInfo.arguments << " '" << temporary << "'";
    if (std::system(command.str().c_str()) != 0) {
        throw std::runtime_error("cannot make fixture: " + command.str());
    }
    // Both names are in one folder, so the rename is a single step and the final name only ever
    // shows a finished file.
    std::filesystem::rename(temporary, path);
    return path;
}

ScratchDir::ScratchDir() {
    // mkdtemp writes the chosen letters over the XXXXXX in this string, which is why it needs a
    // writable buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "md-engine-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
}

ScratchDir::~ScratchDir() {
    // With an error code a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

// path_ is declared before fd_ and so is set first; open must read the member, as the argument has
// been moved from.
CapturedLog::CapturedLog(std::string path)
    : path_(std::move(path)), fd_(open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)) {
    conversion_log_to(fd_);
}

CapturedLog::~CapturedLog() {
    // The engine is pointed back at standard error before the close, so it is not left holding a
    // closed descriptor.
    conversion_log_to(2);
    if (fd_ >= 0) close(fd_);
}

std::string CapturedLog::text() const { return readFile(path_); }

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool fileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

}  // namespace md::test
