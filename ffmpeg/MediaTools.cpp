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
#include <deque>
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

    // An MP4 muxer for `target`, streams still to be added; an error text, empty on success.
    std::string allocate(const char* target) {
        path = target;
        if (avformat_alloc_output_context2(&context, nullptr, "mp4", target) < 0 || !context)
            return engineMessage<EngineMessage::ToolNoMp4Container>();
        return {};
    }

    // Creates the file and writes the header once every stream is added.
    std::string begin() {
        // Created here first, exclusively: a file that already has this name is never replaced.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return engineMessage<EngineMessage::ToolLibraryError>(path.c_str(),
                                                                  std::strerror(errno));
        ::close(fd);
        created = true;
        int code = avio_open(&context->pb, path.c_str(), AVIO_FLAG_WRITE);
        if (code >= 0) code = avformat_write_header(context, nullptr);
        if (code < 0)
            return engineMessage<EngineMessage::ToolLibraryError>(
                path.c_str(), md::libraryErrorText(code).c_str());
        return {};
    }

    std::string end() {
        int code = av_write_trailer(context);
        if (code < 0)
            return engineMessage<EngineMessage::ToolLibraryError>(
                path.c_str(), md::libraryErrorText(code).c_str());
        done = true;
        return {};
    }
};

// One output stream and the input stream copied into it at the moment.
struct Lane {
    AVFormatContext* input = nullptr;
    int inputIndex = -1;
    AVStream* output = nullptr;
    Packet pending;
    bool hasPending = false;
    bool ended = true;
    // Taken off every timestamp of the current input, in its time base: the result starts at 0
    // and each later input follows the one before.
    int64_t shift = 0;
    // The last timestamp written, in the output's time base: the muxer takes rising ones only.
    int64_t lastDts = AV_NOPTS_VALUE;
    // What was written, on the result's clock, in microseconds.
    int64_t firstUs = AV_NOPTS_VALUE;
    int64_t endUs = AV_NOPTS_VALUE;

    // Packets of this lane's stream read by another lane on the same input, in order.
    std::deque<AVPacket*> queued;
    // The lanes that may share an input with this one.
    const std::vector<Lane*>* group = nullptr;

    Lane() = default;
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;
    ~Lane() { drop(); }

    void drop() {
        for (AVPacket* p : queued) av_packet_free(&p);
        queued.clear();
        if (pending.packet) av_packet_unref(pending.packet);
        hasPending = false;
    }

    // Copies from `index` of `context` from now on (-1: this input has nothing for the lane).
    void attach(AVFormatContext* context, int index) {
        drop();
        input = context;
        inputIndex = index;
        ended = index < 0;
        shift = 0;
    }

