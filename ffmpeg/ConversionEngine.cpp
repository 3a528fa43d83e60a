/*
 * Converts one media file into another container in a single call that returns 1 or 0. The input
 * is opened first and its streams fill the options; a parameter set then overrides them, and the
 * output streams and file are built from the result. After that each output stream is paired with
 * an input stream, the codecs are opened, the header is written and a transcode loop does the
 * work. The steps share the options and a per-conversion state and rely on this order. A failing
 * step logs its message and ends the conversion.
 */
#include "ffmpeg/ConversionEngine.h"

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/time.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ffmpeg/DescriptorIo.h"
#include "ffmpeg/TerminalMode.h"
#include "ffmpeg/TranscodeLoop.h"

namespace md {

namespace {

// A text shorter than the prefix gives false, since the comparison then finds unequal lengths.
bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Counts from an arbitrary point, so only the difference between two readings means anything.
int64_t monotonicMicroseconds() { return av_gettime_relative(); }

// The input-open failure texts, by the library's error code.
void printOpenError(EngineLog& log, const std::string& path, int error) {
    const char* name = path.c_str();
    // Library errors are negative numbers, and AVERROR brings errno values such as ENOENT into the
    // same form, so one switch can hold both kinds.
    switch (error) {
        case AVERROR_DEMUXER_NOT_FOUND:
        case AVERROR_UNKNOWN:
            log.say<EngineMessage::UnknownFormat>(name);
            break;
        case AVERROR_PROTOCOL_NOT_FOUND:
            log.say<EngineMessage::UnsupportedProtocol>(name);
            break;
        case AVERROR(EDOM):
            log.say<EngineMessage::ImageFilenameSyntax>(name);
            break;
        case AVERROR_INVALIDDATA:
            log.say<EngineMessage::HeaderParseError>(name);
            break;
        case AVERROR(ENOMEM):
            log.say<EngineMessage::InputOutOfMemory>(name);
            break;
        case AVERROR(EIO):
            log.say<EngineMessage::InputReadError>(name);
            break;
        case AVERROR(ENOENT):
            log.say<EngineMessage::NoSuchFile>(name);
            break;
        default:
            log.say<EngineMessage::InputOpenError>(name);
            break;
    }
}

// Number options go through one parser with the range checks and texts of the option layer.
bool parseNumber(EngineLog& log, const char* name, const char* text, double min, double max,
                 int* value) {
    char* end = nullptr;
    double number = std::strtod(text, &end);
    // strtod leaves the end pointer at the first character it could not use: an empty text stops
    // at its start and "25fps" at the "f", and both are refused.
    if (end == text || *end != '\0') {
        log.say<EngineMessage::ExpectedNumber>(name, text);
        return false;
    }
    // Both limits are allowed values. The check has to precede the cast, because converting a
    // double outside int's range is undefined; a fraction within it is cut off, so 2.9 would
    // become 2.
    if (number < min || number > max) {
        log.say<EngineMessage::NumberOutOfRange>(name, text, min, max);
        return false;
    }
    *value = static_cast<int>(number);
    return true;
}

// Byte writer on a file descriptor, so that the output file can be created exclusively.
int writeToFile(void* opaque, uint8_t* buffer, int size) {
    int fd = *static_cast<int*>(opaque);
    int done = 0;
    // A write may take fewer bytes than offered, so the rest is offered again from where it
    // stopped. A signal merely causes another try; other errors go back as negative library codes,
    // even when part of the buffer is already written.
    while (done < size) {
        ssize_t n = write(fd, buffer + done, static_cast<size_t>(size - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return AVERROR(errno);
        }
        done += static_cast<int>(n);
    }
    return size;
}

// Lets the muxer return to earlier bytes, which MP4 needs to fill in sizes known only after the
// data is written.
int64_t seekInFile(void* opaque, int64_t offset, int whence) {
    return seekDescriptor(*static_cast<int*>(opaque), offset, whence);
}

// Searches the library's lists, which carry no length but end in a marker value. A null list gives
// false, and so does a search for the marker itself.
template <typename T>
bool contains(const T* list, T terminator, T value) {
    for (; list && *list != terminator; ++list) {
        if (*list == value) return true;
    }
    return false;
}

}  // namespace

ConversionEngine::ConversionEngine(std::atomic<int>& stopFlag)
    : stopFlag_(stopFlag), inputReader_(stopFlag), clock_(&monotonicMicroseconds) {}

// Passing null brings back the monotonic clock, so the stored pointer is not left null.
void ConversionEngine::setClock(ClockFunction clock) {
    clock_ = clock ? clock : &monotonicMicroseconds;
}

// Options, log and state are renewed at the start, so one engine can run conversions one after
// another. The log and the created-file mark are not touched by the cleanup at the end and still
// describe this conversion after the call.
int ConversionEngine::convert(const ConversionRequest& request) {
    options_ = EngineOptions{};
    outputCreated_ = false;
    log_.clear();
    state_.emplace();
    // Whichever way the conversion ends, its files, codecs and buffers go with it.
    struct Release {
        ConversionEngine& engine;
        ~Release() { engine.release(); }
    } release{*this};
    state_->callback = request.callback;
    state_->context = request.context;

    if (!request.inputPath || !request.outputPath || !request.outputFormat) {
        log_.say<EngineMessage::MissingArgument>();
        return 0;
    }
    if (!openInput(request.inputPath)) return 0;

    const ParameterSet* set = chooseParameterSet(request.inputExtension, request.outputFormat);
    if (!set) {
        // Only the engine's own containers: other muxers may write further files of their own.
        log_.say<EngineMessage::UnsuitableOutputFormat>(request.outputFormat);
        return 0;
    }
    // Has to follow openInput, which writes the source's size, rates and formats into the options:
    // what the set leaves unnamed keeps those values. In the reverse order the source would
    // overwrite the set's choices.
    if (!applyParameterSet(*set, request)) return 0;
    state_->variableFrameRate = set->variableFrameRate;
    if (!openOutput(request.outputPath)) return 0;
    if (!prepareTranscoding()) return 0;

    // When standard input carries the media, its mode is left alone.
    if (!options_.inputIsStdin) TerminalMode::enterRaw();
    state_->loopStart = clock_();
    if (loopStartHook_) loopStartHook_();

    int loopResult = 0;
    {
        // The inner block ends the loop object's life while the state it refers to still exists,
        // and before the terminal is restored.
        TranscodeLoop loop(*state_, options_, log_, stopFlag_, reportClock_, clock_);
        loopResult = loop.run();
    }
    TerminalMode::restore();
    // The flag is read once more after the loop, so a conversion stopped on request reports 0 even
    // if the loop itself returned 0.
    return (loopResult == 0 && stopFlag_.load(std::memory_order_relaxed) == 0) ? 1 : 0;
}

// The library calls this in place of its own opener when a demuxer asks for a further file; the
// negative code makes that open fail.
int ConversionEngine::refuseOtherFiles(AVFormatContext*, AVIOContext**, const char*, int,
                                       AVDictionary**) {
    return AVERROR(EPERM);
}

// The library polls this during blocking operations, and a non-zero answer makes them give up.
int ConversionEngine::interruptRequested(void* stopFlag) {
    return static_cast<std::atomic<int>*>(stopFlag)->load(std::memory_order_relaxed);
}

bool ConversionEngine::openInput(const char* path) {
    std::string url = std::strcmp(path, "-") == 0 ? "pipe:" : path;
    // Standard input cannot both carry the media and answer the overwrite question, so convert and
    // openOutputFile look at this before they use the terminal.
    options_.inputIsStdin = startsWith(url, "pipe:") || url == "/dev/stdin";

    // Only local files and pipes, read by the engine's own reader, which a stop request ends
    // even while it waits for data; a file name never turns into a network address.
    int error = inputReader_.open(url);
    AVFormatContext* input = error == 0 ? avformat_alloc_context() : nullptr;
    if (!input) {
        printOpenError(log_, url, error == 0 ? AVERROR(ENOMEM) : error);
        return false;
    }
    // Attached before the open, so that the library reads through it instead of opening the URL
    // itself. The custom flag tells the library that this I/O belongs to the caller and is not to
    // be closed with the context.
    input->pb = inputReader_.io();
    input->flags |= AVFMT_FLAG_CUSTOM_IO;
    input->interrupt_callback = AVIOInterruptCB{&ConversionEngine::interruptRequested, &stopFlag_};
    // Playlists and other pointer formats inside a downloaded file must not make the engine read
    // other files or addresses: the input is already open, so every further open is refused.
    input->io_open = &ConversionEngine::refuseOtherFiles;

    // On failure this call frees the context and clears the pointer, so the error path has nothing
    // to release. Ownership passes to the state only after success.
    error = avformat_open_input(&input, url.c_str(), nullptr, nullptr);
    if (error < 0) {
        printOpenError(log_, url, error);
        return false;
    }
    // Set after the open, so the header is still read in the ordinary way; from here on a packet
    // read may report that no data is ready yet.
    input->flags |= AVFMT_FLAG_NONBLOCK;

    InputFileState file;
    file.context.reset(input);
    file.path = url;
    file.firstStream = 0;
    file.streamCount = static_cast<int>(input->nb_streams);
    state_->inputFiles.push_back(std::move(file));

    if (avformat_find_stream_info(input, nullptr) < 0) {
        log_.say<EngineMessage::NoCodecParameters>(url.c_str());
        return false;
    }
    // Probing reads packets and can find streams the header did not announce, so the count taken
    // earlier is refreshed.
    state_->inputFiles[0].streamCount = static_cast<int>(input->nb_streams);

    // Entries are added in stream order, so an entry's position equals its stream index. The
    // source's properties go into the options as starting values for the output.
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        AVStream* stream = input->streams[i];
        AVCodecParameters* codec = stream->codecpar;
        InputStreamState ist;
        ist.fileIndex = 0;
        ist.streamIndex = static_cast<int>(i);
        ist.stream = stream;
        state_->inputStreams.push_back(std::move(ist));

        if (codec->codec_type == AVMEDIA_TYPE_VIDEO) {
            options_.frameWidth = codec->width;
            options_.frameHeight = codec->height;
            // The container's pixel aspect wins over the codec's when it is set. The shape of the
            // whole picture is pixel aspect times width over height: 720x576 with 16:15 pixels
            // gives 1.333, or 4:3. Zero stands for unknown.
            AVRational aspect = stream->sample_aspect_ratio.num ? stream->sample_aspect_ratio
                                                                : codec->sample_aspect_ratio;
            options_.frameAspectRatio = aspect.num && aspect.den && codec->height
                                            ? av_q2d(aspect) * codec->width / codec->height
                                            : 0;
            options_.framePixelFormat = static_cast<AVPixelFormat>(codec->format);
            AVRational real = stream->r_frame_rate;
            AVRational declared = stream->avg_frame_rate;
            // Compared as fractions, so 50/2 and 25/1 count as equal. A difference is merely
            // logged; the real rate is the one kept.
            if (real.num && real.den && declared.num && declared.den &&
                av_cmp_q(real, declared) != 0 && options_.verbosity >= 0) {
                log_.say<EngineMessage::FrameRateDiffers>(static_cast<int>(i), av_q2d(declared),
                                                          declared.num, declared.den, av_q2d(real),
                                                          real.num, real.den);
            }
            options_.frameRate = real;
        } else if (codec->codec_type == AVMEDIA_TYPE_AUDIO) {
            options_.audioChannels = codec->ch_layout.nb_channels;
            options_.audioSampleRate = codec->sample_rate;
            options_.audioSampleFormat = static_cast<AVSampleFormat>(codec->format);
        }
    }

