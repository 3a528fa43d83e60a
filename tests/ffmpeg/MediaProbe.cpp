/*
 * Reads media files back through libavformat and libavcodec so that tests can compare them with
 * what they expect. readAudio demuxes and decodes one sound stream into interleaved 16-bit
 * samples, and the two tone functions then measure those samples without touching the file again.
 * readVideo decodes no pictures: it takes geometry from the stream parameters and times from the
 * packets. Both readers return a result with ok false when the file cannot be opened or its
 * streams cannot be found.
 */
#include "tests/ffmpeg/MediaProbe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>

namespace md::test {

AudioContent readAudio(const std::string& path) {
    AudioContent result;
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0) return result;
    if (avformat_find_stream_info(input, nullptr) < 0) {
        avformat_close_input(&input);
        return result;
    }
    result.container = input->iformat->name;
    result.streamCount = static_cast<int>(input->nb_streams);
    // With no preference given, libavformat chooses the stream, which matters when a file has
    // several.
    int index = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) {
        // A file without sound still counts as read: ok is true, codec is empty and there are no
        // samples.
        result.ok = true;
        avformat_close_input(&input);
        return result;
    }
    AVCodecParameters* parameters = input->streams[index]->codecpar;
    result.codec = avcodec_get_name(parameters->codec_id);
    result.channels = parameters->ch_layout.nb_channels;
    result.sampleRate = parameters->sample_rate;

    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, parameters);
    // Tells the decoder the unit of the packet timestamps, which it needs to correct them when it
    // trims start-up samples.
    decoder->pkt_timebase = input->streams[index]->time_base;
    SwrContext* toS16 = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool ok = avcodec_open2(decoder, codec, nullptr) >= 0;
    // Takes every frame the decoder has ready and stops at any negative result, be it a need for
    // more input, the end or an error. It runs after each accepted packet and once more after the
    // flush.
    auto drain = [&]() {
        while (avcodec_receive_frame(decoder, frame) >= 0) {
            // Built from the first decoded frame, since the sample format is read from there, and
            // reused for all later ones. Rate and layout are the same on both sides, so only the
            // sample format changes.
            if (!toS16) {
                swr_alloc_set_opts2(&toS16, &frame->ch_layout, AV_SAMPLE_FMT_S16,
                                    frame->sample_rate, &frame->ch_layout,
                                    static_cast<AVSampleFormat>(frame->format), frame->sample_rate,
                                    0, nullptr);
                swr_init(toS16);
            }
            // Room is made for the whole frame, then cut to what was converted. A stereo frame of
            // 1024 samples adds 2048 values; a failed conversion adds none.
            std::size_t at = result.samples.size();
            result.samples.resize(at +
                                  static_cast<std::size_t>(frame->nb_samples) * result.channels);
            // Taken after the resize, which may move the buffer.
            auto* out = reinterpret_cast<uint8_t*>(result.samples.data() + at);
            int got =
                swr_convert(toS16, &out, frame->nb_samples,
                            const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
            result.samples.resize(at +
                                  static_cast<std::size_t>(std::max(got, 0)) * result.channels);
            av_frame_unref(frame);
        }
    };
    while (ok && av_read_frame(input, packet) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(decoder, packet) >= 0) drain();
        av_packet_unref(packet);
    }
    if (ok) {
        // An empty packet marks the end of input and makes the decoder give up the frames it still
        // holds.
        avcodec_send_packet(decoder, nullptr);
        drain();
    }
    result.ok = ok;
    av_frame_free(&frame);
    av_packet_free(&packet);
    swr_free(&toS16);
    avcodec_free_context(&decoder);
    avformat_close_input(&input);
    return result;
}

namespace {

// The middle of the sound, away from encoder start-up and the end.
std::pair<int64_t, int64_t> interior(const AudioContent& audio) {
    // A tenth of a second is dropped at each end: at 22050 Hz, 44100 frames leave 2205 up to
    // 41895. Sound of 0.2 s or less is used whole.
    int64_t skip = audio.sampleRate / 10;
    int64_t frames = audio.frames();
    if (frames <= 2 * skip) return {0, frames};
    return {skip, frames - skip};
}

}  // namespace

// Counts whole periods between the first and last rising crossing. At 22050 Hz, 10 periods
// spanning 500 samples give 10 * 22050 / 500 = 441 Hz. Fewer than two rising crossings give 0. The
// channel must be below audio.channels, as it is not checked.
double toneFrequency(const AudioContent& audio, int channel) {
    auto [begin, end] = interior(audio);
    int64_t first = -1;
    int64_t last = -1;
    int crossings = 0;
    for (int64_t i = begin + 1; i < end; ++i) {
        int16_t before = audio.samples[(i - 1) * audio.channels + channel];
        int16_t now = audio.samples[i * audio.channels + channel];
        if (before < 0 && now >= 0) {
            if (first < 0) {
                first = i;
            } else {
                // The first crossing only starts the measurement; counting it would add a period
                // that was not measured.
                ++crossings;
            }
            last = i;
        }
    }
    if (crossings == 0) return 0;
    return crossings * static_cast<double>(audio.sampleRate) / static_cast<double>(last - first);
}

double toneAmplitude(const AudioContent& audio, int channel) {
    auto [begin, end] = interior(audio);
    if (end <= begin) return 0;
    double sum = 0;
    for (int64_t i = begin; i < end; ++i) {
        double s = audio.samples[i * audio.channels + channel] / 32768.0;
        sum += s * s;
    }
    // The peak of a sine is its RMS times the square root of 2, so an RMS of 0.354 gives 0.5. For
    // other waveforms the result is not the peak.
    return std::sqrt(sum / static_cast<double>(end - begin)) * std::sqrt(2.0);
}

VideoContent readVideo(const std::string& path) {
    VideoContent result;
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0) return result;
    if (avformat_find_stream_info(input, nullptr) < 0) {
        avformat_close_input(&input);
        return result;
    }
    int index = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) ++result.audioStreams;
    }
    if (index >= 0) {
        AVStream* stream = input->streams[index];
        result.codec = avcodec_get_name(stream->codecpar->codec_id);
        result.width = stream->codecpar->width;
        result.height = stream->codecpar->height;
        // A zero numerator means unknown, so the stream's own value is tried first and the codec
        // parameters' value second. If both are unknown, sarNum stays 0.
        AVRational sar = stream->sample_aspect_ratio.num ? stream->sample_aspect_ratio
                                                         : stream->codecpar->sample_aspect_ratio;
        result.sarNum = sar.num;
        result.sarDen = sar.den;
        result.timeBaseNum = stream->time_base.num;
        result.timeBaseDen = stream->time_base.den;
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(input, packet) >= 0) {
            // Packets without a presentation time are left out, so the size of pts counts timed
            // packets only.
            if (packet->stream_index == index && packet->pts != AV_NOPTS_VALUE) {
                result.pts.push_back(packet->pts);
            }
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        // Packets arrive in decoding order, which differs from display order when there are
        // B-frames.
        std::sort(result.pts.begin(), result.pts.end());
    }
    // Also reached without a video stream; callers tell that case by the empty codec.
    result.ok = true;
    avformat_close_input(&input);
    return result;
}

}  // namespace md::test
