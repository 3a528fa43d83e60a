/*
 * Runs a conversion from first packet to trailer: it reads from the input whose output lags most,
 * repairs timestamps, decodes, fits sound and pictures to the encoders, and writes their packets
 * to one muxer. Each decoded frame goes to every encoding output fed by its stream, through a
 * sound path with a FIFO or a picture path with a scaler. A null packet or frame means the end of
 * the data and makes each stage give out what it still holds, in the order decoder, resampler,
 * FIFO, encoder. A refused packet costs only its own data, while a failure on the output side ends
 * the run. The packets, the decoded frame and the sample buffers are reused throughout, so each
 * stage must finish with them before the next packet is read.
 */
#include "ffmpeg/TranscodeLoop.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
#include <libavutil/time.h>
}

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ffmpeg/AmrFrames.h"
#include "ffmpeg/TerminalMode.h"

namespace md {

namespace {

constexpr int64_t kReportInterval = 500000;                 // microseconds between progress reports
constexpr int64_t kDiscontinuityLimit = 10 * AV_TIME_BASE;  // larger timestamp jumps are repaired
constexpr int kNoPacketSleep = 10000;                       // microseconds

// The comparison gives 0 for equal, 1 for different and a negative number for an error, so layouts
// that cannot be compared count as different and the converter is made again.
bool sameLayout(const AVChannelLayout& a, const AVChannelLayout& b) {
    return av_channel_layout_compare(&a, &b) == 0;
}

}  // namespace

// Keys are watched only when standard input is a terminal and not the media input, since polling
// for a key would eat bytes of the stream. The allocations may fail here; run() checks them before
// anything uses them.
TranscodeLoop::TranscodeLoop(ConversionState& state, const EngineOptions& options, EngineLog& log,
                             std::atomic<int>& stopFlag, int64_t& reportClock, ClockFunction clock)
    : state_(state),
      options_(options),
      log_(log),
      stopFlag_(stopFlag),
      reportClock_(reportClock),
      clock_(clock),
      watchKeys_(!options.inputIsStdin && TerminalMode::standardInputIsTerminal()),
      packet_(av_packet_alloc()),
      encoded_(av_packet_alloc()),
      piece_(av_packet_alloc()),
      decoded_(av_frame_alloc()) {}

bool TranscodeLoop::userAskedToStop() {
    // The stop request is honoured for every input, standard input included: it is how a
    // command line's Ctrl-C handler and the app's stop button end a conversion.
    if (stopFlag_.load(std::memory_order_relaxed)) return true;
    // Any other key is read and dropped.
    if (watchKeys_ && TerminalMode::pollKey() == 'q') {
        // "q" stops like the stop button, so the partial output is not taken for a result.
        stopFlag_.store(1, std::memory_order_relaxed);
        return true;
    }
    return false;
}

// Gives 0 on success and -1 on a fatal error. A stop by the user also leads through the flush and
// the trailer and can give 0, so the caller has to look at the stop flag to tell a stopped
// conversion from a complete one.
int TranscodeLoop::run() {
    if (!packet_ || !encoded_ || !piece_ || !decoded_) {
        log_.say<EngineMessage::OutOfMemory>();
        return -1;
    }
    for (;;) {
        if (userAskedToStop()) break;

        // Feed the output that lags behind most; its source file is the one to read next.
        int chosen = -1;
        double earliest = 0;
        bool someFileWaits = false;
        for (std::size_t i = 0; i < state_.outputStreams.size(); ++i) {
            OutputStreamState& ost = state_.outputStreams[i];
            const InputFileState& file =
                state_.inputFiles[state_.inputStreams[ost.source].fileIndex];
            // A file that had no packet ready is passed over, so that one slow input does not hold
            // up outputs fed by another.
            if (file.noPacket) {
                someFileWaits = true;
                continue;
            }
            if (file.endReached || ost.frameNumber >= INT_MAX) continue;
            // Both branches give seconds. A picture output uses the position of its next picture:
            // position 300 with a time base of 1001/30000 is 10.01 s. A sound output uses the end
            // of the last packet handed to the muxer.
            double time = ost.encoder->codec_type == AVMEDIA_TYPE_VIDEO
                              ? ost.syncPosition * av_q2d(ost.encoder->time_base)
                              : ost.muxerTime * av_q2d(ost.stream->time_base);
            if (chosen < 0 || time < earliest) {
                chosen = static_cast<int>(i);
                earliest = time;
            }
        }
        // Nothing can be fed now. If no file is waiting, the outputs are all finished and the loop
        // ends; otherwise the marks are cleared and the files are tried again after a short sleep,
        // which keeps the loop from spinning.
        if (chosen < 0) {
            if (!someFileWaits) break;
            for (InputFileState& file : state_.inputFiles) file.noPacket = false;
            av_usleep(kNoPacketSleep);
            continue;
        }
        // From about 9.2e12 seconds on, the time in microseconds would no longer fit an int64_t.
        if (earliest >= static_cast<double>(INT64_MAX) / 1000000) break;

        const int fileIndex = state_.inputStreams[state_.outputStreams[chosen].source].fileIndex;
        InputFileState& file = state_.inputFiles[fileIndex];
        int error = av_read_frame(file.context.get(), packet_.get());
        if (error == AVERROR(EAGAIN)) {
            file.noPacket = true;
            continue;
        }
        // The end of the file and other read errors are treated alike: this input is finished, its
        // outputs are no longer chosen, and the loop goes on with the remaining files.
        if (error < 0) {
            file.endReached = true;
            continue;
        }
        // Time has passed since the waiting files were marked, so they get another chance as soon
        // as some file delivers.
        for (InputFileState& each : state_.inputFiles) each.noPacket = false;

        const int istIndex = file.firstStream + packet_->stream_index;
        // A packet index outside the file's own range has no entry in inputStreams, so the range
        // test has to stand before the lookup. The packet is released on this path too, because
        // packet_ is reused.
        if (packet_->stream_index >= file.streamCount || state_.inputStreams[istIndex].notTaken) {
            av_packet_unref(packet_.get());
            continue;
        }
        InputStreamState& ist = state_.inputStreams[istIndex];
        AVRational timeBase = ist.stream->time_base;
        // timeOffset is in microseconds and packet times are in stream units. An offset of
        // -2000000 becomes -180000 in a 1/90000 time base.
        int64_t shift = av_rescale_q(file.timeOffset, AV_TIME_BASE_Q, timeBase);
        if (packet_->dts != AV_NOPTS_VALUE) packet_->dts += shift;
        if (packet_->pts != AV_NOPTS_VALUE) packet_->pts += shift;

        if ((file.context->iformat->flags & AVFMT_TS_DISCONT) && packet_->dts != AV_NOPTS_VALUE &&
            ist.nextPts != AV_NOPTS_VALUE) {
            int64_t packetTime = av_rescale_q(packet_->dts, timeBase, AV_TIME_BASE_Q);
            // nextPts is where this packet was expected. Say 20 s was expected and the packet says
            // 50 s: delta is 30000000, the file's offset drops by 30 s, and the packet lands on 20
            // s. A step back of more than a microsecond behind the last known time is repaired in
            // the same way, even when it is shorter than the limit.
            int64_t delta = packetTime - ist.nextPts;
            if (std::llabs(delta) > kDiscontinuityLimit || packetTime + 1 < ist.pts) {
                file.timeOffset -= delta;
                // This packet was already shifted by the old offset, so it takes the correction
                // directly; later packets of the file get it through timeOffset.
                int64_t correction = av_rescale_q(delta, AV_TIME_BASE_Q, timeBase);
                packet_->dts -= correction;
                if (packet_->pts != AV_NOPTS_VALUE) packet_->pts -= correction;
                if (options_.verbosity > 2) {
                    log_.say<EngineMessage::TimestampDiscontinuity>(
                        static_cast<long long>(delta), static_cast<long long>(file.timeOffset));
                }
            }
        }

        Outcome outcome = outputPacket(ist, istIndex, packet_.get());
        av_packet_unref(packet_.get());
        if (outcome == Outcome::Fatal) return -1;
        if (outcome == Outcome::DecodeError && options_.verbosity >= 0) {
            log_.say<EngineMessage::DecodeError>(ist.fileIndex, ist.streamIndex);
        }
        reportProgress(false);
    }

    // The decoders are emptied before the trailer is written, because delayed frames still turn
    // into packets. This also happens after a stop, so what was read so far reaches the output.
    for (std::size_t i = 0; i < state_.inputStreams.size(); ++i) {
        InputStreamState& ist = state_.inputStreams[i];
        if (ist.decodingNeeded &&
            outputPacket(ist, static_cast<int>(i), nullptr) == Outcome::Fatal) {
            return -1;
        }
    }
    TerminalMode::restore();
    int result = 0;
    // The trailer may only follow a written header. Writing it also sends out the packets that the
    // muxer still holds for interleaving.
    if (state_.headerWritten) {
        int error = av_write_trailer(state_.output.get());
        if (error < 0) {
            // A file without its trailer is not a finished conversion (a full disk, say).
            log_.say<EngineMessage::TrailerWriteFailed>(0, libraryErrorText(error).c_str());
            result = -1;
        }
    }
    reportProgress(true);
    return result;
}

// Keeps the stream's clock, in microseconds, and passes the packet on to be decoded. A packet's
// dts sets both pts and nextPts; without one the clock runs on from the durations that decode()
// adds. A null packet drains the decoder and then the outputs fed by this stream.
TranscodeLoop::Outcome TranscodeLoop::outputPacket(InputStreamState& ist, int istIndex,
                                                   AVPacket* packet) {
    AVStream* stream = ist.stream;
    if (ist.nextPts == AV_NOPTS_VALUE) ist.nextPts = ist.pts;
    if (packet && packet->dts != AV_NOPTS_VALUE) {
        ist.nextPts = ist.pts = av_rescale_q(packet->dts, stream->time_base, AV_TIME_BASE_Q);
    }
    AVCodecContext* decoder = ist.decoder.get();
    if (!ist.decodingNeeded || !decoder) return Outcome::Ok;
    // An empty packet would tell the decoder that its input has ended.
    if (packet && packet->size == 0) return Outcome::Ok;

    Outcome outcome = packet && isAmr(decoder->codec_id) ? decodeAmrFrames(ist, istIndex, packet)
                                                         : decode(ist, istIndex, packet);
    if (outcome == Outcome::Fatal || packet) return outcome;

    // End of input: what the resampler, the FIFO and the encoders still hold goes out.
    for (OutputStreamState& ost : state_.outputStreams) {
        if (ost.source != istIndex || !ost.encodingNeeded) continue;
        // The order matters for sound: doAudioOut with a null frame moves the resampler's
        // remainder towards the FIFO or the encoder, and only then does flushAudio empty the FIFO
        // and end the encoder. An encoder that has been told of the end takes no more samples.
        bool ok = ost.encoder->codec_type == AVMEDIA_TYPE_AUDIO
                      ? doAudioOut(ost, ist, nullptr) && flushAudio(ost)
                      : sendToEncoder(ost, nullptr);
        if (!ok) return Outcome::Fatal;
    }
    return Outcome::Ok;
}

// Cuts a packet that holds several AMR frames into pieces and decodes them one by one, each with
// its own time. The loop moves on only by the piece's size, so amrFrameBytes must give at least 1
// for every first byte. A refused piece is remembered in the result while the others still go
// through.
TranscodeLoop::Outcome TranscodeLoop::decodeAmrFrames(InputStreamState& ist, int istIndex,
                                                      const AVPacket* packet) {
    const AVCodecID codec = ist.decoder->codec_id;
    const AVRational timeBase = ist.stream->time_base;
    Outcome outcome = Outcome::Ok;
    int offset = 0;
    for (int64_t index = 0; offset < packet->size; ++index) {
        // A last frame cut short still goes to the decoder, which judges it.
        const int bytes =
            std::min(amrFrameBytes(codec, packet->data[offset]), packet->size - offset);
        // The new reference keeps the data alive by itself, so moving the data pointer into the
        // middle does not disturb its release, and the whole packet stays with the caller.
        if (av_packet_ref(piece_.get(), packet) < 0) return Outcome::DecodeError;
        piece_->data += offset;
        piece_->size = bytes;
        // The shift is worked out from the frame's index each time instead of adding up rounded
        // steps, so rounding errors do not grow along the packet.
        const int64_t shift = av_rescale_q(index * kAmrFrameMicroseconds, AV_TIME_BASE_Q, timeBase);
        if (piece_->pts != AV_NOPTS_VALUE) piece_->pts += shift;
        if (piece_->dts != AV_NOPTS_VALUE) piece_->dts += shift;
        piece_->duration = av_rescale_q(kAmrFrameMicroseconds, AV_TIME_BASE_Q, timeBase);
        Outcome frame = decode(ist, istIndex, piece_.get());
        av_packet_unref(piece_.get());
        if (frame == Outcome::Fatal) return frame;
        // A frame the decoder refuses costs that frame only, not the rest of the sample.
        if (frame == Outcome::DecodeError) outcome = frame;
        offset += bytes;
    }
    return outcome;
}

// Sends one packet and takes every frame the decoder has ready, since one packet may give none or
// several. A null packet starts draining; errors are then not reported and only end the loop.
TranscodeLoop::Outcome TranscodeLoop::decode(InputStreamState& ist, int istIndex,
                                             const AVPacket* packet) {
    AVStream* stream = ist.stream;
    AVCodecContext* decoder = ist.decoder.get();
    int error = avcodec_send_packet(decoder, packet);
    if (error < 0 && error != AVERROR_EOF && packet) return Outcome::DecodeError;

    const AVMediaType type = decoder->codec_type;
    int frames = 0;
    for (;;) {
        error = avcodec_receive_frame(decoder, decoded_.get());
        if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) break;
        if (error < 0) {
            if (packet) return Outcome::DecodeError;
            break;
        }
        if (++frames > 1 && options_.verbosity > 0) {
            log_.say<EngineMessage::MultipleFramesInPacket>(ist.streamIndex);
        }
        // pts becomes the expected start of this frame, and nextPts is then moved on by its
        // length. decodedTime prefers the time found by the decoder and falls back to the expected
        // one.
        ist.pts = ist.nextPts;
        ist.decodedTime =
            decoded_->best_effort_timestamp != AV_NOPTS_VALUE
                ? av_rescale_q(decoded_->best_effort_timestamp, stream->time_base, AV_TIME_BASE_Q)
                : ist.pts;
        if (type == AVMEDIA_TYPE_AUDIO) {
            int bytesPerSample =
                av_get_bytes_per_sample(static_cast<AVSampleFormat>(decoded_->format));
            int64_t channels = decoded_->ch_layout.nb_channels;
            // The test keeps zeros out of the divisions below. For 1024 stereo samples of 16 bits
            // at 44100 Hz, bytes is 4096 and nextPts grows by 500000 * 4096 / 88200 = 23219
            // microseconds.
            if (bytesPerSample > 0 && channels > 0 && decoded_->sample_rate > 0) {
                int64_t bytes = int64_t{decoded_->nb_samples} * channels * bytesPerSample;
                ist.nextPts += (AV_TIME_BASE / bytesPerSample) * bytes /
                               (int64_t{decoded_->sample_rate} * channels);
            }
        } else if (type == AVMEDIA_TYPE_VIDEO) {
            ist.quality = decoded_->quality;
            int64_t duration = 0;
            if (decoded_->pkt_duration > 0) {
                duration = av_rescale_q(decoded_->pkt_duration, stream->time_base, AV_TIME_BASE_Q);
            } else {
                // Without a duration the frame rate has to do: 30000/1001 gives 33367
                // microseconds. If neither rate is usable the duration stays 0 and nextPts does
                // not move.
                AVRational rate =
                    stream->avg_frame_rate.num ? stream->avg_frame_rate : stream->r_frame_rate;
                if (rate.num > 0 && rate.den > 0)
                    duration = av_rescale(AV_TIME_BASE, rate.den, rate.num);
            }
            ist.nextPts += duration;
        }

        for (OutputStreamState& ost : state_.outputStreams) {
            if (ost.source != istIndex || !ost.encodingNeeded) continue;
            bool ok = true;
            if (type == AVMEDIA_TYPE_AUDIO) ok = doAudioOut(ost, ist, decoded_.get());
            if (type == AVMEDIA_TYPE_VIDEO) ok = doVideoOut(ost, ist, decoded_.get());
            if (!ok) {
                av_frame_unref(decoded_.get());
                return Outcome::Fatal;
            }
        }
        av_frame_unref(decoded_.get());
    }
    return Outcome::Ok;
}