    // Negated, so that adding it moves the timestamps to begin at zero: a file starting at 1.4
    // seconds has a start time of 1400000 microseconds and an offset of -1400000.
    state_->inputFiles[0].timeOffset = input->start_time != AV_NOPTS_VALUE ? -input->start_time : 0;
    av_dump_format(input, 0, url.c_str(), 0);
    return true;
}

bool ConversionEngine::applyParameterSet(const ParameterSet& set,
                                         const ConversionRequest& request) {
    // volume x 256 would overflow an int long before it means anything audible.
    long long volume = static_cast<long long>(request.volume) * 256;
    // A requested 8388608 gives 2147483648, one more than INT_MAX, and is held at 2147483647.
    options_.volume = static_cast<int>(volume > INT_MAX   ? INT_MAX
                                       : volume < INT_MIN ? INT_MIN
                                                          : volume);
    // Replaces the channel count taken from the source, so mono and surround inputs are also set
    // to two channels.
    if (!parseNumber(log_, "channels", "2", 0, INT_MAX, &options_.audioChannels)) return false;
    if (!parseNumber(log_, "verbose", "-10", -10, 10, &options_.verbosity)) return false;
    options_.formatName = set.container;
    // For anything but "mp4" openOutput then adds no video stream, even when the source has
    // pictures.
    options_.videoDisabled = std::strcmp(request.outputFormat, "mp4") != 0;

    if (set.videoCodec) {
        options_.videoCodecName = set.videoCodec;
        // Fixed quality and a bit rate exclude each other: with the first chosen, the set's rate
        // is not copied, and addVideoStream takes its quantiser branch.
        options_.sameQuality = set.forceSameQuality || request.sameQuality == 1;
        if (!options_.sameQuality && set.videoBitRate) options_.videoBitRate = set.videoBitRate;
        // The source's size survives when the set names none, or when the set permits keeping it
        // and the request asks for that; both conditions are needed.
        if (set.frameSize && !(set.mayKeepSourceSize && request.keepPictureSize == 1)) {
            if (av_parse_video_size(&options_.frameWidth, &options_.frameHeight, set.frameSize) <
                0) {
                log_.say<EngineMessage::IncorrectFrameSize>();
                return false;
            }
        }
        if (set.pixelFormat) {
            options_.framePixelFormat = av_get_pix_fmt(set.pixelFormat);
            if (options_.framePixelFormat == AV_PIX_FMT_NONE) {
                log_.say<EngineMessage::UnknownPixelFormat>(set.pixelFormat);
                return false;
            }
        }
        if (set.frameRate && av_parse_video_rate(&options_.frameRate, set.frameRate) < 0) {
            log_.say<EngineMessage::IncorrectOptionValue>("r", set.frameRate);
            return false;
        }
    }
    if (set.audioCodec) options_.audioCodecName = set.audioCodec;
    if (set.audioBitRate) options_.audioBitRate = set.audioBitRate;
    if (set.sampleRate &&
        !parseNumber(log_, "ar", set.sampleRate, 0, INT_MAX, &options_.audioSampleRate)) {
        return false;
    }
    return true;
}

bool ConversionEngine::openOutput(const char* path) {
    std::string url = std::strcmp(path, "-") == 0 ? "pipe:" : path;
    state_->outputPath = url;
    // Chosen by container name alone: no file name is passed, so the output's extension has no
    // say.
    const AVOutputFormat* format = av_guess_format(options_.formatName.c_str(), nullptr, nullptr);
    if (!format) {
        log_.say<EngineMessage::UnsuitableOutputFormat>(options_.formatName.c_str());
        return false;
    }
    AVFormatContext* output = nullptr;
    int error = avformat_alloc_output_context2(&output, format, nullptr, url.c_str());
    // Handed to the state before the check, so that it is released with the state on any return
    // from here.
    state_->output.reset(output);
    if (error < 0 || !output) {
        printOpenError(log_, url, AVERROR(ENOMEM));
        return false;
    }

    bool inputHasVideo = false;
    bool inputHasAudio = false;
    for (const InputStreamState& ist : state_->inputStreams) {
        inputHasVideo |= ist.stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        inputHasAudio |= ist.stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
    }
    // A kind of stream is made when the input has it and either the container has a default codec
    // for it or an encoder was named.
    bool useVideo = (format->video_codec != AV_CODEC_ID_NONE || !options_.videoCodecName.empty()) &&
                    inputHasVideo && !options_.videoDisabled;
    bool useAudio = (format->audio_codec != AV_CODEC_ID_NONE || !options_.audioCodecName.empty()) &&
                    inputHasAudio;
    if (useVideo && !addVideoStream()) return false;
    if (useAudio && !addAudioStream()) return false;

    // The file comes after the streams, so a failure to set those up neither leaves a new file
    // behind nor asks about overwriting one. Formats flagged AVFMT_NOFILE need no file opened for
    // them.
    if (!(format->flags & AVFMT_NOFILE) && !openOutputFile(url)) return false;

    state_->output->max_delay = 700000;
    return true;
}

// A missing encoder is not an error yet: the codec stays null and openCodecs reports it with the
// id stored here. The new stream belongs to the output context, while the encoder context belongs
// to the stream state.
bool ConversionEngine::newOutputStream(AVMediaType type, const std::string& codecName,
                                       AVCodecID formatCodec, OutputStreamState& ost) {
    AVFormatContext* output = state_->output.get();
    AVStream* stream = avformat_new_stream(output, nullptr);
    const AVCodec* codec = codecName.empty() ? avcodec_find_encoder(formatCodec)
                                             : avcodec_find_encoder_by_name(codecName.c_str());
    AVCodecContext* encoder = stream ? avcodec_alloc_context3(codec) : nullptr;
    if (!encoder) {
        log_.say<EngineMessage::StreamAllocationFailed>();
        return false;
    }
    ost.index = stream->index;
    ost.stream = stream;
    ost.encoder.reset(encoder);
    ost.codec = codec;
    encoder->codec_type = type;
    encoder->codec_id = codec ? codec->id : formatCodec;
    // Containers such as MP4 keep the codec's setup data in the file header rather than in the
    // packets, and the encoder has to know this before it is opened.
    if (output->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    return true;
}

bool ConversionEngine::addVideoStream() {
    OutputStreamState ost;
    if (!newOutputStream(AVMEDIA_TYPE_VIDEO, options_.videoCodecName,
                         state_->output->oformat->video_codec, ost))
        return false;
    AVStream* stream = ost.stream;
    AVCodecContext* encoder = ost.encoder.get();
    const AVCodec* codec = ost.codec;

    AVRational rate = options_.frameRate.num > 0 && options_.frameRate.den > 0 ? options_.frameRate
                                                                               : AVRational{25, 1};
    if (codec && codec->supported_framerates) {
        rate =
            codec->supported_framerates[av_find_nearest_q_idx(rate, codec->supported_framerates)];
    }
    // MPEG-4 part 2 counts time in 16 bits.
    if (rate.num > 65535) av_reduce(&rate.num, &rate.den, rate.num, rate.den, 65535);
    encoder->framerate = rate;
    // The time base is the rate inverted, which is why the limit above concerns the numerator:
    // 25/1 becomes ticks of 1/25 second.
    encoder->time_base = av_inv_q(rate);
    encoder->width = options_.frameWidth;
    encoder->height = options_.frameHeight;
    if (options_.frameAspectRatio > 0 && encoder->width > 0 && encoder->height > 0) {
        // Turns the shape of the whole picture back into a pixel aspect for the output size: 1.333
        // at 320x240 gives 1.333 x 240 / 320 = 1, square pixels.
        encoder->sample_aspect_ratio =
            av_d2q(options_.frameAspectRatio * encoder->height / encoder->width, 255);
    }
    stream->sample_aspect_ratio = encoder->sample_aspect_ratio;
    encoder->pix_fmt = options_.framePixelFormat;
    // An encoder that lists its formats gets its first one when the wanted one is absent.
    // prepareTranscoding later compares the result with the source and sets up a conversion if
    // they differ.
    if (codec && codec->pix_fmts && !contains(codec->pix_fmts, AV_PIX_FMT_NONE, encoder->pix_fmt)) {
        encoder->pix_fmt = codec->pix_fmts[0];
    }
    if (options_.sameQuality) {
        // A fixed quantiser: each picture carries its own quality; global quality is the
        // fallback for pictures that come without one, never the invalid quantiser 0.
        encoder->flags |= AV_CODEC_FLAG_QSCALE;
        encoder->global_quality = kFixedQuantiser * FF_QP2LAMBDA;
    } else if (!options_.videoBitRate.empty()) {
        ost.bitRate = options_.videoBitRate;
    }
    if (!encoder->rc_initial_buffer_occupancy) {
        encoder->rc_initial_buffer_occupancy = encoder->rc_buffer_size * 3 / 4;
    }
    encoder->intra_dc_precision = 0;
    state_->outputStreams.push_back(std::move(ost));
    return true;
}

bool ConversionEngine::addAudioStream() {
    OutputStreamState ost;
    if (!newOutputStream(AVMEDIA_TYPE_AUDIO, options_.audioCodecName,
                         state_->output->oformat->audio_codec, ost))
        return false;
    AVCodecContext* encoder = ost.encoder.get();
    const AVCodec* codec = ost.codec;
    if (!options_.audioBitRate.empty()) {
        ost.bitRate = options_.audioBitRate;
    }
    encoder->sample_fmt = options_.audioSampleFormat;
    if (codec && codec->sample_fmts &&
        !contains(codec->sample_fmts, AV_SAMPLE_FMT_NONE, encoder->sample_fmt)) {
        encoder->sample_fmt = codec->sample_fmts[0];
    }
    // Two channels always; as a layout, plain stereo.
    av_channel_layout_default(&encoder->ch_layout, options_.audioChannels);
    encoder->sample_rate = options_.audioSampleRate;
    // One tick per sample: at 44100 Hz, a second is 44100 ticks.
    encoder->time_base = AVRational{1, encoder->sample_rate};
    state_->outputStreams.push_back(std::move(ost));
    return true;
}

bool ConversionEngine::openOutputFile(const std::string& url) {
    AVFormatContext* output = state_->output.get();
    // A pipe has no earlier contents to protect, so it goes around the exclusive creation below
    // and leaves the created-file mark false.
    if (startsWith(url, "pipe:")) {
        AVDictionary* ioOptions = nullptr;
        av_dict_set(&ioOptions, "protocol_whitelist", "pipe", 0);
        int error = avio_open2(&output->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, &ioOptions);
        av_dict_free(&ioOptions);
        if (error < 0) {
            log_.say<EngineMessage::OutputOpenFailed>(url.c_str());
            return false;
        }
        return true;
    }

    // Any other name is a local file. Exclusive creation: an existing file is never replaced
    // without the user's yes, not even one that appears between a check and the open.
    std::string path = startsWith(url, "file:") ? url.substr(5) : url;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
        // The question needs someone at a terminal on standard input; without that the existing
        // file stays and the conversion fails.
        if (options_.inputIsStdin || !TerminalMode::standardInputIsTerminal()) {
            log_.say<EngineMessage::OutputExists>(url.c_str());
            return false;
        }
        log_.ask<EngineMessage::OverwriteQuestion>(url.c_str());
        std::string answer = TerminalMode::readLine();
        // An empty line counts as no. Just the first letter matters, so "yes" and "Y" both agree.
        if (answer.empty() || (answer[0] != 'y' && answer[0] != 'Y')) {
            log_.say<EngineMessage::NotOverwriting>();
            return false;
        }
        // The old contents are gone from this moment, even if a later step fails.
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    }
    if (fd < 0) {
        log_.say<EngineMessage::OutputOpenFailed>(url.c_str());
        return false;
    }
    // True for a new file and for an overwritten one, and it stays true when a later step fails.
    outputCreated_ = true;
    // The descriptor must rest in the state before its address is taken below, because the write
    // and seek callbacks read it through that address on each call.
    state_->outputFd = FileDescriptor(fd);
    const int bufferSize = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(bufferSize));
    AVIOContext* io = buffer ? avio_alloc_context(buffer, bufferSize, 1, state_->outputFd.address(),
                                                  nullptr, &writeToFile, &seekInFile)
                             : nullptr;
    if (!io) {
        // The buffer passes to the I/O context only once that exists, so here it is freed by hand;
        // av_free accepts null.
        av_free(buffer);
        log_.say<EngineMessage::OutputOpenFailed>(url.c_str());
        return false;
    }
    output->pb = io;
    output->flags |= AVFMT_FLAG_CUSTOM_IO;
    return true;
}

