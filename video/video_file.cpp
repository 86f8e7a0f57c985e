/*
 * Encodes a run of 0xRRGGBB pictures, and for WebM also mono 16-bit sound, through FFmpeg into a
 * stdio stream the caller holds: lossless VP9 with Opus, animated PNG or GIF. open() builds muxer,
 * encoders and reusable frames and writes the header; frame() and sound() feed the encoders, whose
 * packets drain() hands to the muxer; finish() flushes them and writes the trailer. All of them
 * share one Contexts, whose first error makes later calls do nothing until finish() reports it.
 * PaletteCollector counts colours ahead of this, because open() needs the GIF's palette before the
 * first picture.
 */
#include "video/video_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace rovenda {

std::optional<VideoKind> videoKindOf(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    // A dot before the last slash belongs to a directory: "runs.gif/out" has no ending, while
    // "runs/out.GIF" gives gif.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return std::nullopt;
    std::string ext(path.substr(dot + 1));
    // Folds ASCII letters only, so the program's locale has no say in the result.
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (ext == "webm") return VideoKind::webm;
    if (ext == "png" || ext == "apng") return VideoKind::apng;
    if (ext == "gif") return VideoKind::gif;
    return std::nullopt;
}

namespace {

// The text starts zeroed, so it is a terminated string whatever av_strerror does with the code.
std::string ffmpegError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// FFmpeg writes through these into the output's stdio stream, which may be a pipe: a
// stream that cannot seek says so, and the muxer then writes what needs no going back.
int writeOut(void* opaque, std::uint8_t* data, int size) {
    auto* out = static_cast<std::FILE*>(opaque);
    // A short write counts as a failure. EIO stands in when errno is 0, since AVERROR(0) would be
    // 0 and not read as an error.
    if (std::fwrite(data, 1, static_cast<std::size_t>(size), out) != static_cast<std::size_t>(size))
        return AVERROR(errno != 0 ? errno : EIO);
    return size;
}

std::int64_t seekOut(void* opaque, std::int64_t offset, int whence) {
    auto* out = static_cast<std::FILE*>(opaque);
    // With AVSEEK_SIZE FFmpeg asks for the stream's size and wants no move, so the position is put
    // back after the look at the end.
    if (whence == AVSEEK_SIZE) {
        const long here = std::ftell(out);
        if (here < 0 || std::fseek(out, 0, SEEK_END) != 0) return -1;
        const long size = std::ftell(out);
        std::fseek(out, here, SEEK_SET);
        return size;
    }
    // AVSEEK_FORCE is a flag added to whence that fseek does not know; what is left is a plain
    // SEEK_SET, SEEK_CUR or SEEK_END.
    whence &= ~AVSEEK_FORCE;
    if (std::fseek(out, static_cast<long>(offset), whence) != 0) return AVERROR(errno);
    return std::ftell(out);
}

int threadsToUse() {
    const unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency() may answer 0 when it cannot tell, which becomes 1 here; 6 stays 6 and
    // 32 becomes 8.
    return static_cast<int>(std::clamp(n, 1u, 8u));
}

}  // namespace

// Owns every FFmpeg object of one video, but not the stream `out`, which it never closes. Pointers
// stay null until open() gets to them, and the destructor copes with that, so open() may give up
// at any step.
struct VideoEncoder::Contexts {
    VideoShape shape;
    std::FILE* out = nullptr;
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVFrame* picture = nullptr;
    AVFrame* samples = nullptr;
    AVPacket* packet = nullptr;
    bool headerWritten = false;
    bool trailerWritten = false;
    // The number of pictures sent so far, which is also the next one's time stamp, as the
    // encoder's time base is one picture.
    std::int64_t frames = 0;
    // The time stamp of the next sound frame, counted in samples.
    std::int64_t samplesSent = 0;
    std::vector<std::int16_t> pending;  // sound not yet a whole frame of the encoder
    std::vector<std::uint32_t> palette;
    std::unordered_map<std::uint32_t, std::uint8_t> index;  // colour: its palette entry
    // Empty while all is well; the first failure fills it and it is not cleared again.
    std::string error;

