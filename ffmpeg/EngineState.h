// The records a conversion works on: the option record every call starts from, and the input
// and output stream states that preparation fills and the transcoding loop drives.
#ifndef MELODRIFT_FFMPEG_ENGINESTATE_H
#define MELODRIFT_FFMPEG_ENGINESTATE_H

#include <cstdint>
#include <string>
#include <vector>

#include "ffmpeg/LibraryHandles.h"
#include "ffmpeg/encode.h"

namespace md {

// Quantiser of "same quality" pictures when the decoder reports no quality of its own: near the
// best the MPEG-4 encoder offers (2), at a far smaller size.
constexpr int kFixedQuantiser = 3;

// Values every conversion starts from; preparation and the parameter set change them.
struct EngineOptions {
    int audioSampleRate = 44100;
    int audioChannels = 1;
    AVSampleFormat audioSampleFormat = AV_SAMPLE_FMT_NONE;
    int volume = 256;  // 256 leaves samples unchanged
    int verbosity = 1;
    int scalerFlags = SWS_BICUBIC;
    int frameWidth = 0;
    int frameHeight = 0;
    double frameAspectRatio = 0;  // display aspect ratio of the source picture; 0 = unknown
    AVPixelFormat framePixelFormat = AV_PIX_FMT_NONE;
    AVRational frameRate{0, 0};
    std::string videoCodecName;
    std::string audioCodecName;
    std::string videoBitRate;  // named option "b" of the video encoder, "" = encoder default
    std::string audioBitRate;
    bool sameQuality = false;
    bool videoDisabled = false;
    std::string formatName;
    bool inputIsStdin = false;
};

struct InputFileState {
    InputContextPtr context;
    std::string path;  // as the caller named it, for messages
    int firstStream = 0;
    int streamCount = 0;
    bool endReached = false;
    bool noPacket = false;
    int64_t timeOffset = 0;  // microseconds added to every timestamp of this file
};

struct InputStreamState {
    int fileIndex = 0;
    int streamIndex = 0;
    AVStream* stream = nullptr;
    CodecContextPtr decoder;
    bool notTaken = true;
    bool decodingNeeded = false;
    // Decode-order clock in microseconds, driven by packet decoding timestamps.
    int64_t nextPts = AV_NOPTS_VALUE;
    int64_t pts = 0;
    bool start = true;
    // Presentation time of the decoded data being converted, in microseconds. Decoders reorder
    // pictures and may hold data back, so this is the decoder's own timestamp where it gives one.
    int64_t decodedTime = 0;
    int quality = 0;  // quality of the last decoded picture (lambda units), 0 = none
};

struct OutputStreamState {
    int fileIndex = 0;
    int index = 0;
    AVStream* stream = nullptr;
    CodecContextPtr encoder;
    const AVCodec* codec = nullptr;
    int source = -1;  // index of the mapped InputStreamState, which is also the sync input
    bool encodingNeeded = false;
    int frameNumber = 0;
    // Next output position in encoder time-base units: frames for video, samples for audio.
    int64_t syncPosition = 0;
    // Where the muxer stands: end of the last packet handed to it, in stream time base.
    int64_t muxerTime = 0;
    std::string bitRate;  // named option "b" of the encoder, "" = encoder default

    // Video: scaler from the decoded picture to the encoder's size and pixel format.
    bool scales = false;
    ScalerPtr scaler;
    FramePtr picture;
    int scalerInWidth = 0;
    int scalerInHeight = 0;
    AVPixelFormat scalerInFormat = AV_PIX_FMT_NONE;

    // Audio: decoded samples -> 16-bit interleaved at the encoder's rate and channel count
    // (where the volume applies) -> FIFO of whole encoder frames -> encoder format.
    bool resample = false;
    ResamplerPtr toS16;
    bool toS16Made = false;  // toS16 is null and made for this input when no conversion is needed
    AVSampleFormat toS16Format = AV_SAMPLE_FMT_NONE;
    ChannelLayout toS16Layout;
    int toS16Rate = 0;
    ResamplerPtr toEncoder;
    AudioFifoPtr fifo;
    FramePtr audioFrame;
    int audioFrameCapacity = 0;
    int64_t nextAudioPts = AV_NOPTS_VALUE;
};

// Everything one conversion holds. Its members go in the reverse order of their declaration: the
// encoders before the output, the output (flushing its writer) before the file behind it, the
// decoders before the input. The output's writer keeps the address of outputFd, so the state
// never moves while a conversion runs.
struct ConversionState {
    ConversionState() = default;
    ConversionState(const ConversionState&) = delete;
    ConversionState& operator=(const ConversionState&) = delete;

    std::vector<InputFileState> inputFiles;
    std::vector<InputStreamState> inputStreams;
    FileDescriptor outputFd;  // the file behind the output's own byte writer, when it has one
    OutputContextPtr output;
    std::string outputPath;
    bool headerWritten = false;
    bool variableFrameRate = false;
    std::vector<OutputStreamState> outputStreams;
    ConversionProgressCallback callback = nullptr;
    void* context = nullptr;
    int duplicateFrames = 0;
    int droppedFrames = 0;
    int64_t videoBytes = 0;
    int64_t audioBytes = 0;
    int64_t headerBytes = 0;
    int64_t loopStart = 0;
    std::vector<int16_t> s16Buffer;  // audio work buffer; only grows
};

}  // namespace md

#endif  // MELODRIFT_FFMPEG_ENGINESTATE_H