    // Reads the next packet of this lane's stream; false at the end or on an error (`code`). A
    // packet of another lane's stream on the same input is handed to that lane.
    bool fill(int& code) {
        while (!hasPending && !ended) {
            if (!queued.empty()) {
                av_packet_move_ref(pending.packet, queued.front());
                av_packet_free(&queued.front());
                queued.pop_front();
                hasPending = true;
                break;
            }
            code = av_read_frame(input, pending.packet);
            if (code < 0) {
                ended = true;
                if (code == AVERROR_EOF) code = 0;
                return false;
            }
            if (pending.packet->stream_index == inputIndex) {
                hasPending = true;
                break;
            }
            Lane* owner = nullptr;
            if (group)
                for (Lane* other : *group)
                    if (other != this && other->input == input && !other->ended &&
                        other->inputIndex == pending.packet->stream_index)
                        owner = other;
            AVPacket* moved = owner ? av_packet_alloc() : nullptr;
            if (moved) {
                av_packet_move_ref(moved, pending.packet);
                owner->queued.push_back(moved);
            } else {
                av_packet_unref(pending.packet);
            }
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

    long long writtenUs() const {
        return firstUs == AV_NOPTS_VALUE ? 0 : static_cast<long long>(endUs - firstUs);
    }
};

// Sets each lane's shift from its first pending packet so that the earliest starts at
// `offsetUs`. Lanes on one clock share the earliest start so the offset between them stays.
void alignStarts(const std::vector<Lane*>& lanes, int64_t offsetUs) {
    bool shared = true;
    int64_t earliest = INT64_MAX;
    for (Lane* lane : lanes) {
        if (!lane->hasPending || lane->readTime() == AV_NOPTS_VALUE) continue;
        shared = shared && lane->hasClock();
        earliest =
            std::min(earliest, av_rescale_q(lane->readTime(), lane->timeBase(), AV_TIME_BASE_Q));
    }
    if (earliest == INT64_MAX) return;
    for (Lane* lane : lanes) {
        if (!lane->hasPending || lane->readTime() == AV_NOPTS_VALUE) continue;
        int64_t own = lane->readTime();
        int64_t base =
            shared ? std::min(own, av_rescale_q(earliest, AV_TIME_BASE_Q, lane->timeBase())) : own;
        lane->shift = base - av_rescale_q(offsetUs, AV_TIME_BASE_Q, lane->timeBase());
    }
}

std::string addLane(Lane& lane, AVFormatContext* output, AVFormatContext* input, int index) {
    lane.attach(input, index);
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

// Copies the lanes' current inputs into the output, always the lane whose next packet comes
// first, so that the muxer never has to hold back one whole stream while waiting for the other.
// The earliest packet lands at `offsetUs`. An error text, empty on success.
std::string copyInterleaved(AVFormatContext* output, const std::vector<Lane*>& lanes,
                            int64_t offsetUs) {
    for (Lane* lane : lanes) lane->group = &lanes;
    for (bool aligned = false;; aligned = true) {
        int readCode = 0;
        for (Lane* lane : lanes) {
            lane->fill(readCode);
            if (readCode < 0)
                return engineMessage<EngineMessage::ToolReadFailed>(
                    md::libraryErrorText(readCode).c_str());
        }
        if (!aligned) alignStarts(lanes, offsetUs);
        Lane* next = nullptr;
        for (Lane* lane : lanes) {
            if (!lane->hasPending) continue;
            if (!next ||
                av_compare_ts(lane->time(), lane->timeBase(), next->time(), next->timeBase()) < 0)
                next = lane;
        }
        if (!next) return {};
        AVPacket* p = next->pending.packet;
        if (p->pts != AV_NOPTS_VALUE) p->pts -= next->shift;
        if (p->dts != AV_NOPTS_VALUE) p->dts -= next->shift;
        av_packet_rescale_ts(p, next->timeBase(), next->output->time_base);
        // Rounding where one input meets the next may leave a timestamp on the last one.
        if (p->dts != AV_NOPTS_VALUE && next->lastDts != AV_NOPTS_VALUE &&
            p->dts <= next->lastDts) {
            p->dts = next->lastDts + 1;
            if (p->pts != AV_NOPTS_VALUE && p->pts < p->dts) p->pts = p->dts;
        }
        if (p->dts != AV_NOPTS_VALUE) next->lastDts = p->dts;
        int64_t at = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
        if (at != AV_NOPTS_VALUE) {
            AVRational base = next->output->time_base;
            int64_t startUs = av_rescale_q(at, base, AV_TIME_BASE_Q);
            int64_t endUs =
                av_rescale_q(at + std::max<int64_t>(p->duration, 0), base, AV_TIME_BASE_Q);
            if (next->firstUs == AV_NOPTS_VALUE || startUs < next->firstUs) next->firstUs = startUs;
            if (next->endUs == AV_NOPTS_VALUE || endUs > next->endUs) next->endUs = endUs;
        }
        p->stream_index = next->output->index;
        p->pos = -1;
        next->hasPending = false;
        int code = av_interleaved_write_frame(output, p);
        if (code < 0)
            return engineMessage<EngineMessage::ToolWriteFailed>(
                md::libraryErrorText(code).c_str());
    }
}

// Whether a later input's stream can continue a lane without re-encoding.
bool continues(const AVStream* lane, const AVStream* next) {
    const AVCodecParameters* a = lane->codecpar;
    const AVCodecParameters* b = next->codecpar;
    if (a->codec_id != b->codec_id) return false;
    if (a->codec_type == AVMEDIA_TYPE_VIDEO) return a->width == b->width && a->height == b->height;
    return a->sample_rate == b->sample_rate && a->ch_layout.nb_channels == b->ch_layout.nb_channels;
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
    Lane lanes[2];
    std::string failure = output.allocate(outputPath);
    if (failure.empty()) failure = addLane(lanes[0], output.context, video.context, videoIndex);
    if (failure.empty()) failure = addLane(lanes[1], output.context, audio.context, audioIndex);
    if (failure.empty()) failure = output.begin();
    if (failure.empty()) failure = copyInterleaved(output.context, {&lanes[0], &lanes[1]}, 0);
    if (failure.empty()) failure = output.end();
    if (!failure.empty()) {
        say(error, errorSize, failure);
        return 0;
    }
    return 1;
}

extern "C" int remux_media_files(const char* const* inputPaths, int count, const char* outputPath,
                                 MediaFileProbe* written, char* error, int errorSize) {
    if (!inputPaths || count < 1 || !outputPath) return 0;
    if (written) *written = MediaFileProbe{};
    Output output;
    Lane lanes[2];  // picture, sound
    std::vector<Lane*> used;
    std::string failure = output.allocate(outputPath);
    for (int part = 0; part < count && failure.empty(); ++part) {
        const char* path = inputPaths[part];
        Input input;
        failure = path ? input.open(path) : engineMessage<EngineMessage::ToolNoStream>("");
        if (!failure.empty()) break;
        int indexes[2] = {firstStream(input.context, AVMEDIA_TYPE_VIDEO),
                          firstStream(input.context, AVMEDIA_TYPE_AUDIO)};
        if (part == 0) {
            for (int kind = 0; kind < 2 && failure.empty(); ++kind) {
                if (indexes[kind] < 0) continue;
                failure = addLane(lanes[kind], output.context, input.context, indexes[kind]);
                used.push_back(&lanes[kind]);
            }
            if (failure.empty() && used.empty())
                failure = engineMessage<EngineMessage::ToolNoStream>(path);
            if (failure.empty()) failure = output.begin();
        } else {
            for (int kind = 0; kind < 2; ++kind) {
                // A part may lack what the first had (a silent advert), never add to it.
                bool fits = indexes[kind] < 0 ||
                            (lanes[kind].output &&
                             continues(lanes[kind].output, input.context->streams[indexes[kind]]));
                if (!fits) failure = engineMessage<EngineMessage::ToolPartsDiffer>(path);
                if (lanes[kind].output) lanes[kind].attach(input.context, indexes[kind]);
            }
        }
        if (!failure.empty()) break;
        // Each part follows the end of the longest stream before it.
        int64_t offsetUs = 0;
        for (Lane* lane : used)
            if (lane->endUs != AV_NOPTS_VALUE) offsetUs = std::max(offsetUs, lane->endUs);
        failure = copyInterleaved(output.context, used, offsetUs);
        for (Lane* lane : used) lane->attach(nullptr, -1);
    }
    if (failure.empty()) failure = output.end();
    if (!failure.empty()) {
        say(error, errorSize, failure);
        return 0;
    }
    if (written) {
        bool started = false;
        for (int kind = 0; kind < 2; ++kind) {
            const Lane& lane = lanes[kind];
            if (!lane.output) continue;
            (kind == 0 ? written->video_streams : written->audio_streams) = 1;
            (kind == 0 ? written->video_duration_us : written->audio_duration_us) =
                lane.writtenUs();
            written->duration_us = std::max(written->duration_us, lane.writtenUs());
            if (lane.firstUs == AV_NOPTS_VALUE) continue;
            if (!started || lane.firstUs < written->start_us) written->start_us = lane.firstUs;
            started = true;
        }
    }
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

extern "C" void media_tools_log_to(int fd) { md::setLibraryLogDestination(fd < 0 ? -1 : fd); }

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
