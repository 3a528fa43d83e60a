// Stream tools of the engine module: reading a media file through to learn what it holds, and
// putting files together into one MP4 without re-encoding (a picture-only file with a
// sound-only one, or parts one after another).
// C-callable, like encode.h, and exported by the same module.
//
// Threads: any thread, any number at once; they share nothing with each other or with a running
// conversion. Each call blocks until it is done. `error` (may be NULL) receives one line saying
// why a call failed, cut to `error_size` bytes with its terminating zero.
#ifndef MELODRIFT_FFMPEG_MEDIATOOLS_H
#define MELODRIFT_FFMPEG_MEDIATOOLS_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MediaFileProbe {
    // Length of the longest stream, measured from the first to the end of the last packet of
    // that stream, in microseconds.
    long long duration_us;
    int video_streams;  // pictures that move (cover pictures are not counted)
    int audio_streams;
    // When the earliest stream starts, on the file's own clock, in microseconds: 0 for a file
    // that plays from its first instant, more when its start is blank.
    long long start_us;
    // Lengths of the longest moving-picture stream and of the longest sound stream, measured as
    // `duration_us` is; 0 when there is none.
    long long video_duration_us;
    long long audio_duration_us;
} MediaFileProbe;

// Opens the file and reads every packet of it. Returns 1 when the whole file could be read and
// holds at least one audio or video stream, with `probe` filled in; 0 otherwise.
int probe_media_file(const char* path, MediaFileProbe* probe, char* error, int error_size);

// Writes a new MP4 at `output_path` with the first video stream of `video_path` and the first
// audio stream of `audio_path`, packets copied as they are, interleaved by time. The result
// starts at 0: when both files run on one clock (a broadcast one may start hours in) their
// earliest timestamp is taken off both, so the offset between picture and sound stays; a file
// without a clock of its own (raw ADTS or MP3 sound) starts where the other starts. The output must
// not exist yet (it is never replaced). Returns 1 on success; 0 otherwise, with the partial
// output removed.
int mux_media_files(const char* video_path, const char* audio_path, const char* output_path,
                    char* error, int error_size);

// Writes a new MP4 at `output_path` with the first video and the first audio stream of each of
// the `count` inputs, one input after another, packets copied as they are: the first input starts
// at 0 and each later one follows the end of the one before, whatever its own clock (the parts of
// a stream between two discontinuities each restart theirs). The first input decides which
// streams the result has; a later one may lack one of them but must otherwise hold the same
// codecs. `written` (may be NULL) measures what was written, as probe_media_file would read it
// back. The output must not exist yet. Returns 1 on success; 0 otherwise, with the partial
// output removed.
int remux_media_files(const char* const* input_paths, int count, const char* output_path,
                      MediaFileProbe* written, char* error, int error_size);

// Where the libraries' warnings go while the stream tools read and write ("Packet corrupt",
// "Estimating duration from bitrate"): a file descriptor the host keeps open, 2 (standard error,
// the default) or -1 for nowhere. The libraries have one log for the whole module, so this is
// also where a conversion's library messages go until the conversion chooses its own
// destination (see `conversion_log_to`). Any thread.
void media_tools_log_to(int fd);

// Whether the desktop's video player plays the file: a regular file (anything else, a named
// pipe or a device, is refused before it is read) whose container is MP4/MOV/M4V/3GP with
// H.264, HEVC, MPEG-4 or H.263 pictures, or Matroska/WebM with VP8, VP9 or AV1 pictures. Only
// those demuxers are tried and only the file's header is read, so the answer is quick.
// Returns 1 when it plays, 0 otherwise.
int probe_playable_video(const char* path, char* error, int error_size);

#ifdef __cplusplus
}
#endif

#endif  // MELODRIFT_FFMPEG_MEDIATOOLS_H