    ~Contexts() {
        // Some muxers (GIF's) free what they hold only in their trailer: a video that failed
        // or was given up still gets one, into a file that is then discarded.
        if (headerWritten && !trailerWritten) av_write_trailer(format);
        // The trailer above had to come first: it still uses the streams and writes through io.
        // The free functions from here on accept null.
        av_frame_free(&picture);
        av_frame_free(&samples);
        av_packet_free(&packet);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        // The buffer is freed through io because FFmpeg may have replaced the one given to it, and
        // avio_context_free does not free it.
        if (io != nullptr) av_freep(&io->buffer);
        avio_context_free(&io);
        avformat_free_context(format);
    }

    // Keeps the first failure only, as later ones tend to follow from it. Returns false so that a
    // caller can return the call itself; code 0 means there is no FFmpeg text to add.
    bool fail(const std::string& what, int code) {
        if (error.empty()) error = what + (code != 0 ? ": " + ffmpegError(code) : "");
        return false;
    }

    // Takes every packet the encoder has ready into the file.
    bool drain(AVCodecContext* codec, AVStream* stream) {
        for (;;) {
            const int got = avcodec_receive_packet(codec, packet);
            // EAGAIN means the encoder wants more input first, AVERROR_EOF that a flush has given
            // its last packet. Both are normal ends here.
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
            if (got < 0) return fail("cannot encode the video", got);
            // avformat_write_header may have given the stream another time base than the
            // encoder's. WebM counts milliseconds, so at 30 pictures a second picture 3 would
            // become 100.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // Takes over the packet's data and leaves the packet blank, so the one packet serves
            // every round. The muxer may hold data back to put pictures and sound in time order.
            const int written = av_interleaved_write_frame(format, packet);
            if (written < 0) return fail("cannot be written", written);
        }
    }

    // Draining after each frame leaves the encoder room for the next. A null frame starts the
    // flush, and drain() then runs until the encoder's end.
    bool send(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
        const int sent = avcodec_send_frame(codec, frame);
        if (sent < 0) return fail("cannot encode the video", sent);
        return drain(codec, stream);
    }

    // Finds the palette entry for a 0xRRGGBB colour. One not in the index is compared with the
    // whole palette once and then remembered, so a repeated colour costs only a lookup.
    std::uint8_t nearest(std::uint32_t colour) {
        if (const auto it = index.find(colour); it != index.end()) return it->second;
        auto distance = [colour](std::uint32_t other) {
            long d = 0;
            // Sums the squared differences of blue, green and red: 0x102030 against 0x102233 gives
            // 9 + 4 + 0 = 13.
            for (int shift = 0; shift < 24; shift += 8) {
                const long a = static_cast<long>((colour >> shift) & 0xFF);
                const long b = static_cast<long>((other >> shift) & 0xFF);
                d += (a - b) * (a - b);
            }
            return d;
        };
        std::size_t best = 0;
        // The strict comparison lets the lower entry win a tie.
        for (std::size_t i = 1; i < palette.size(); ++i)
            if (distance(palette[i]) < distance(palette[best])) best = i;
        const auto entry = static_cast<std::uint8_t>(best);
        index.emplace(colour, entry);
        return entry;
    }

