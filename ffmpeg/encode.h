// Conversion engine: turns one media file into an AIFF music file or an MP4 movie with the
// FFmpeg libraries. C-callable so that any front end (command line, desktop app) can drive it.
//
// Threads: `convert_media_file` blocks and runs on the caller's thread (a background thread in
// the apps); the progress callback is called on that same thread. `request_conversion_stop` may be
// called from any thread at any time. One conversion at a time per process: a call made while
// another conversion runs returns 0 at once and leaves the running one alone.
#ifndef MELODRIFT_FFMPEG_ENCODE_H
#define MELODRIFT_FFMPEG_ENCODE_H

#ifdef __cplusplus
extern "C" {
#endif

// Progress of a running conversion: `position` is the output's current time in microseconds,
// `duration` the input's total duration in microseconds as its container declares it (a very
// large negative number when unknown). Called on the conversion thread: hand any user-interface
// work over to the user-interface thread.
typedef void (*ConversionProgressCallback)(void* context, float position, float duration);

// Converts `input_path` into a new file at `output_path`.
//   input_path       UTF-8 path of the file to read; "-" reads standard input.
//   output_path      UTF-8 path of the file to create; "-" writes standard output. An existing
//                    file is never replaced silently: when standard input is a terminal the user
//                    is asked "Overwrite ? [y/N]", otherwise the call fails and leaves it alone.
//   is_tablet        1 keeps the source picture size for MP4 output, 0 scales it to 400x300.
//   progress         may be NULL.
//   context          handed back unchanged as the callback's first argument.
//   volume           loudness factor (1 = unchanged, 2 = twice as loud, clipped).
//   same_quality     MP4 only: 1 encodes the picture at the source's quality, 0 at 1800 kbit/s.
//   input_extension  lower-case extension of the input without the dot ("mp4", "ts", ...).
//   output_format    "aif" (16-bit big-endian PCM, 22050 Hz stereo, no picture) or "mp4".
// Returns 1 when the conversion ran to its end without error and without a stop request,
// else 0. After a failure or a stop a partial output file may remain; the caller removes it.
// Diagnostics go to standard error (or see `conversion_log_to`); the last one is also kept
// (`conversion_last_message`).
int convert_media_file(const char* input_path, const char* output_path, int is_tablet,
                       ConversionProgressCallback progress, void* context, int volume,
                       int same_quality, const char* input_extension, const char* output_format);

// Asks the running conversion to stop before it reads its next packet; the output is still
// finished (trailer written) and the call returns 0. Any thread, any time. The request stays set
// until the next `convert_media_file` call starts.
void request_conversion_stop(void);

// 1 when a stop was requested during or after the last conversion, else 0. Lets the caller tell
// a user's stop from a failure after `convert_media_file` returned 0.
int conversion_stop_requested(void);

// Closes and frees everything the engine still holds (files, codecs, buffers) and returns
// `value` unchanged. The engine calls it at the end of every conversion; calling it again is
// harmless. While a conversion runs on another thread it only returns `value`.
int finish_conversion(int value);

// The last diagnostic line the engine printed to standard error during the last conversion,
// without its line end; "" when it printed none. The text says why a conversion failed, e.g.
// "Output file #0 does not contain any stream". The pointer stays valid, and the text unchanged,
// until the next `convert_media_file` call starts; read it after the call returned.
const char* conversion_last_message(void);

// Where the diagnostics of the conversions that start after this call go, the engine's own lines
// and the FFmpeg libraries' log alike: `fd`, a file descriptor the caller keeps open while
// conversions run (2, standard error, is the default), or -1 for nowhere. The last message is
// kept either way. A question that awaits the user's answer ("Overwrite ? [y/N]") still goes to
// standard error. Any thread.
void conversion_log_to(int fd);

// 1 when the last conversion created its output file (or replaced it after the user's yes), so
// that a failed one may remove it; 0 when it opened none, as when it refused to replace a file
// that was already there, which is not the caller's to delete. Read after the call returned.
int conversion_output_created(void);

#ifdef __cplusplus
}
#endif

#endif  // MELODRIFT_FFMPEG_ENCODE_H