bool ConversionEngine::prepareTranscoding() {
    AVFormatContext* output = state_->output.get();
    // An output takes the first input stream of its type that is still marked as not taken. If
    // there is none, it shares the last stream of that type; with no stream of the type at all,
    // the conversion ends.
    for (OutputStreamState& ost : state_->outputStreams) {
        AVMediaType type = ost.encoder->codec_type;
        int found = -1;
        int last = -1;
        for (std::size_t i = 0; i < state_->inputStreams.size(); ++i) {
            InputStreamState& ist = state_->inputStreams[i];
            if (ist.stream->codecpar->codec_type != type) continue;
            last = static_cast<int>(i);
            if (ist.notTaken) {
                found = static_cast<int>(i);
                break;
            }
        }
        if (found < 0) found = last;
        if (found < 0) {
            av_dump_format(output, 0, state_->outputPath.c_str(), 1);
            log_.say<EngineMessage::NoMatchingInputStream>(ost.fileIndex, ost.index);
            return false;
        }
        state_->inputStreams[found].notTaken = false;
        ost.source = found;
    }
    if (state_->outputStreams.empty()) {
        av_dump_format(output, 0, state_->outputPath.c_str(), 1);
        log_.say<EngineMessage::OutputHasNoStream>(0);
        // Sound is taken whenever there is some, so an output without any stream means the input
        // has none: the line a user is shown says so plainly.
        log_.say<EngineMessage::NoSoundToConvert>();
        return false;
    }
    // Streams nobody converts are not even demuxed: an AIFF conversion never touches the picture.
    for (InputStreamState& ist : state_->inputStreams) {
        if (ist.notTaken) ist.stream->discard = AVDISCARD_ALL;
    }

    for (OutputStreamState& ost : state_->outputStreams) {
        InputStreamState& ist = state_->inputStreams[ost.source];
        AVDictionaryEntry* language = av_dict_get(ist.stream->metadata, "language", nullptr, 0);
        // A language already set on the output stream is kept.
        if (language && !av_dict_get(ost.stream->metadata, "language", nullptr, 0)) {
            av_dict_set(&ost.stream->metadata, "language", language->value, 0);
        }
        AVCodecContext* encoder = ost.encoder.get();
        AVCodecParameters* source = ist.stream->codecpar;
        if (encoder->codec_type == AVMEDIA_TYPE_AUDIO) {
            // Sound is queued as 16-bit samples. For two channels the starting capacity is 1024 /
            // (2 x 2) = 256 samples per channel, and the library enlarges the queue when more is
            // written.
            ost.fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_S16, encoder->ch_layout.nb_channels,
                                               1024 / (2 * encoder->ch_layout.nb_channels)));
            ost.audioFrame.reset(av_frame_alloc());
            if (!ost.fifo || !ost.audioFrame) {
                log_.say<EngineMessage::SoundBufferFailed>();
                return false;
            }
            ost.resample = encoder->sample_rate != source->sample_rate;
        } else {
            if (encoder->pix_fmt == AV_PIX_FMT_NONE) {
                log_.say<EngineMessage::UnknownPixelFormatOfStream>();
                return false;
            }
            // A change of size or of pixel format calls for the scaler; if neither differs, no
            // picture or scaler is allocated.
            ost.scales = encoder->width != source->width || encoder->height != source->height ||
                         encoder->pix_fmt != source->format;
            if (ost.scales) {
                ost.picture.reset(av_frame_alloc());
                if (ost.picture) {
                    // av_frame_get_buffer works out the allocation from these three fields, so
                    // they have to be set first.
                    ost.picture->format = encoder->pix_fmt;
                    ost.picture->width = encoder->width;
                    ost.picture->height = encoder->height;
                }
                if (!ost.picture || av_frame_get_buffer(ost.picture.get(), 0) < 0) {
                    log_.say<EngineMessage::PictureBufferFailed>();
                    return false;
                }
                ost.scaler.reset(sws_getContext(source->width, source->height,
                                                static_cast<AVPixelFormat>(source->format),
                                                encoder->width, encoder->height, encoder->pix_fmt,
                                                options_.scalerFlags, nullptr, nullptr, nullptr));
                if (!ost.scaler) {
                    log_.say<EngineMessage::ScalerFailed>();
                    return false;
                }
            }
            ost.scalerInWidth = source->width;
            ost.scalerInHeight = source->height;
            ost.scalerInFormat = static_cast<AVPixelFormat>(source->format);
        }
        // Marked before openCodecs runs, since that opens decoders just for marked streams.
        ist.decodingNeeded = true;
        ost.encodingNeeded = true;
    }

    // Has to precede the header, which is written from the stream parameters that openCodecs
    // copies out of the opened encoders.
    if (!openCodecs()) return false;

    for (InputStreamState& ist : state_->inputStreams) {
        ist.pts = 0;
        ist.nextPts = AV_NOPTS_VALUE;
        ist.start = true;
    }

    if (avformat_write_header(output, nullptr) < 0) {
        log_.say<EngineMessage::HeaderWriteFailed>(0);
        return false;
    }
    // Stays unset when the header fails, so the state tells whether the output was properly begun.
    state_->headerWritten = true;
    av_dump_format(output, 0, state_->outputPath.c_str(), 1);
    return true;
}