    // Writes the pixels into `picture` in the encoder's own layout. `pixels` must hold width x
    // height values, row after row, and the picture must be writable. Target rows start at
    // multiples of linesize, not of the width, since FFmpeg may pad them.
    void fill(const std::vector<std::uint32_t>& pixels) {
        const int w = shape.width;
        const int h = shape.height;
        for (int y = 0; y < h; ++y) {
            const std::uint32_t* row = pixels.data() + static_cast<std::ptrdiff_t>(y) * w;
            switch (shape.kind) {
            case VideoKind::webm: {
                // The planes of gbrp: green, blue, red.
                std::uint8_t* g =
                    picture->data[0] + static_cast<std::ptrdiff_t>(y) * picture->linesize[0];
                std::uint8_t* b =
                    picture->data[1] + static_cast<std::ptrdiff_t>(y) * picture->linesize[1];
                std::uint8_t* r =
                    picture->data[2] + static_cast<std::ptrdiff_t>(y) * picture->linesize[2];
                for (int x = 0; x < w; ++x) {
                    // The casts keep the low eight bits: 0x123456 gives red 0x12, green 0x34 and
                    // blue 0x56.
                    r[x] = static_cast<std::uint8_t>(row[x] >> 16);
                    g[x] = static_cast<std::uint8_t>(row[x] >> 8);
                    b[x] = static_cast<std::uint8_t>(row[x]);
                }
                break;
            }
            case VideoKind::apng: {
                std::uint8_t* p =
                    picture->data[0] + static_cast<std::ptrdiff_t>(y) * picture->linesize[0];
                for (int x = 0; x < w; ++x) {
                    *p++ = static_cast<std::uint8_t>(row[x] >> 16);
                    *p++ = static_cast<std::uint8_t>(row[x] >> 8);
                    *p++ = static_cast<std::uint8_t>(row[x]);
                }
                break;
            }
            case VideoKind::gif: {
                std::uint8_t* p =
                    picture->data[0] + static_cast<std::ptrdiff_t>(y) * picture->linesize[0];
                // A row runs mostly in one colour.
                std::uint32_t colour = ~0u;
                std::uint8_t entry = 0;
                for (int x = 0; x < w; ++x) {
                    // The lookup runs only where the colour changes: five black pixels and then
                    // three red ones make two calls. The starting ~0u is no 24-bit colour, so a
                    // row's first pixel gets its own lookup.
                    if (row[x] != colour) {
                        colour = row[x];
                        entry = nearest(colour & 0xFFFFFFu);
                    }
                    p[x] = entry;
                }
                break;
            }
            }
        }
        if (shape.kind == VideoKind::gif) {
            // A PAL8 frame carries its palette in data[1], as 256 entries of 0xAARRGGBB. All are
            // made opaque, and those past the palette's end are black.
            auto* entries = reinterpret_cast<std::uint32_t*>(picture->data[1]);
            for (std::size_t i = 0; i < 256; ++i)
                entries[i] = 0xFF000000u | (i < palette.size() ? palette[i] : 0);
        }
    }

    // Sends the first `count` samples of `pending`, which must hold that many, and removes them.
    bool sendSound(int count) {
        samples->nb_samples = count;
        // The encoder may still hold a reference to the last buffer, so it must not be overwritten
        // in place.
        if (av_frame_make_writable(samples) < 0) return fail("cannot encode the sound", 0);
        std::memcpy(samples->data[0], pending.data(), static_cast<std::size_t>(count) * 2);
        // With frames of 960 samples the stamps run 0, 960, 1920.
        samples->pts = samplesSent;
        samplesSent += count;
        pending.erase(pending.begin(), pending.begin() + count);
        return send(audio, audioStream, samples);
    }
};

VideoEncoder::VideoEncoder() : c_(std::make_unique<Contexts>()) {}
// Defined here because destroying the unique_ptr needs the complete Contexts, which the header
// does not have.
VideoEncoder::~VideoEncoder() = default;

