// The process-wide conversion engine behind the C entry points of ffmpeg/encode.h: prepares
// input, output, streams and codecs, runs the transcoding loop and frees everything again.
#ifndef MELODRIFT_FFMPEG_CONVERSIONENGINE_H
#define MELODRIFT_FFMPEG_CONVERSIONENGINE_H

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "ffmpeg/EngineLog.h"
#include "ffmpeg/EngineState.h"
#include "ffmpeg/InputReader.h"
#include "ffmpeg/ParameterSet.h"

namespace md {

struct ConversionRequest {
    const char* inputPath;
    const char* outputPath;
    // 1 keeps the source picture size where the parameter set allows it (MP4), 0 scales it.
    int keepPictureSize;
    ConversionProgressCallback callback;
    void* context;
    int volume;
    int sameQuality;
    const char* inputExtension;
    const char* outputFormat;
};

// Runs on one conversion thread at a time (the C entry points keep it so). The stop flag is the
// only field another thread touches.
class ConversionEngine {
  public:
    using ClockFunction = int64_t (*)();

    explicit ConversionEngine(std::atomic<int>& stopFlag);

    // 1 when the conversion ran to its end without error and without a stop request, else 0.
    int convert(const ConversionRequest& request);
    // Closes the output and input files, frees codecs and buffers; returns value unchanged. A
    // conversion does so itself as it ends; this is for a host that wants to be sure.
    int finish(int value);
    const char* lastMessage() const { return log_.lastMessage(); }
    // Where the diagnostics of the next conversions go (see EngineLog::setDestination).
    void setLogDestination(int fd) { log_.setDestination(fd); }
    bool outputCreated() const { return outputCreated_; }

    // Microsecond clock of the progress cadence and the loop start (tests use a virtual one).
    void setClock(ClockFunction clock);
    // The report clock is process-wide and survives conversions; tests start from a fresh one.
    void resetReportClock() { reportClock_ = -1; }
    // Called once right after the loop start time is taken (tests request a stop there).
    void setLoopStartHook(void (*hook)()) { loopStartHook_ = hook; }

  private:
    bool openInput(const char* path);
    bool applyParameterSet(const ParameterSet& set, const ConversionRequest& request);
    bool openOutput(const char* path);
    // A new output stream with its encoder context; on failure the message is printed.
    bool newOutputStream(AVMediaType type, const std::string& codecName, AVCodecID formatCodec,
                         OutputStreamState& ost);
    bool addVideoStream();
    bool addAudioStream();
    bool openOutputFile(const std::string& url);
    bool prepareTranscoding();
    bool openCodecs();
    // Frees what the conversion holds; nothing when none ran.
    void release();

    static int refuseOtherFiles(AVFormatContext* context, AVIOContext** io, const char* url,
                                int flags, AVDictionary** options);
    // The library's interrupt callback: lets a stop request end a probe that is still reading.
    static int interruptRequested(void* stopFlag);

    std::atomic<int>& stopFlag_;
    InputReader inputReader_;
    EngineLog log_;
    // Set once this conversion opened its output file; a failed call that never did must not
    // have the file at that path removed by its caller.
    bool outputCreated_ = false;
    EngineOptions options_;
    // Present while a conversion runs; it never moves meanwhile.
    std::optional<ConversionState> state_;
    ClockFunction clock_;
    int64_t reportClock_ = -1;
    void (*loopStartHook_)() = nullptr;
};

}  // namespace md

#endif  // MELODRIFT_FFMPEG_CONVERSIONENGINE_H
