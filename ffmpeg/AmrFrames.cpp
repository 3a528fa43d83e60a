#include "ffmpeg/AmrFrames.h"

namespace md {

namespace {

// Frame sizes by frame type (bits 6-3 of the table-of-contents byte), that byte included: the
// speech modes, then comfort noise, then types that carry no speech bits (reserved, lost, none).
constexpr uint8_t kNarrowbandBytes[16] = {13, 14, 16, 18, 20, 21, 27, 32, 6, 1, 1, 1, 1, 1, 1, 1};
constexpr uint8_t kWidebandBytes[16] = {18, 24, 33, 37, 41, 47, 51, 59, 61, 6, 1, 1, 1, 1, 1, 1};

}  // namespace

bool isAmr(AVCodecID codec) { return codec == AV_CODEC_ID_AMR_NB || codec == AV_CODEC_ID_AMR_WB; }

int amrFrameBytes(AVCodecID codec, uint8_t toc) {
    const uint8_t* table = codec == AV_CODEC_ID_AMR_NB ? kNarrowbandBytes : kWidebandBytes;
    return table[(toc >> 3) & 0x0f];
}

}  // namespace md