// Prepares the step from decoded sound to interleaved 16-bit samples at the encoder's rate and
// channel count. True with an empty toS16 means that the samples already fit and doAudioOut copies
// them directly.
bool TranscodeLoop::makeS16Converter(OutputStreamState& ost, const AVFrame* decoded) {
    ChannelLayout decodedLayout;
    // A decoder may give only a channel count. The default layout for that count gives the
    // resampler something definite to work with and makes the comparison with the previous frame
    // meaningful.
    if (decoded->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(decodedLayout.get(), decoded->ch_layout.nb_channels);
    } else if (av_channel_layout_copy(decodedLayout.get(), &decoded->ch_layout) < 0) {
        log_.say<EngineMessage::SoundOutOfMemory>();
        return false;
    }
    const auto format = static_cast<AVSampleFormat>(decoded->format);
    // toS16Made is kept apart from toS16 because sound that passes unchanged has no converter, yet
    // its settings are already known.
    if (ost.toS16Made && ost.toS16Format == format && ost.toS16Rate == decoded->sample_rate &&
        sameLayout(*ost.toS16Layout, *decodedLayout)) {
        return true;
    }
    // Made again whenever the decoded sound changes its format, layout or rate midway.
    ost.toS16.reset();
    ost.toS16Layout = std::move(decodedLayout);
    AVChannelLayout* layout = ost.toS16Layout.get();
    ost.toS16Format = format;
    ost.toS16Rate = decoded->sample_rate;
    ost.toS16Made = true;

    AVCodecContext* encoder = ost.encoder.get();
    const int inChannels = layout->nb_channels;
    const int outChannels = encoder->ch_layout.nb_channels;
    ost.resample = decoded->sample_rate != encoder->sample_rate || inChannels != outChannels;
    if (!ost.resample && format == AV_SAMPLE_FMT_S16) return true;  // passes as it is

    if (ost.resample && format != AV_SAMPLE_FMT_S16) {
        log_.say<EngineMessage::S16Intermediate>();
    }
    SwrContext* made = nullptr;
    int error =
        swr_alloc_set_opts2(&made, &encoder->ch_layout, AV_SAMPLE_FMT_S16, encoder->sample_rate,
                            layout, format, decoded->sample_rate, 0, nullptr);
    // Ownership is taken before the error is looked at, so each failure further down frees the
    // converter. The options and the matrix must be set before swr_init, which fixes the settings.
    ResamplerPtr converter(made);
    if (ost.resample) {
        // A resampler that does not take these settings would filter the sound differently.
        if (error >= 0) error = av_opt_set_int(converter.get(), "filter_size", 16, 0);
        if (error >= 0) error = av_opt_set_int(converter.get(), "phase_shift", 10, 0);
        if (error >= 0) error = av_opt_set_int(converter.get(), "linear_interp", 0, 0);
        if (error >= 0) error = av_opt_set_double(converter.get(), "cutoff", 0.8, 0);
        if (error >= 0 && inChannels == 1 && outChannels == 2) {
            // Mono becomes the same sound on both sides, at its own level.
            const double both[2] = {1.0, 1.0};
            // The matrix holds one weight for each output side, and the stride of 1 is the number
            // of input channels.
            error = swr_set_matrix(converter.get(), both, 1);
        }
    }
    if (error >= 0) error = swr_init(converter.get());
    if (error >= 0) ost.toS16 = std::move(converter);
    if (error < 0) {
        if (ost.resample) {
            log_.say<EngineMessage::CannotResample>(inChannels, decoded->sample_rate, outChannels,
                                                    encoder->sample_rate);
        } else {
            const char* name = av_get_sample_fmt_name(format);
            log_.say<EngineMessage::CannotConvertSampleFormat>(
                name ? name : "none", av_get_sample_fmt_name(AV_SAMPLE_FMT_S16));
        }
        return false;
    }
    return true;
}