// Returns a ready encoder with its header written, or null with `error` set, in which case
// everything made so far is freed. `out` must outlive the encoder, whose destructor may still
// write a trailer to it.
std::unique_ptr<VideoEncoder> VideoEncoder::open(std::FILE* out, const VideoShape& shape,
                                                 const std::vector<std::uint32_t>& palette,
                                                 std::string& error) {
    std::unique_ptr<VideoEncoder> encoder(new VideoEncoder());
    Contexts& c = *encoder->c_;
    c.shape = shape;
    c.out = out;
    c.palette = palette;
    // Only WebM gets a sound track. From here on c.shape.sound decides, not the caller's shape,
    // and sound() ignores what it is given when it is false.
    if (shape.kind != VideoKind::webm) c.shape.sound = false;
    auto failed = [&](const std::string& what, int code) -> std::unique_ptr<VideoEncoder> {
        c.fail(what, code);
        error = c.error;
        return nullptr;
    };
    // The program's own one-line messages say what failed; FFmpeg's would come on top.
    av_log_set_level(AV_LOG_QUIET);

    const char* muxer = shape.kind == VideoKind::webm   ? "webm"
                        : shape.kind == VideoKind::apng ? "apng"
                                                        : "gif";
    int status = avformat_alloc_output_context2(&c.format, nullptr, muxer, nullptr);
    if (status < 0) return failed(std::string("no ") + muxer + " muxer in FFmpeg", status);
    constexpr int ioBufferSize = 64 * 1024;
    auto* buffer = static_cast<unsigned char*>(av_malloc(ioBufferSize));
    if (buffer == nullptr) return failed("out of memory", 0);
    c.io = avio_alloc_context(buffer, ioBufferSize, 1, out, nullptr, &writeOut, &seekOut);
    if (c.io == nullptr) {
        // The buffer passes to io only when io exists, so the destructor would not free it here.
        av_free(buffer);
        return failed("out of memory", 0);
    }
    // A seek by nothing moves nothing but fails on a pipe, which tells the muxer whether it may go
    // back to fill in earlier fields.
    c.io->seekable = std::fseek(out, 0, SEEK_CUR) == 0 ? AVIO_SEEKABLE_NORMAL : 0;
    c.format->pb = c.io;
    c.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Keeps the muxer from shifting time stamps to do away with a negative first one, which would
    // move the pictures along with the sound.
    c.format->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;

    // The picture.
    const AVCodec* codec = shape.kind == VideoKind::webm
                               ? avcodec_find_encoder_by_name("libvpx-vp9")
                           : shape.kind == VideoKind::apng ? avcodec_find_encoder(AV_CODEC_ID_APNG)
                                                           : avcodec_find_encoder(AV_CODEC_ID_GIF);
    if (codec == nullptr) return failed("FFmpeg has no encoder for this kind of video", 0);
    c.videoStream = avformat_new_stream(c.format, nullptr);
    c.video = avcodec_alloc_context3(codec);
    if (c.videoStream == nullptr || c.video == nullptr) return failed("out of memory", 0);
    c.video->width = shape.width;
    c.video->height = shape.height;
    // One tick is one picture, so frame() can use its plain count as the time stamp.
    c.video->time_base = {1, videoFramesPerSecond};
    c.video->framerate = {videoFramesPerSecond, 1};
    c.video->sample_aspect_ratio = {1, 1};
    c.videoStream->time_base = c.video->time_base;
    if (shape.kind == VideoKind::webm) {
        // Lossless on the RGB planes, so that every pixel comes back as it was drawn.
        c.video->pix_fmt = AV_PIX_FMT_GBRP;
        c.video->colorspace = AVCOL_SPC_RGB;
        c.video->color_range = AVCOL_RANGE_JPEG;
        // A key frame every ten seconds, for players to seek to.
        c.video->gop_size = 10 * videoFramesPerSecond;
        c.video->thread_count = threadsToUse();
        av_opt_set_int(c.video->priv_data, "lossless", 1, 0);
        // The fastest settings. As the coding is lossless, they cost file size and not picture
        // quality.
        av_opt_set(c.video->priv_data, "deadline", "realtime", 0);
        av_opt_set_int(c.video->priv_data, "cpu-used", 8, 0);
        av_opt_set_int(c.video->priv_data, "row-mt", 1, 0);
    } else if (shape.kind == VideoKind::apng) {
        c.video->pix_fmt = AV_PIX_FMT_RGB24;
    } else {
        c.video->pix_fmt = AV_PIX_FMT_PAL8;
    }
    // Such a format wants the codec's setup data in the file's header, not in the packets. The
    // flag counts only if set before avcodec_open2.
    if ((c.format->oformat->flags & AVFMT_GLOBALHEADER) != 0)
        c.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    status = avcodec_open2(c.video, codec, nullptr);
    if (status < 0) return failed("cannot start the video encoder", status);
    // Has to follow avcodec_open2, which produces the setup data copied here for the header.
    status = avcodec_parameters_from_context(c.videoStream->codecpar, c.video);
    if (status < 0) return failed("cannot start the video encoder", status);

    // The sound.
    if (c.shape.sound) {
        const AVCodec* opus = avcodec_find_encoder_by_name("libopus");
        if (opus == nullptr) return failed("FFmpeg has no Opus encoder", 0);
        c.audioStream = avformat_new_stream(c.format, nullptr);
        c.audio = avcodec_alloc_context3(opus);
        if (c.audioStream == nullptr || c.audio == nullptr) return failed("out of memory", 0);
        // Interleaved 16-bit mono, the very layout of `pending`, so that sendSound() can copy it
        // unconverted.
        c.audio->sample_fmt = AV_SAMPLE_FMT_S16;
        c.audio->sample_rate = videoSampleRate;
        av_channel_layout_default(&c.audio->ch_layout, 1);
        c.audio->bit_rate = 96000;
        c.audio->time_base = {1, videoSampleRate};
        c.audioStream->time_base = c.audio->time_base;
        if ((c.format->oformat->flags & AVFMT_GLOBALHEADER) != 0)
            c.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        status = avcodec_open2(c.audio, opus, nullptr);
        if (status < 0) return failed("cannot start the sound encoder", status);
        status = avcodec_parameters_from_context(c.audioStream->codecpar, c.audio);
        if (status < 0) return failed("cannot start the sound encoder", status);
        c.samples = av_frame_alloc();
        if (c.samples == nullptr) return failed("out of memory", 0);
        c.samples->format = c.audio->sample_fmt;
        c.samples->sample_rate = videoSampleRate;
        av_channel_layout_copy(&c.samples->ch_layout, &c.audio->ch_layout);
        // The encoder sets frame_size when it is opened, so this buffer cannot be made earlier.
        c.samples->nb_samples = c.audio->frame_size;
        if (av_frame_get_buffer(c.samples, 0) < 0) return failed("out of memory", 0);
    }

    c.picture = av_frame_alloc();
    c.packet = av_packet_alloc();
    if (c.picture == nullptr || c.packet == nullptr) return failed("out of memory", 0);
    c.picture->format = c.video->pix_fmt;
    c.picture->width = shape.width;
    c.picture->height = shape.height;
    if (av_frame_get_buffer(c.picture, 0) < 0) return failed("out of memory", 0);
    // Exact colours are found without a search. emplace keeps an existing key, so a colour listed
    // twice keeps its lower entry.
    for (std::size_t i = 0; i < c.palette.size() && i < 256; ++i)
        c.index.emplace(c.palette[i], static_cast<std::uint8_t>(i));

    // Played once, as the game was.
    AVDictionary* muxerOptions = nullptr;
    if (shape.kind == VideoKind::gif) av_dict_set(&muxerOptions, "loop", "-1", 0);
    if (shape.kind == VideoKind::apng) av_dict_set(&muxerOptions, "plays", "1", 0);
    status = avformat_write_header(c.format, &muxerOptions);
    // Holds whatever options the muxer did not take, and is freed before the check so that a
    // failure frees it too.
    av_dict_free(&muxerOptions);
    if (status < 0) return failed("cannot be written", status);
    // From now on a trailer is owed, by finish() or else by the destructor.
    c.headerWritten = true;
    return encoder;
}

