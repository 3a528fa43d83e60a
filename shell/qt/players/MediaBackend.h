#pragma once

namespace md {

// Steers GStreamer, which plays for Qt Multimedia, away from its own AIFF parser: that parser
// pushes its first samples before the decoder's pad is linked whenever it does not open the
// process's first pipeline, so an AIFF after any other item stalls while loading (or fails) at
// random. Without it the libav plugin set (needed anyway for AAC and H.264) opens AIFF with
// FFmpeg's demuxer, which waits for its link. Has effect only before GStreamer starts, so it is
// called before the application object and again by each player, in case one starts first; a rank
// the user set for the same element wins.
void prepareMediaBackend();

}  // namespace md