// Turns one decoded frame, or the resampler's remainder when decoded is null, into 16-bit samples,
// applies the volume and feeds the encoder in the portions it wants. False is fatal to the
// conversion; a lost chunk gives true so that the rest goes on.
bool TranscodeLoop::doAudioOut(OutputStreamState& ost, InputStreamState& ist,
                               const AVFrame* decoded) {
    AVCodecContext* encoder = ost.encoder.get();
    const int channels = encoder->ch_layout.nb_channels;
    // This buffer is shared by the sound outputs and only grows. Its contents matter only within
    // one call: they are encoded or copied to the FIFO before it returns.
    std::vector<int16_t>& buffer = state_.s16Buffer;
    int count = 0;
    if (decoded) {
        if (!makeS16Converter(ost, decoded)) return false;
        // For a converter this is an upper bound that includes samples still held inside it; the
        // real number comes from swr_convert.
        int capacity = ost.toS16 ? swr_get_out_samples(ost.toS16.get(), decoded->nb_samples)
                                 : decoded->nb_samples;
        if (capacity <= 0) return true;
        // Two bytes per sample and channel must stay within an int. For stereo the largest
        // capacity that passes is 536870911.
        if (int64_t{capacity} * channels * 2 > INT_MAX) {
            log_.say<EngineMessage::SoundBuffersTooLarge>();
            return false;
        }
        if (buffer.size() < static_cast<std::size_t>(capacity) * channels) {
            buffer.resize(static_cast<std::size_t>(capacity) * channels);
        }
        if (!ost.toS16) {
            std::memcpy(buffer.data(), decoded->data[0],
                        static_cast<std::size_t>(decoded->nb_samples) * channels * 2);
            count = decoded->nb_samples;
        } else {
            auto* out = reinterpret_cast<uint8_t*>(buffer.data());
            count = swr_convert(ost.toS16.get(), &out, capacity,
                                const_cast<const uint8_t**>(decoded->extended_data),
                                decoded->nb_samples);
            if (count < 0) {
                // Only this chunk is lost. Standard error, not standard output, which may be
                // the converted file itself.
                log_.say<EngineMessage::SoundPieceLost>();
                return true;
            }
        }
        // The position of the oldest sample still waiting, which is the next to be encoded, so the
        // FIFO's content is subtracted before this chunk is added. At 22050 Hz a time of 2000000
        // microseconds is sample 44100; with 500 samples waiting, the position is 43600.
        ost.syncPosition = std::llrint(static_cast<double>(ist.decodedTime) / AV_TIME_BASE *
                                       encoder->sample_rate) -
                           av_audio_fifo_size(ost.fifo.get());
    } else {
        // Without a converter no samples are held back. When draining, syncPosition is left where
        // encodeAudio moved it, as there is no new source time.
        if (!ost.toS16) return true;
        int capacity = swr_get_out_samples(ost.toS16.get(), 0);
        if (capacity <= 0) return true;
        if (buffer.size() < static_cast<std::size_t>(capacity) * channels) {
            buffer.resize(static_cast<std::size_t>(capacity) * channels);
        }
        auto* out = reinterpret_cast<uint8_t*>(buffer.data());
        count = swr_convert(ost.toS16.get(), &out, capacity, nullptr, 0);
    }
    if (count <= 0) return true;

    int16_t* samples = buffer.data();
    const int volume = options_.volume;
    // Volume is in 256ths, so 256 leaves the sound alone. Adding 128 rounds to nearest: 1001 at
    // volume 128 gives 128256 >> 8 = 501. A sample of 20000 at volume 512 would be 40000 and is
    // held at 32767 instead of wrapping round.
    if (volume != 256) {
        const std::size_t n = static_cast<std::size_t>(count) * channels;
        for (std::size_t i = 0; i < n; ++i) {
            int64_t scaled = (int64_t{samples[i]} * volume + 128) >> 8;
            samples[i] = static_cast<int16_t>(std::clamp<int64_t>(scaled, -32768, 32767));
        }
    }

    // Such an encoder has no fixed frame length, so the chunk goes out whole and the FIFO stays
    // empty.
    if (encoder->frame_size <= 1) return encodeAudio(ost, samples, count, 0);

    void* input[1] = {samples};
    if (av_audio_fifo_write(ost.fifo.get(), input, count) < count) {
        log_.say<EngineMessage::SoundBufferFailed>();
        return false;
    }
    const int frameSize = encoder->frame_size;
    // Only full frames leave here. With a frame size of 1024, two chunks of 700 samples give one
    // frame, and 376 samples wait for the next chunk or for flushAudio.
    while (av_audio_fifo_size(ost.fifo.get()) >= frameSize) {
        if (!readFifo(ost, frameSize)) return false;
        if (!encodeAudio(ost, fifoOut_.data(), frameSize, 0)) return false;
    }
    return true;
}

