// Small media files for the engine's tests, made with the ffmpeg command on first use and kept
// in the build tree. Every sound is a sine tone of known frequency and level.
#ifndef MELODRIFT_TESTS_FFMPEG_MEDIAFIXTURES_H
#define MELODRIFT_TESTS_FFMPEG_MEDIAFIXTURES_H

#include <string>

namespace md::test {

struct Fixture {
    const char* name;       // file name, with the extension the engine is told
    const char* arguments;  // ffmpeg arguments between the inputs and the output
    double frequency;       // Hz of the first audio stream's tone; 0 = no audio
    double amplitude;       // of that tone, 1 = full scale
    double seconds;         // length of the sound
    double frameSeconds;    // one audio frame of the source: the duration tolerance
};

// Path of the named fixture (see MediaFixtures.cpp for the list), made when missing.
std::string fixturePath(const std::string& name);
const Fixture& fixture(const std::string& name);

// A fresh empty folder under the system's temporary folder, removed by the destructor.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

  private:
    std::string dir_;
};

// Sends the engine's diagnostics (its own and the libraries' at the level set) to a file for
// the life of the object, then back to standard error.
class CapturedLog {
  public:
    explicit CapturedLog(std::string path);
    ~CapturedLog();
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;
    std::string text() const;

  private:
    std::string path_;
    int fd_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);

}  // namespace md::test

#endif  // MELODRIFT_TESTS_FFMPEG_MEDIAFIXTURES_H
