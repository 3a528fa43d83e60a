/*
 * Frees an output container together with its byte writer, and moves channel layouts and file
 * descriptors so that one object at a time owns each.
 */
#include "ffmpeg/LibraryHandles.h"

#include <unistd.h>

#include <utility>

namespace md {

void OutputContextFree::operator()(AVFormatContext* output) const {
    if (output->flags & AVFMT_FLAG_CUSTOM_IO) {
        // The engine's own writer: what it still buffers goes to the file before it is freed.
        if (output->pb) {
            avio_flush(output->pb);
            // Freeing the context leaves its buffer allocated, so the buffer goes first, while the
            // context still points to it.
            av_freep(&output->pb->buffer);
            avio_context_free(&output->pb);
        }
    } else if (output->pb && !(output->oformat->flags & AVFMT_NOFILE)) {
        avio_closep(&output->pb);
    }
    avformat_free_context(output);
}

ChannelLayout::ChannelLayout(ChannelLayout&& other) noexcept
    : layout_(std::exchange(other.layout_, AVChannelLayout{})) {}

ChannelLayout& ChannelLayout::operator=(ChannelLayout&& other) noexcept {
    if (this != &other) {
        av_channel_layout_uninit(&layout_);
        // The source is left zeroed, so its destructor cannot free a custom order's channel map a
        // second time.
        layout_ = std::exchange(other.layout_, AVChannelLayout{});
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    // 0 is a valid descriptor; a negative value means nothing is owned.
    if (fd_ >= 0) ::close(fd_);
}

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

}  // namespace md