// Copies or converts the samples into the output's reusable frame, gives it a time and sends it. A
// padTo above count fills the frame up with silence; 0 sends just the samples there are.
bool TranscodeLoop::encodeAudio(OutputStreamState& ost, const int16_t* samples, int count,
                                int padTo) {
    AVCodecContext* encoder = ost.encoder.get();
    AVFrame* frame = ost.audioFrame.get();
    const int channels = encoder->ch_layout.nb_channels;
    const int needed = std::max(count, padTo);
    if (needed > ost.audioFrameCapacity) {
        av_frame_unref(frame);
        frame->format = encoder->sample_fmt;
        frame->sample_rate = encoder->sample_rate;
        frame->nb_samples = needed;
        if (av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout) < 0 ||
            av_frame_get_buffer(frame, 0) < 0) {
            log_.say<EngineMessage::SoundOutOfMemory>();
            return false;
        }
        ost.audioFrameCapacity = needed;
    } else {
        // The encoder may still hold the last frame's buffer, and then av_frame_make_writable
        // allocates a new one for nb_samples. The full capacity must therefore be set first: after
        // a short frame the new buffer would otherwise be smaller than audioFrameCapacity claims,
        // and a later long frame would overrun it.
        frame->nb_samples = ost.audioFrameCapacity;
        if (av_frame_make_writable(frame) < 0) {
            log_.say<EngineMessage::SoundOutOfMemory>();
            return false;
        }
    }

    if (encoder->sample_fmt == AV_SAMPLE_FMT_S16) {
        std::memcpy(frame->data[0], samples, static_cast<std::size_t>(count) * channels * 2);
    } else {
        // Made once and kept, since the encoder's settings stay the same. Rate and layout are
        // equal on both sides, so only the sample format changes and count samples in give count
        // samples out.
        if (!ost.toEncoder) {
            SwrContext* made = nullptr;
            int error = swr_alloc_set_opts2(&made, &encoder->ch_layout, encoder->sample_fmt,
                                            encoder->sample_rate, &encoder->ch_layout,
                                            AV_SAMPLE_FMT_S16, encoder->sample_rate, 0, nullptr);
            ResamplerPtr converter(made);
            if (error >= 0) error = swr_init(converter.get());
            if (error >= 0) ost.toEncoder = std::move(converter);
            if (error < 0) {
                log_.say<EngineMessage::CannotConvertSampleFormat>(
                    av_get_sample_fmt_name(AV_SAMPLE_FMT_S16),
                    av_get_sample_fmt_name(encoder->sample_fmt));
                return false;
            }
        }
        const auto* in = reinterpret_cast<const uint8_t*>(samples);
        if (swr_convert(ost.toEncoder.get(), frame->extended_data, count, &in, count) < 0) {
            log_.say<EngineMessage::SoundPieceLost>();
            return true;
        }
    }
    if (padTo > count) {
        av_samples_set_silence(frame->extended_data, count, padTo - count, channels,
                               encoder->sample_fmt);
    }
    frame->nb_samples = needed;
    // Sound runs on without overlaps (the muxer needs rising timestamps) and without the
    // sample-sized gaps that rounding of the sync position would make. Only a real gap in the
    // source, longer than a frame and a tenth of a second, shows in a movie's timestamps, so
    // that sound and picture stay together after it. A music file has no gaps to keep.
    const int64_t slack = std::max<int64_t>(encoder->frame_size, encoder->sample_rate / 10);
    // At 22050 Hz with frames of 1024 the slack is 2205 samples. If 44100 is the next time, a
    // position of 45000 is ignored and sound runs on at 44100, while 50000 is beyond 46305 and is
    // taken as it is.
    frame->pts = ost.nextAudioPts == AV_NOPTS_VALUE || ost.syncPosition > ost.nextAudioPts + slack
                     ? ost.syncPosition
                     : ost.nextAudioPts;
    // The next time counts the silence as well, because it takes up room in the output, whereas
    // syncPosition follows only samples that came from the source.
    ost.nextAudioPts = frame->pts + needed;
    ost.syncPosition += count;
    return sendToEncoder(ost, frame);
}