// `changed` false means the picture equals the last one: `pixels` is not read, and the picture
// already filled goes out again under the next time stamp. The first picture is always filled. A
// failure shows only in finish().
void VideoEncoder::frame(const std::vector<std::uint32_t>& pixels, bool changed) {
    Contexts& c = *c_;
    if (!c.error.empty()) return;
    if (changed || c.frames == 0) {
        // The encoder may still hold the last frame's buffer.
        if (av_frame_make_writable(c.picture) < 0) {
            c.fail("out of memory", 0);
            return;
        }
        c.fill(pixels);
    }
    c.picture->pts = c.frames++;
    c.send(c.video, c.videoStream, c.picture);
}

void VideoEncoder::sound(const std::int16_t* samples, int count) {
    Contexts& c = *c_;
    if (!c.shape.sound || !c.error.empty()) return;
    c.pending.insert(c.pending.end(), samples, samples + count);
    // Sends whole encoder frames and keeps the rest. With frames of 960, a call with 1600 samples
    // sends one and leaves 640; the next 1600 make 2240, which sends two and leaves 320.
    const int size = c.audio->frame_size;
    while (static_cast<int>(c.pending.size()) >= size && c.error.empty()) c.sendSound(size);
}

// Ends the video in a fixed order: leftover sound, both encoders' flushes, the trailer, then the
// buffers. Each step runs only if nothing has failed before it. The stream stays open for the
// caller.
bool VideoEncoder::finish(std::string& error) {
    Contexts& c = *c_;
    if (c.error.empty() && c.shape.sound) {
        if (!c.pending.empty()) {
            // The encoder takes whole frames only: the last is filled with silence.
            const int size = c.audio->frame_size;
            const bool small = (c.audio->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
            const int count = static_cast<int>(c.pending.size());
            if (!small) c.pending.resize(static_cast<std::size_t>(size), 0);
            c.sendSound(small ? count : size);
        }
        // The null frame makes the encoder give up the packets it has held back; they must be in
        // the file before the trailer.
        if (c.error.empty()) c.send(c.audio, c.audioStream, nullptr);
    }
    if (c.error.empty()) c.send(c.video, c.videoStream, nullptr);
    if (c.error.empty()) {
        const int status = av_write_trailer(c.format);
        // Set even when the trailer failed, so that the destructor does not write a second one.
        c.trailerWritten = true;
        if (status < 0) c.fail("cannot be written", status);
    }
    if (c.error.empty()) {
        // FFmpeg's buffer goes to the stdio stream here, and the fflush below empties that one in
        // turn. A full disk may show only at these last two steps.
        avio_flush(c.io);
        if (c.io->error < 0) c.fail("cannot be written", c.io->error);
    }
    if (c.error.empty() && std::fflush(c.out) != 0) c.fail("cannot be written", AVERROR(errno));
    error = c.error;
    return c.error.empty();
}

// Counts for each colour the pictures it appears in, not its pixels. An unchanged picture counts
// the last one's colours again without reading `pixels`.
void PaletteCollector::frame(const std::vector<std::uint32_t>& pixels, bool changed) {
    if (changed || lastColours_.empty()) {
        lastColours_.clear();
        std::uint32_t previous = ~0u;
        for (const std::uint32_t p : pixels) {
            if (p == previous) continue;  // the pixels of a row run mostly in one colour
            previous = p;
            lastColours_.push_back(p & 0xFFFFFFu);
        }
        // The loop dropped only neighbouring repeats. Sorting and unique leave each colour once,
        // so it counts once a picture: A A B A became A B A and now A B.
        std::sort(lastColours_.begin(), lastColours_.end());
        lastColours_.erase(std::unique(lastColours_.begin(), lastColours_.end()),
                           lastColours_.end());
    }
    for (const std::uint32_t colour : lastColours_) ++frames_[colour];
}

std::vector<std::uint32_t> PaletteCollector::palette() const {
    std::vector<std::pair<std::uint32_t, std::uint64_t>> all(frames_.begin(), frames_.end());
    // The most used first, and among equals by value, so that the order is the same
    // whatever the map's.
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
        // With black in 9 pictures and red and blue in 5 each, the order is black, blue
        // (0x0000FF), red (0xFF0000).
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    std::vector<std::uint32_t> colours;
    // A GIF palette has room for 256 colours. The rarer ones are left out, and nearest() later
    // maps them to the closest one kept.
    for (std::size_t i = 0; i < all.size() && i < 256; ++i) colours.push_back(all[i].first);
    return colours;
}

}  // namespace rovenda
