// Seams for the engine's tests: a virtual microsecond clock, a fresh report clock, and a hook
// that runs when the transcoding loop starts. Not for production callers.
#ifndef MELODRIFT_FFMPEG_ENGINETESTING_H
#define MELODRIFT_FFMPEG_ENGINETESTING_H

#include <cstdint>

namespace md::engine_testing {

// Replaces the engine's microsecond clock; nullptr restores the real monotonic clock.
void setClock(int64_t (*now)());
// Forgets when progress was last reported, as in a new process.
void resetReportClock();
// Called on the conversion thread right after the loop start time is taken; nullptr removes it.
void setLoopStartHook(void (*hook)());

}  // namespace md::engine_testing

#endif  // MELODRIFT_FFMPEG_ENGINETESTING_H
