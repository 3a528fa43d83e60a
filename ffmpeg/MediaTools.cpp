// The stream tools of mediatools.h. Each call keeps its own FFmpeg contexts on its stack, so
// calls may run side by side and beside a conversion.
#include "ffmpeg/mediatools.h"

#include "ffmpeg/InputReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "ffmpeg/EngineLog.h"
#include "ffmpeg/EngineMessages.h"

namespace {

using md::EngineMessage;
using md::engineMessage;

void say(char* error, int errorSize, const std::string& text) {
    if (!error || errorSize <= 0) return;
    std::snprintf(error, static_cast<size_t>(errorSize), "%s", text.c_str());
}

// The containers a joined stream, its sound or the engine's own result can be.
constexpr const char* kMediaContainers =
    "mpegts,mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,aac,mp3,ac3,eac3";

struct Input {
    AVFormatContext* context = nullptr;
    Input() = default;
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    ~Input() { avformat_close_input(&context); }

    // Opens and reads the stream parameters; an error text, empty on success. The file is read
    // as a media container only: a playlist or list of files (a stream's init section can be
    // one) would have the demuxer open whatever it names.
    std::string open(const char* path) {
        AVDictionary* options = nullptr;
        av_dict_set(&options, "format_whitelist", kMediaContainers, 0);
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        int code = avformat_open_input(&context, path, nullptr, &options);
        av_dict_free(&options);
        if (code < 0)
            return engineMessage<EngineMessage::ToolLibraryError>(
                path, md::libraryErrorText(code).c_str());
        code = avformat_find_stream_info(context, nullptr);
        if (code < 0) return engineMessage<EngineMessage::ToolNoCodecParameters>(path);
        return {};
    }
};

struct Packet {
    AVPacket* packet = av_packet_alloc();
    Packet() = default;
    Packet(const Packet&) = delete;
    Packet& operator=(const Packet&) = delete;
    ~Packet() { av_packet_free(&packet); }
};

bool isMovingPicture(const AVStream* stream) {
    return stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
           !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

int firstStream(const AVFormatContext* context, AVMediaType type) {
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        if (type == AVMEDIA_TYPE_VIDEO ? isMovingPicture(stream)
                                       : stream->codecpar->codec_type == type)
            return static_cast<int>(i);
    }
    return -1;
}

// First and last instants a stream's packets cover, in its time base.
struct Span {
    int64_t first = AV_NOPTS_VALUE;
    int64_t end = AV_NOPTS_VALUE;
};

}  // namespace

extern "C" int probe_media_file(const char* path, MediaFileProbe* probe, char* error,
                                int errorSize) {
    if (!path || !probe) return 0;
    *probe = MediaFileProbe{};
    Input input;
    if (std::string failure = input.open(path); !failure.empty()) {
        say(error, errorSize, failure);
        return 0;
    }
    AVFormatContext* context = input.context;
    std::vector<Span> spans(context->nb_streams);
    Packet packet;
    if (!packet.packet) {
        say(error, errorSize, engineMessage<EngineMessage::ToolOutOfMemory>());
        return 0;
    }
    int code = 0;
    while ((code = av_read_frame(context, packet.packet)) >= 0) {
        AVPacket* p = packet.packet;
        if (p->stream_index >= 0 && static_cast<unsigned>(p->stream_index) < spans.size()) {
            int64_t start = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
            if (start != AV_NOPTS_VALUE) {
                Span& span = spans[static_cast<size_t>(p->stream_index)];
                int64_t end = start + std::max<int64_t>(p->duration, 0);
                if (span.first == AV_NOPTS_VALUE || start < span.first) span.first = start;
                if (span.end == AV_NOPTS_VALUE || end > span.end) span.end = end;
            }
        }
        av_packet_unref(p);
    }
    if (code != AVERROR_EOF) {
        say(error, errorSize,
            engineMessage<EngineMessage::ToolLibraryError>(path,
                                                           md::libraryErrorText(code).c_str()));
        return 0;
    }
    bool started = false;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        bool picture = isMovingPicture(stream);
        bool sound = stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
        if (picture) ++probe->video_streams;
        if (sound) ++probe->audio_streams;
        const Span& span = spans[i];
        if (span.first == AV_NOPTS_VALUE) continue;
        long long length = av_rescale_q(span.end - span.first, stream->time_base, AV_TIME_BASE_Q);
        long long start = av_rescale_q(span.first, stream->time_base, AV_TIME_BASE_Q);
        probe->duration_us = std::max(probe->duration_us, length);
        if (picture) probe->video_duration_us = std::max(probe->video_duration_us, length);
        if (sound) probe->audio_duration_us = std::max(probe->audio_duration_us, length);
        if (!started || start < probe->start_us) probe->start_us = start;
        started = true;
    }
    if (probe->video_streams + probe->audio_streams == 0) {
        say(error, errorSize, engineMessage<EngineMessage::ToolNoStream>(path));
        return 0;
    }
    return 1;
}

