#pragma once

#include <string>
#include <string_view>

namespace md::test {

// A named pipe a test feeds by hand, so that a reader (the conversion engine) gets its input in
// the portions and at the moments the test chooses, and waits for more in between. Writes never
// raise SIGPIPE: a reader that went away makes them return false.
class NamedPipe {
  public:
    explicit NamedPipe(std::string path);
    ~NamedPipe();
    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;

    const std::string& path() const { return path_; }
    // Waits for a reader to open the pipe, at most `seconds`.
    bool connect(double seconds = 20);
    // Writes everything, waiting while the pipe is full, at most `seconds`; false when the
    // reader went away or time ran out.
    bool write(std::string_view bytes, double seconds = 20);
    // The reader sees the end of its input.
    void close();

  private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace md::test
