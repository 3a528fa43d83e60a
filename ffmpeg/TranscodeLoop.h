// The inner half of a conversion: reads the prepared input packet by packet, decodes, converts
// sound and picture, encodes, writes interleaved, and reports progress. Conversion thread only.
#ifndef MELODRIFT_FFMPEG_TRANSCODELOOP_H
#define MELODRIFT_FFMPEG_TRANSCODELOOP_H

#include <atomic>
#include <cstdint>
#include <vector>

#include "ffmpeg/EngineLog.h"
#include "ffmpeg/EngineState.h"

namespace md {

class TranscodeLoop {
  public:
    using ClockFunction = int64_t (*)();

    // reportClock is process-wide (-1 = never set); stopFlag is written by other threads, and by
    // the loop itself when the user presses "q" in the terminal.
    TranscodeLoop(ConversionState& state, const EngineOptions& options, EngineLog& log,
                  std::atomic<int>& stopFlag, int64_t& reportClock, ClockFunction clock);
    TranscodeLoop(const TranscodeLoop&) = delete;
    TranscodeLoop& operator=(const TranscodeLoop&) = delete;

    // 0 when the loop and its end ran without error, negative on error.
    int run();

  private:
    enum class Outcome { Ok, DecodeError, Fatal };

    bool userAskedToStop();
    Outcome outputPacket(InputStreamState& ist, int istIndex, AVPacket* packet);
    // Sends one packet (none: the end of input) to the decoder and converts what comes out.
    Outcome decode(InputStreamState& ist, int istIndex, const AVPacket* packet);
    // Sends the frames packed in one sample of an AMR track to the decoder one by one.
    Outcome decodeAmrFrames(InputStreamState& ist, int istIndex, const AVPacket* packet);
    bool doAudioOut(OutputStreamState& ost, InputStreamState& ist, const AVFrame* decoded);
    bool makeS16Converter(OutputStreamState& ost, const AVFrame* decoded);
    bool encodeAudio(OutputStreamState& ost, const int16_t* samples, int count, int padTo);
    // Reads `count` samples of the FIFO into fifoOut_.
    bool readFifo(OutputStreamState& ost, int count);
    bool flushAudio(OutputStreamState& ost);
    bool doVideoOut(OutputStreamState& ost, InputStreamState& ist, AVFrame* decoded);
    bool sendToEncoder(OutputStreamState& ost, const AVFrame* frame);
    bool writePacket(OutputStreamState& ost, AVPacket* packet);
    void reportProgress(bool isLast);

    ConversionState& state_;
    const EngineOptions& options_;
    EngineLog& log_;
    std::atomic<int>& stopFlag_;
    int64_t& reportClock_;
    ClockFunction clock_;
    bool watchKeys_;
    PacketPtr packet_;
    PacketPtr encoded_;
    PacketPtr piece_;  // one frame of a packet that packs several
    FramePtr decoded_;
    std::vector<int16_t> fifoOut_;  // one encoder frame read from the FIFO
};

}  // namespace md

#endif  // MELODRIFT_FFMPEG_TRANSCODELOOP_H