namespace {

struct Output {
    AVFormatContext* context = nullptr;
    std::string path;
    bool created = false;
    bool done = false;
    ~Output() {
        if (context) {
            if (!(context->oformat->flags & AVFMT_NOFILE)) avio_closep(&context->pb);
            avformat_free_context(context);
        }
        if (created && !done) ::unlink(path.c_str());
    }
};

// One input stream copied into the output.
struct Lane {
    AVFormatContext* input = nullptr;
    int inputIndex = -1;
    AVStream* output = nullptr;
    Packet pending;
    bool hasPending = false;
    bool ended = false;
    // Taken off every timestamp so that the result starts at 0, in the input's time base.
    int64_t shift = 0;

    // Reads the next packet of this lane's stream; false at the end or on an error (`code`).
    bool fill(int& code) {
        while (!hasPending && !ended) {
            code = av_read_frame(input, pending.packet);
            if (code < 0) {
                ended = true;
                if (code == AVERROR_EOF) code = 0;
                return false;
            }
            if (pending.packet->stream_index == inputIndex)
                hasPending = true;
            else
                av_packet_unref(pending.packet);
        }
        return hasPending;
    }

    AVRational timeBase() const { return input->streams[inputIndex]->time_base; }

    // The pending packet's instant as it is read, before the shift.
    int64_t readTime() const {
        const AVPacket* p = pending.packet;
        return p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
    }

    int64_t time() const { return readTime() - shift; }

    // Whether the file's timestamps mean anything beside another file's: a raw sound stream's
    // are only counted from its own first frame.
    bool hasClock() const {
        for (const char* raw : {"aac", "mp3", "ac3", "eac3"})
            if (std::strcmp(input->iformat->name, raw) == 0) return false;
        return true;
    }
};

// Sets each lane's shift from its first pending packet (a lane without one keeps 0). Lanes on
// one clock share the earliest start so the offset between them stays.
void alignStarts(Lane (&lanes)[2]) {
    bool shared = true;
    int64_t earliest = INT64_MAX;
    for (Lane& lane : lanes) {
        if (!lane.hasPending || lane.readTime() == AV_NOPTS_VALUE) return;
        shared = shared && lane.hasClock();
        earliest =
            std::min(earliest, av_rescale_q(lane.readTime(), lane.timeBase(), AV_TIME_BASE_Q));
    }
    for (Lane& lane : lanes) {
        int64_t own = lane.readTime();
        lane.shift =
            shared ? std::min(own, av_rescale_q(earliest, AV_TIME_BASE_Q, lane.timeBase())) : own;
    }
}

std::string addLane(Lane& lane, AVFormatContext* output, AVFormatContext* input, int index) {
    lane.input = input;
    lane.inputIndex = index;
    lane.output = avformat_new_stream(output, nullptr);
    if (!lane.output || !lane.pending.packet)
        return engineMessage<EngineMessage::ToolOutOfMemory>();
    const AVStream* source = input->streams[index];
    if (avcodec_parameters_copy(lane.output->codecpar, source->codecpar) < 0)
        return engineMessage<EngineMessage::ToolStreamCopyFailed>();
    // The MP4 muxer picks its own tag for the codec; a tag from another container may be wrong.
    lane.output->codecpar->codec_tag = 0;
    lane.output->time_base = source->time_base;
    return {};
}

}  // namespace