// Reads into fifoOut_, which stays valid until the next read. It is separate from s16Buffer, and
// encodeAudio takes its samples from it straight afterwards.
bool TranscodeLoop::readFifo(OutputStreamState& ost, int count) {
    const auto wanted = static_cast<std::size_t>(count) * ost.encoder->ch_layout.nb_channels;
    if (fifoOut_.size() < wanted) fifoOut_.resize(wanted);
    void* output[1] = {fifoOut_.data()};
    // Fewer samples than the FIFO said it holds would send stale samples to the encoder.
    if (av_audio_fifo_read(ost.fifo.get(), output, count) != count) {
        log_.say<EngineMessage::SoundBufferReadFailed>();
        return false;
    }
    return true;
}

bool TranscodeLoop::flushAudio(OutputStreamState& ost) {
    AVCodecContext* encoder = ost.encoder.get();
    if (encoder->frame_size <= 1) return true;
    const int left = av_audio_fifo_size(ost.fifo.get());
    if (left > 0) {
        if (!readFifo(ost, left)) return false;
        // An encoder that accepts a short last frame gets just the samples left. Otherwise the
        // frame is filled up: 300 samples for a frame size of 1024 get 724 samples of silence.
        const bool shortFrameAllowed = ost.codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME |
                                                                  AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
        if (!encodeAudio(ost, fifoOut_.data(), left, shortFrameAllowed ? 0 : encoder->frame_size)) {
            return false;
        }
    }
    return sendToEncoder(ost, nullptr);
}