bool ConversionEngine::openCodecs() {
    for (OutputStreamState& ost : state_->outputStreams) {
        if (!ost.codec) {
            log_.say<EngineMessage::EncoderNotFound>(static_cast<int>(ost.encoder->codec_id),
                                                     ost.fileIndex, ost.index);
            return false;
        }
        AVDictionary* encoderOptions = nullptr;
        // Passed as text because the library's option parser understands suffixes: "128k" means
        // 128000 bits per second.
        if (!ost.bitRate.empty()) av_dict_set(&encoderOptions, "b", ost.bitRate.c_str(), 0);
        int error = avcodec_open2(ost.encoder.get(), ost.codec, &encoderOptions);
        // The open call leaves options it did not recognise in the dictionary, so it is freed
        // whether or not the open succeeded.
        av_dict_free(&encoderOptions);
        if (error < 0) {
            log_.say<EngineMessage::EncoderOpenFailed>(ost.fileIndex, ost.index);
            return false;
        }
        // This is a warning and does not end the conversion. Rates are in bits per second, so
        // "128" without its "k" would bring it up.
        if (ost.encoder->bit_rate > 0 && ost.encoder->bit_rate < 1000) {
            log_.say<EngineMessage::BitRateTooLow>();
        }
        // Copied after the open, because opening is what fills in the encoder's setup data.
        if (avcodec_parameters_from_context(ost.stream->codecpar, ost.encoder.get()) < 0) {
            log_.say<EngineMessage::EncoderOpenFailed>(ost.fileIndex, ost.index);
            return false;
        }
        ost.stream->time_base = ost.encoder->time_base;
        state_->headerBytes += ost.encoder->extradata_size;
    }
    for (InputStreamState& ist : state_->inputStreams) {
        if (!ist.decodingNeeded) continue;
        AVCodecParameters* parameters = ist.stream->codecpar;
        const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
        if (!codec) {
            log_.say<EngineMessage::DecoderNotFound>(static_cast<int>(parameters->codec_id),
                                                     ist.fileIndex, ist.streamIndex);
            return false;
        }
        ist.decoder.reset(avcodec_alloc_context3(codec));
        if (!ist.decoder || avcodec_parameters_to_context(ist.decoder.get(), parameters) < 0) {
            log_.say<EngineMessage::DecoderOpenFailed>(ist.fileIndex, ist.streamIndex);
            return false;
        }
        // Tells the decoder the unit in which packet timestamps are counted.
        ist.decoder->pkt_timebase = ist.stream->time_base;
        AVDictionary* decoderOptions = nullptr;
        if (parameters->codec_type == AVMEDIA_TYPE_VIDEO) {
            // Lets the library choose the number of decoding threads for video; sound keeps the
            // default.
            av_dict_set(&decoderOptions, "threads", "auto", 0);
        }
        int error = avcodec_open2(ist.decoder.get(), codec, &decoderOptions);
        av_dict_free(&decoderOptions);
        if (error < 0) {
            log_.say<EngineMessage::DecoderOpenFailed>(ist.fileIndex, ist.streamIndex);
            return false;
        }
    }
    return true;
}

void ConversionEngine::release() {
    // The input closes before the reader that feeds it.
    state_.reset();
    // The reader belongs to the engine rather than to the state, so dropping the state does not
    // close it; the next conversion opens it again.
    inputReader_.close();
}

int ConversionEngine::finish(int value) {
    release();
    return value;
}

}  // namespace md
