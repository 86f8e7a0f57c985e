/*
 * Demuxes a media file with libavformat, decodes its best video and audio streams with libavcodec,
 * and gathers frame times, chosen pictures and sound samples into one result. Packets are read in
 * file order and each goes to the decoder of its stream; the finished frames are drained at once
 * by a shared lambda, then both decoders are flushed. A file without sound is accepted, one
 * without a picture is not. Failures to open, and pixel or sample formats not handled here, throw
 * std::runtime_error.
 */
#include "tests/support/video_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include <memory>
#include <stdexcept>

namespace rovenda::testing {

namespace {

struct Decoder {
    AVCodecContext* context = nullptr;
    int stream = -1;
    // Takes a null context too, so a decoder whose stream was not found needs no special case.
    ~Decoder() { avcodec_free_context(&context); }
};

void openDecoder(AVFormatContext* format, AVMediaType type, Decoder& d) {
    d.stream = av_find_best_stream(format, type, -1, -1, nullptr, 0);
    // The context stays null here; the caller decides whether the missing stream matters.
    if (d.stream < 0) return;
    const AVCodecParameters* par = format->streams[d.stream]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (codec == nullptr) throw std::runtime_error("no decoder");
    // Stored in `d` before the steps that can fail, so that its destructor frees the context when
    // they throw.
    d.context = avcodec_alloc_context3(codec);
    if (avcodec_parameters_to_context(d.context, par) < 0 ||
        avcodec_open2(d.context, codec, nullptr) < 0)
        throw std::runtime_error("cannot open the decoder");
}

std::vector<std::uint32_t> pixelsOf(const AVFrame* f) {
    std::vector<std::uint32_t> out(static_cast<std::size_t>(f->width) *
                                   static_cast<std::size_t>(f->height));
    const auto format = static_cast<AVPixelFormat>(f->format);
    for (int y = 0; y < f->height; ++y) {
        std::uint32_t* row = out.data() + static_cast<std::ptrdiff_t>(y) * f->width;
        // Rows can be padded, so a row starts at y times linesize, not y times width.
        auto line = [&](int plane) {
            return f->data[plane] + static_cast<std::ptrdiff_t>(y) * f->linesize[plane];
        };
        for (int x = 0; x < f->width; ++x) {
            std::uint32_t r = 0, g = 0, b = 0;
            switch (format) {
            // The planes are stored in the order green, blue, red.
            case AV_PIX_FMT_GBRP:
                g = line(0)[x];
                b = line(1)[x];
                r = line(2)[x];
                break;
            case AV_PIX_FMT_RGB24:
                r = line(0)[3 * x];
                g = line(0)[3 * x + 1];
                b = line(0)[3 * x + 2];
                break;
            case AV_PIX_FMT_RGBA:
                r = line(0)[4 * x];
                g = line(0)[4 * x + 1];
                b = line(0)[4 * x + 2];
                break;
            case AV_PIX_FMT_BGRA:
                b = line(0)[4 * x];
                g = line(0)[4 * x + 1];
                r = line(0)[4 * x + 2];
                break;
            // Plane 0 holds one index a pixel, and data[1] a palette of 32-bit native-endian ARGB
            // entries: 0xFF102030 gives r 0x10, g 0x20, b 0x30, and the alpha is dropped.
            case AV_PIX_FMT_PAL8: {
                const std::uint32_t c =
                    reinterpret_cast<const std::uint32_t*>(f->data[1])[line(0)[x]];
                r = (c >> 16) & 0xFF;
                g = (c >> 8) & 0xFF;
                b = c & 0xFF;
                break;
            }
            default:
                throw std::runtime_error(std::string("a picture in ") +
                                         av_get_pix_fmt_name(format));
            }
            row[x] = r << 16 | g << 8 | b;
        }
    }
    return out;
}

}  // namespace

DecodedVideo decodeVideo(const std::string& path, const std::set<int>& keep, bool keepAll) {
    av_log_set_level(AV_LOG_ERROR);
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        throw std::runtime_error(path + ": cannot be opened as a video");
    // Set up once the open has succeeded, since a failed open frees the context itself. Declared
    // before the decoders, it is destroyed after them.
    std::unique_ptr<AVFormatContext*, void (*)(AVFormatContext**)> closeFormat(
        &format, avformat_close_input);
    if (avformat_find_stream_info(format, nullptr) < 0)
        throw std::runtime_error(path + ": no streams");

    DecodedVideo v;
    Decoder picture, sound;
    openDecoder(format, AVMEDIA_TYPE_VIDEO, picture);
    openDecoder(format, AVMEDIA_TYPE_AUDIO, sound);
    if (picture.context == nullptr) throw std::runtime_error(path + ": no picture");
    v.codec = avcodec_get_name(picture.context->codec_id);
    if (sound.context != nullptr) {
        v.soundCodec = avcodec_get_name(sound.context->codec_id);
        v.sampleRate = sound.context->sample_rate;
    }
    const AVRational pictureBase = format->streams[picture.stream]->time_base;

    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(),
                                                          [](AVPacket* p) { av_packet_free(&p); });
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(),
                                                       [](AVFrame* f) { av_frame_free(&f); });
    // Counts the frames as the decoder gives them out, kept or not, so the keys of v.frames match
    // the indexes of v.frameTimes.
    int frameNumber = 0;
    auto take = [&](Decoder& d) {
        while (avcodec_receive_frame(d.context, frame.get()) == 0) {
            if (&d == &picture) {
                v.width = frame->width;
                v.height = frame->height;
                const std::int64_t pts = frame->best_effort_timestamp;
                // A timestamp counts units of the stream's time base: 3 at a base of 1/30 is 0.1
                // seconds.
                v.frameTimes.push_back(static_cast<double>(pts) * av_q2d(pictureBase));
                if (keepAll || keep.contains(frameNumber))
                    v.frames[frameNumber] = pixelsOf(frame.get());
                ++frameNumber;
            } else {
                const int n = frame->nb_samples;
                const auto fmt = static_cast<AVSampleFormat>(frame->format);
                // For mono, planar and interleaved samples lie the same way in data[0], so both
                // share a branch. 16-bit samples are scaled to full scale 1: 16384 becomes 0.5,
                // and -32768 becomes -1.
                for (int i = 0; i < n; ++i) {
                    float s = 0;
                    if (fmt == AV_SAMPLE_FMT_FLTP || fmt == AV_SAMPLE_FMT_FLT)
                        s = reinterpret_cast<const float*>(frame->data[0])[i];
                    else if (fmt == AV_SAMPLE_FMT_S16 || fmt == AV_SAMPLE_FMT_S16P)
                        s = reinterpret_cast<const std::int16_t*>(frame->data[0])[i] / 32768.0f;
                    else
                        throw std::runtime_error("sound samples in an unexpected format");
                    v.sound.push_back(s);
                }
            }
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(format, packet.get()) >= 0) {
        // A stream that was not found has a negative number, which no packet carries, so a decoder
        // without a context is never chosen.
        Decoder* d = packet->stream_index == picture.stream ? &picture
                     : packet->stream_index == sound.stream ? &sound
                                                            : nullptr;
        // Draining after each packet leaves the decoder ready to accept the next one.
        if (d != nullptr && avcodec_send_packet(d->context, packet.get()) >= 0) take(*d);
        av_packet_unref(packet.get());
    }
    for (Decoder* d : {&picture, &sound}) {
        if (d->context == nullptr) continue;
        // A null packet marks the end of the input: the decoder then gives out the frames it still
        // holds back, without which the last ones could be missing.
        avcodec_send_packet(d->context, nullptr);
        take(*d);
    }
    return v;
}

}  // namespace rovenda::testing