// Decides how often a decoded picture is shown so that the output follows the source's clock, then
// scales it if needed and encodes it. ost.syncPosition is the next free position in units of the
// encoder's time base, and vdelta tells how far the picture lies ahead of it (positive) or behind
// it (negative).
bool TranscodeLoop::doVideoOut(OutputStreamState& ost, InputStreamState& ist, AVFrame* decoded) {
    AVCodecContext* encoder = ost.encoder.get();
    const double syncTime =
        static_cast<double>(ist.decodedTime) / AV_TIME_BASE / av_q2d(encoder->time_base);
    const double vdelta = syncTime - static_cast<double>(ost.syncPosition);
    int frames = 1;
    // Take position 10. At a constant rate a picture due at 8.5 is dropped, one at 10.9 is used
    // once, and one at 12.4 is shown twice to fill the gap. With a variable rate the picture at
    // 12.4 is written once at position 12, and one due at 9.4 or earlier is dropped.
    if (vdelta < -1.1) {
        frames = 0;
    } else if (state_.variableFrameRate) {
        if (vdelta <= -0.6) {
            frames = 0;
        } else if (vdelta > 0.6) {
            ost.syncPosition = std::llrint(syncTime);
        }
    } else if (vdelta > 1.1) {
        frames = static_cast<int>(std::llrint(std::min(vdelta, static_cast<double>(INT_MAX))));
    }
    if (frames == 0) {
        ++state_.droppedFrames;
        if (options_.verbosity > 2) log_.say<EngineMessage::FrameDropped>();
        return true;
    }
    if (frames > 1) {
        state_.duplicateFrames += frames - 1;
        if (options_.verbosity > 2) log_.say<EngineMessage::FramesDuplicated>(frames - 1);
    }
    // Keeps frameNumber from overflowing; at INT_MAX run() stops choosing this output.
    frames = std::min(frames, INT_MAX - ost.frameNumber);
    if (frames <= 0) return true;

    if (decoded->width != ost.scalerInWidth || decoded->height != ost.scalerInHeight ||
        decoded->format != ost.scalerInFormat) {
        const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(decoded->format));
        log_.say<EngineMessage::FrameSizeChanged>(ist.fileIndex, ist.streamIndex, decoded->width,
                                                  decoded->height, name ? name : "none");
        // Without a scaler set up for this output there is no way to bring the new picture to the
        // encoder's format, so the conversion ends.
        if (!ost.scales) return false;
        ost.scaler.reset(sws_getContext(decoded->width, decoded->height,
                                        static_cast<AVPixelFormat>(decoded->format), encoder->width,
                                        encoder->height, encoder->pix_fmt, options_.scalerFlags,
                                        nullptr, nullptr, nullptr));
        if (!ost.scaler) {
            log_.say<EngineMessage::ScalerFailed>();
            return false;
        }
        // Noted only once the new scaler exists, so the following pictures of the same size and
        // format pass the test above without making another.
        ost.scalerInWidth = decoded->width;
        ost.scalerInHeight = decoded->height;
        ost.scalerInFormat = static_cast<AVPixelFormat>(decoded->format);
    }

    AVFrame* picture = decoded;
    if (ost.scales) {
        // The encoder may still hold the previous picture's buffer for reordering. Scaling into it
        // would change a picture not yet encoded, so a shared buffer is replaced first.
        if (av_frame_make_writable(ost.picture.get()) < 0) {
            log_.say<EngineMessage::PictureBufferFailed>();
            return false;
        }
        // A picture the scaler did not fill would go to the encoder as whatever the buffer held.
        if (sws_scale(ost.scaler.get(), decoded->data, decoded->linesize, 0, decoded->height,
                      ost.picture->data, ost.picture->linesize) <= 0) {
            log_.say<EngineMessage::PictureScaleFailed>();
            return false;
        }
        picture = ost.picture.get();
    }
    for (int i = 0; i < frames; ++i) {
        // Without scaling these fields are set on the decoded frame itself, which other outputs
        // may use as well; each output sets them again for every copy. With same quality the
        // decoder's own value is passed on, or the fixed quantiser when it reports none.
        picture->quality = !options_.sameQuality ? 0
                           : ist.quality > 0     ? ist.quality
                                                 : kFixedQuantiser * FF_QP2LAMBDA;
        picture->pts = ost.syncPosition;
        // The decoder leaves the source's picture type here, which an encoder would take as a
        // demand for that type.
        picture->pict_type = AV_PICTURE_TYPE_NONE;
        if (!sendToEncoder(ost, picture)) return false;
        ++ost.syncPosition;
        ++ost.frameNumber;
    }
    return true;
}