extern "C" int mux_media_files(const char* videoPath, const char* audioPath, const char* outputPath,
                               char* error, int errorSize) {
    if (!videoPath || !audioPath || !outputPath) return 0;
    Input video;
    Input audio;
    if (std::string failure = video.open(videoPath); !failure.empty()) {
        say(error, errorSize, failure);
        return 0;
    }
    if (std::string failure = audio.open(audioPath); !failure.empty()) {
        say(error, errorSize, failure);
        return 0;
    }
    int videoIndex = firstStream(video.context, AVMEDIA_TYPE_VIDEO);
    int audioIndex = firstStream(audio.context, AVMEDIA_TYPE_AUDIO);
    if (videoIndex < 0 || audioIndex < 0) {
        say(error, errorSize,
            videoIndex < 0 ? engineMessage<EngineMessage::ToolNoVideoStream>(videoPath)
                           : engineMessage<EngineMessage::ToolNoAudioStream>(audioPath));
        return 0;
    }

    Output output;
    output.path = outputPath;
    if (avformat_alloc_output_context2(&output.context, nullptr, "mp4", outputPath) < 0 ||
        !output.context) {
        say(error, errorSize, engineMessage<EngineMessage::ToolNoMp4Container>());
        return 0;
    }
    Lane lanes[2];
    for (auto [lane, input, index] : {std::tuple{&lanes[0], video.context, videoIndex},
                                      std::tuple{&lanes[1], audio.context, audioIndex}}) {
        if (std::string failure = addLane(*lane, output.context, input, index); !failure.empty()) {
            say(error, errorSize, failure);
            return 0;
        }
    }
    // Created here first, exclusively: a file that already has this name is never replaced.
    int fd = ::open(outputPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        say(error, errorSize,
            engineMessage<EngineMessage::ToolLibraryError>(outputPath, std::strerror(errno)));
        return 0;
    }
    ::close(fd);
    output.created = true;
    int code = avio_open(&output.context->pb, outputPath, AVIO_FLAG_WRITE);
    if (code >= 0) code = avformat_write_header(output.context, nullptr);
    if (code < 0) {
        say(error, errorSize,
            engineMessage<EngineMessage::ToolLibraryError>(outputPath,
                                                           md::libraryErrorText(code).c_str()));
        return 0;
    }
    // Always the lane whose next packet comes first, so that the muxer never has to hold back
    // one whole stream while waiting for the other.
    for (bool aligned = false;; aligned = true) {
        int readCode = 0;
        for (Lane& lane : lanes) {
            lane.fill(readCode);
            if (readCode < 0) {
                say(error, errorSize,
                    engineMessage<EngineMessage::ToolReadFailed>(
                        md::libraryErrorText(readCode).c_str()));
                return 0;
            }
        }
        if (!aligned) alignStarts(lanes);
        Lane* next = nullptr;
        for (Lane& lane : lanes) {
            if (!lane.hasPending) continue;
            if (!next ||
                av_compare_ts(lane.time(), lane.timeBase(), next->time(), next->timeBase()) < 0)
                next = &lane;
        }
        if (!next) break;
        AVPacket* p = next->pending.packet;
        if (p->pts != AV_NOPTS_VALUE) p->pts -= next->shift;
        if (p->dts != AV_NOPTS_VALUE) p->dts -= next->shift;
        av_packet_rescale_ts(p, next->timeBase(), next->output->time_base);
        p->stream_index = next->output->index;
        p->pos = -1;
        next->hasPending = false;
        code = av_interleaved_write_frame(output.context, p);
        if (code < 0) {
            say(error, errorSize,
                engineMessage<EngineMessage::ToolWriteFailed>(md::libraryErrorText(code).c_str()));
            return 0;
        }
    }
    code = av_write_trailer(output.context);
    if (code < 0) {
        say(error, errorSize,
            engineMessage<EngineMessage::ToolLibraryError>(outputPath,
                                                           md::libraryErrorText(code).c_str()));
        return 0;
    }
    output.done = true;
    return 1;
}

namespace {

// Pictures the desktop player plays, per container family.
bool playableIn(const char* demuxer, AVCodecID codec) {
    std::string name = demuxer ? demuxer : "";
    if (name.find("mp4") != std::string::npos || name.find("mov") != std::string::npos)
        return codec == AV_CODEC_ID_H264 || codec == AV_CODEC_ID_HEVC ||
               codec == AV_CODEC_ID_MPEG4 || codec == AV_CODEC_ID_H263;
    if (name.find("matroska") != std::string::npos || name.find("webm") != std::string::npos)
        return codec == AV_CODEC_ID_VP8 || codec == AV_CODEC_ID_VP9 || codec == AV_CODEC_ID_AV1;
    return false;
}

}  // namespace

extern "C" int probe_playable_video(const char* path, char* error, int errorSize) {
    if (!path) return 0;
    // Opened without waiting and checked before anything is read: a named pipe must not block
    // the caller, a device must not be read at all.
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        say(error, errorSize, std::string(path) + ": " + std::strerror(errno));
        return 0;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        say(error, errorSize, std::string(path) + ": not a regular file");
        return 0;
    }
    std::atomic<int> neverStop{0};
    md::InputReader reader(neverStop);
    AVFormatContext* context = nullptr;
    AVDictionary* options = nullptr;
    int result = 0;
    if (reader.open("pipe:" + std::to_string(fd)) == 0 && (context = avformat_alloc_context())) {
        context->pb = reader.io();
        context->flags |= AVFMT_FLAG_CUSTOM_IO;
        context->probesize = 64 * 1024;
        av_dict_set(&options, "format_whitelist", "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm", 0);
        int code = avformat_open_input(&context, "", nullptr, &options);
        if (code < 0) {
            say(error, errorSize, std::string(path) + ": " + md::libraryErrorText(code));
        } else {
            for (unsigned i = 0; i < context->nb_streams && !result; ++i) {
                const AVStream* stream = context->streams[i];
                if (isMovingPicture(stream) &&
                    playableIn(context->iformat->name, stream->codecpar->codec_id))
                    result = 1;
            }
            if (!result) say(error, errorSize, std::string(path) + ": no picture the player plays");
        }
        avformat_close_input(&context);
    }
    av_dict_free(&options);
    reader.close();
    ::close(fd);
    return result;
}
