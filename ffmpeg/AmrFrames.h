// AMR speech as 3GP and MP4 files store it: one sample of the track may pack several 20 ms
// frames, each led by its table-of-contents byte, whose frame type fixes the frame's size. The
// decoders take one frame per packet and drop the rest of a longer one, so the engine hands them
// the frames one by one.
#ifndef MELODRIFT_FFMPEG_AMRFRAMES_H
#define MELODRIFT_FFMPEG_AMRFRAMES_H

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdint>

namespace md {

// Every AMR frame, narrowband or wideband, holds 20 ms of sound.
constexpr int64_t kAmrFrameMicroseconds = 20000;

// True for the codecs whose packets are split into frames.
bool isAmr(AVCodecID codec);
// Bytes of the frame whose first byte is `toc`, that byte included (AMR-NB when `codec` is
// AV_CODEC_ID_AMR_NB, else AMR-WB).
int amrFrameBytes(AVCodecID codec, uint8_t toc);

}  // namespace md

#endif  // MELODRIFT_FFMPEG_AMRFRAMES_H