// Sends one frame and writes every packet that comes back, which may be none or several. A null
// frame ends the encoder's input and brings out its delayed packets. Taking all packets on each
// call also leaves the encoder ready to accept the next frame.
bool TranscodeLoop::sendToEncoder(OutputStreamState& ost, const AVFrame* frame) {
    AVCodecContext* encoder = ost.encoder.get();
    const bool audio = encoder->codec_type == AVMEDIA_TYPE_AUDIO;
    auto failed = [this, audio] {
        if (audio)
            log_.say<EngineMessage::AudioEncodingFailed>();
        else
            log_.say<EngineMessage::VideoEncodingFailed>();
        return false;
    };
    int error = avcodec_send_frame(encoder, frame);
    // Ending an encoder that has already ended is harmless; other errors fail the conversion.
    if (error < 0 && !(frame == nullptr && error == AVERROR_EOF)) return failed();
    for (;;) {
        error = avcodec_receive_packet(encoder, encoded_.get());
        if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) return true;
        if (error < 0) return failed();
        if (audio) {
            encoded_->flags |= AV_PKT_FLAG_KEY;
            state_.audioBytes += encoded_->size;
            // Sound counts its packets here, while doVideoOut counts pictures as it sends them.
            ++ost.frameNumber;
        } else {
            // One frame long: without a duration the muxer ends the track at the last
            // picture's start and players never show it.
            if (encoded_->duration <= 0) encoded_->duration = 1;
            state_.videoBytes += encoded_->size;
        }
        bool written = writePacket(ost, encoded_.get());
        av_packet_unref(encoded_.get());
        if (!written) return false;
    }
}

