// The engine's byte source for its input: a local file or a pipe, read through a custom
// AVIOContext so that a stop request ends even a read that waits for data. A named pipe without a
// writer, a stalled download or an idle terminal on standard input would otherwise block the
// conversion thread inside the library, where no stop request reaches it.
#ifndef MELODRIFT_FFMPEG_INPUTREADER_H
#define MELODRIFT_FFMPEG_INPUTREADER_H

extern "C" {
#include <libavformat/avio.h>
}

#include <atomic>
#include <string>

namespace md {

// Conversion thread only, apart from the stop flag, which any thread may set.
class InputReader {
  public:
    explicit InputReader(const std::atomic<int>& stopFlag) : stopFlag_(stopFlag) {}
    ~InputReader();
    InputReader(const InputReader&) = delete;
    InputReader& operator=(const InputReader&) = delete;

    // Opens "pipe:" (standard input), "pipe:N" (descriptor N, left open at the end), "file:PATH"
    // or a plain path, without waiting for a writer. 0, or the library error code.
    int open(const std::string& url);
    // The byte reader for avformat_open_input; owned by this object, valid until close().
    AVIOContext* io() const { return io_; }
    // Frees the reader and closes what open() opened.
    void close();

  private:
    static int read(void* opaque, uint8_t* buffer, int size);
    static int64_t seek(void* opaque, int64_t offset, int whence);
    // Waits until the descriptor can be read or the stop flag is set; false on a stop.
    bool waitForData();

    const std::atomic<int>& stopFlag_;
    int fd_ = -1;
    bool ownsFd_ = false;
    bool regular_ = false;  // a regular file: reads never wait, seeks work
    AVIOContext* io_ = nullptr;
};

}  // namespace md

#endif  // MELODRIFT_FFMPEG_INPUTREADER_H