bool TranscodeLoop::writePacket(OutputStreamState& ost, AVPacket* packet) {
    packet->stream_index = ost.index;
    // Encoder and muxer may count time in different units, since a muxer can choose its own time
    // base when the header is written.
    av_packet_rescale_ts(packet, ost.encoder->time_base, ost.stream->time_base);
    int64_t start = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (start != AV_NOPTS_VALUE) {
        // Packets come in decoding order, so their times can step back; the maximum keeps the
        // progress from doing so. After one ending at 4004, a packet at 1001 lasting 1001 leaves
        // 4004 in place. This stands before the write, which takes over the packet's contents.
        ost.muxerTime = std::max(ost.muxerTime, start + std::max<int64_t>(packet->duration, 0));
    }
    int error = av_interleaved_write_frame(state_.output.get(), packet);
    if (error < 0) {
        log_.say<EngineMessage::PacketWriteFailed>(libraryErrorText(error).c_str());
        return false;
    }
    return true;
}

// Calls the caller's progress function at most once per interval, or at once for the last report.
// The clock value belongs to the caller and is only referred to here; -1 means that it has not
// started.
void TranscodeLoop::reportProgress(bool isLast) {
    if (!isLast) {
        int64_t now = clock_();
        if (reportClock_ == -1) {
            // The first report of a process only starts the clock.
            reportClock_ = now;
            return;
        }
        if (now - reportClock_ < kReportInterval) return;
        reportClock_ = now;
    }
    double outputTime = 1e10;
    for (const OutputStreamState& ost : state_.outputStreams) {
        double time = ost.muxerTime * av_q2d(ost.stream->time_base);
        // The output furthest behind sets the reported time, and those still at 0 are passed over.
        // Sound at 4.0 s and pictures at 3.5 s report 3.5 s.
        if (time > 0 && time < outputTime) outputTime = time;
    }
    outputTime = std::max(outputTime, 0.01);
    if (!state_.inputFiles.empty() && state_.callback) {
        // Both values are in microseconds, and the total is the first input's duration, whichever
        // file was read last.
        state_.callback(state_.context, static_cast<float>(outputTime * 1e6),
                        static_cast<float>(state_.inputFiles[0].context->duration));
    }
}

}  // namespace md
