// The video module: the encoder of hosts/video/video_sink.h through FFmpeg's libraries,
// built as a shared module of its own, so that only a program making a video maps them.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "hosts/video/video_module.h"

namespace rovenda {

namespace {

std::string ffmpegError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// An encoder that runs out of memory may say so only in its log, and return a code of
// another meaning (libvpx's memory error comes back as EINVAL, a thread it could not make
// as "Invalid data"): the log is kept quiet, and only read for that.
std::atomic<bool> memorySpent{false};

void quietLog(void*, int level, const char* format, va_list args) {
    if (level > AV_LOG_ERROR) return;
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    // A thread that cannot be made is one whose stack found no room.
    for (const char* sign : {"emory", "alloc", "thread creation failed"})
        if (std::strstr(text, sign) != nullptr) memorySpent = true;
}

// FFmpeg writes through these into the output's stdio stream, which may be a pipe: a
// stream that cannot seek says so, and the muxer then writes what needs no going back.
int writeOut(void* opaque, std::uint8_t* data, int size) {
    auto* out = static_cast<std::FILE*>(opaque);
    if (std::fwrite(data, 1, static_cast<std::size_t>(size), out) != static_cast<std::size_t>(size))
        return AVERROR(errno != 0 ? errno : EIO);
    return size;
}

std::int64_t seekOut(void* opaque, std::int64_t offset, int whence) {
    auto* out = static_cast<std::FILE*>(opaque);
    if (whence == AVSEEK_SIZE) {
        const long here = std::ftell(out);
        if (here < 0 || std::fseek(out, 0, SEEK_END) != 0) return -1;
        const long size = std::ftell(out);
        std::fseek(out, here, SEEK_SET);
        return size;
    }
    whence &= ~AVSEEK_FORCE;
    if (std::fseek(out, static_cast<long>(offset), whence) != 0) return AVERROR(errno);
    return std::ftell(out);
}

// The cores the program may run on: those of its affinity (taskset, a container's share)
// where the system tells them, which the count of the machine's cores is not.
unsigned coresToRunOn() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

// VP9's encoder shares a frame out by its rows of 64-pixel blocks, and gains nothing from
// more threads than half of them (measured: docs/performance.md); each thread costs its
// stack and several megabytes of the encoder's own, so no more than that, nor more than
// the cores, and eight at most.
int threadsFor(int height) {
    constexpr unsigned most = 8;
    const unsigned rows = static_cast<unsigned>(height + 63) / 64;
    const unsigned cores = coresToRunOn();
    return static_cast<int>(std::clamp(std::min(cores, (rows + 1) / 2), 1u, most));
}

#if defined(__GLIBC__)
// The stacks of the threads libvpx starts: it gives them the process's default
// attributes, whose stack is the size of the main thread's limit (8 MiB as a rule), where
// its workers need a small part of one. While an encoder is open (the program makes no
// other threads then) the default is 1 MiB; the default before is put back after.
class ThreadStacks {
public:
    ThreadStacks() {
        pthread_attr_t attr;
        if (pthread_getattr_default_np(&attr) != 0) return;
        std::size_t size = 0;
        if (pthread_attr_getstacksize(&attr, &size) == 0 && size > stack &&
            pthread_attr_setstacksize(&attr, stack) == 0 && pthread_setattr_default_np(&attr) == 0)
            before_ = size;
        pthread_attr_destroy(&attr);
    }
    ~ThreadStacks() {
        pthread_attr_t attr;
        if (before_ == 0 || pthread_getattr_default_np(&attr) != 0) return;
        if (pthread_attr_setstacksize(&attr, before_) == 0) pthread_setattr_default_np(&attr);
        pthread_attr_destroy(&attr);
    }
    ThreadStacks(const ThreadStacks&) = delete;
    ThreadStacks& operator=(const ThreadStacks&) = delete;

private:
    static constexpr std::size_t stack = 1u << 20;
    std::size_t before_ = 0;
};
#else
// Elsewhere libvpx's threads have the system's default stack (1 MiB on Windows).
struct ThreadStacks {};
#endif

// The encoder, every context freed when it goes, finished or not.
class FfmpegEncoder final : public VideoEncoder {
public:
    FfmpegEncoder(std::FILE* out, const VideoShape& shape,
                  const std::vector<std::uint32_t>& palette)
        : shape_(shape), out_(out), palette_(palette) {
        if (shape_.kind != VideoKind::webm) shape_.sound = false;
        for (std::size_t i = 0; i < palette_.size() && i < 256; ++i)
            index_.emplace(palette_[i], static_cast<std::uint8_t>(i));
    }
    ~FfmpegEncoder() override;
    FfmpegEncoder(const FfmpegEncoder&) = delete;
    FfmpegEncoder& operator=(const FfmpegEncoder&) = delete;

    // Each kind's container and encoders, up to the file's header; false with the reason
    // in error() when FFmpeg cannot make it.
    bool openWebm();
    bool openApng();
    bool openGif();
    const std::string& error() const { return error_; }

    void frame(const std::vector<std::uint32_t>& pixels, bool changed) override;
    void sound(const std::int16_t* samples, int count) override;
    bool finish(std::string& error) override;

private:
    bool fail(const std::string& what, int code) {
        if (!error_.empty()) return false;
        if (code == AVERROR(ENOMEM) || (code != 0 && memorySpent))
            error_ = what + ": out of memory";
        else
            error_ = what + (code != 0 ? ": " + ffmpegError(code) : "");
        return false;
    }
    bool openContainer(const char* muxer);
    // The picture's encoder made, to be set up for its kind before openPicture starts it.
    bool newPicture(const AVCodec* codec, AVPixelFormat format);
    bool openPicture();
    bool openSound();
    // The file's header, with the muxer's options.
    bool start(AVDictionary* muxerOptions);
    bool drain(AVCodecContext* codec, AVStream* stream);
    bool send(AVCodecContext* codec, AVStream* stream, AVFrame* frame);
    bool sendSound(int count);
    std::uint8_t nearest(std::uint32_t colour);
    void fillPlanes(const std::vector<std::uint32_t>& pixels);
    void fillRgb(const std::vector<std::uint32_t>& pixels);
    void fillIndexed(const std::vector<std::uint32_t>& pixels);

    ThreadStacks stacks_;  // first: it outlives every thread of the encoder
    VideoShape shape_;
    std::FILE* out_ = nullptr;
    AVFormatContext* format_ = nullptr;
    AVIOContext* io_ = nullptr;
    AVCodecContext* video_ = nullptr;
    AVCodecContext* audio_ = nullptr;
    AVStream* videoStream_ = nullptr;
    AVStream* audioStream_ = nullptr;
    AVFrame* picture_ = nullptr;
    AVFrame* samples_ = nullptr;
    AVPacket* packet_ = nullptr;
    bool headerWritten_ = false;
    bool trailerWritten_ = false;
    std::int64_t frames_ = 0;
    std::int64_t samplesSent_ = 0;
    std::vector<std::int16_t> pending_;  // sound not yet a whole frame of the encoder
    std::vector<std::uint32_t> palette_;
    std::unordered_map<std::uint32_t, std::uint8_t> index_;  // colour: its palette entry
    std::string error_;
};

FfmpegEncoder::~FfmpegEncoder() {
    // Some muxers (GIF's) free what they hold only in their trailer: a video that failed
    // or was given up still gets one, into a file that is then discarded.
    if (headerWritten_ && !trailerWritten_) av_write_trailer(format_);
    av_frame_free(&picture_);
    av_frame_free(&samples_);
    av_packet_free(&packet_);
    avcodec_free_context(&video_);
    avcodec_free_context(&audio_);
    if (io_ != nullptr) av_freep(&io_->buffer);
    avio_context_free(&io_);
    avformat_free_context(format_);
}

bool FfmpegEncoder::openContainer(const char* muxer) {
    // The program's own one-line messages say what failed; FFmpeg's would come on top.
    av_log_set_callback(&quietLog);
    memorySpent = false;
    const int status = avformat_alloc_output_context2(&format_, nullptr, muxer, nullptr);
    if (status < 0) return fail(std::string("no ") + muxer + " muxer in FFmpeg", status);
    constexpr int ioBufferSize = 64 * 1024;
    auto* buffer = static_cast<unsigned char*>(av_malloc(ioBufferSize));
    if (buffer == nullptr) return fail("out of memory", 0);
    io_ = avio_alloc_context(buffer, ioBufferSize, 1, out_, nullptr, &writeOut, &seekOut);
    if (io_ == nullptr) {
        av_free(buffer);
        return fail("out of memory", 0);
    }
    io_->seekable = std::fseek(out_, 0, SEEK_CUR) == 0 ? AVIO_SEEKABLE_NORMAL : 0;
    format_->pb = io_;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    format_->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;
    return true;
}

bool FfmpegEncoder::newPicture(const AVCodec* codec, AVPixelFormat format) {
    if (codec == nullptr) return fail("FFmpeg has no encoder for this kind of video", 0);
    videoStream_ = avformat_new_stream(format_, nullptr);
    video_ = avcodec_alloc_context3(codec);
    if (videoStream_ == nullptr || video_ == nullptr) return fail("out of memory", 0);
    video_->pix_fmt = format;
    video_->width = shape_.width;
    video_->height = shape_.height;
    video_->time_base = {1, videoFramesPerSecond};
    video_->framerate = {videoFramesPerSecond, 1};
    video_->sample_aspect_ratio = {1, 1};
    videoStream_->time_base = video_->time_base;
    if ((format_->oformat->flags & AVFMT_GLOBALHEADER) != 0)
        video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    return true;
}

bool FfmpegEncoder::openPicture() {
    int status = avcodec_open2(video_, video_->codec, nullptr);
    if (status < 0) return fail("cannot start the video encoder", status);
    status = avcodec_parameters_from_context(videoStream_->codecpar, video_);
    if (status < 0) return fail("cannot start the video encoder", status);
    picture_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (picture_ == nullptr || packet_ == nullptr) return fail("out of memory", 0);
    picture_->format = video_->pix_fmt;
    picture_->width = shape_.width;
    picture_->height = shape_.height;
    if (av_frame_get_buffer(picture_, 0) < 0) return fail("out of memory", 0);
    return true;
}

bool FfmpegEncoder::openSound() {
    const AVCodec* opus = avcodec_find_encoder_by_name("libopus");
    if (opus == nullptr) return fail("FFmpeg has no Opus encoder", 0);
    audioStream_ = avformat_new_stream(format_, nullptr);
    audio_ = avcodec_alloc_context3(opus);
    if (audioStream_ == nullptr || audio_ == nullptr) return fail("out of memory", 0);
    audio_->sample_fmt = AV_SAMPLE_FMT_S16;
    audio_->sample_rate = videoSampleRate;
    av_channel_layout_default(&audio_->ch_layout, 1);
    audio_->bit_rate = 96000;
    audio_->time_base = {1, videoSampleRate};
    audioStream_->time_base = audio_->time_base;
    if ((format_->oformat->flags & AVFMT_GLOBALHEADER) != 0)
        audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int status = avcodec_open2(audio_, opus, nullptr);
    if (status < 0) return fail("cannot start the sound encoder", status);
    status = avcodec_parameters_from_context(audioStream_->codecpar, audio_);
    if (status < 0) return fail("cannot start the sound encoder", status);
    samples_ = av_frame_alloc();
    if (samples_ == nullptr) return fail("out of memory", 0);
    samples_->format = audio_->sample_fmt;
    samples_->sample_rate = videoSampleRate;
    av_channel_layout_copy(&samples_->ch_layout, &audio_->ch_layout);
    samples_->nb_samples = audio_->frame_size;
    if (av_frame_get_buffer(samples_, 0) < 0) return fail("out of memory", 0);
    return true;
}

bool FfmpegEncoder::start(AVDictionary* muxerOptions) {
    const int status = avformat_write_header(format_, &muxerOptions);
    av_dict_free(&muxerOptions);
    if (status < 0) return fail("cannot be written", status);
    headerWritten_ = true;
    return true;
}

// Lossless VP9 on the RGB planes, so that every pixel comes back as it was drawn, and the
// sound in Opus.
bool FfmpegEncoder::openWebm() {
    if (!openContainer("webm") ||
        !newPicture(avcodec_find_encoder_by_name("libvpx-vp9"), AV_PIX_FMT_GBRP))
        return false;
    video_->colorspace = AVCOL_SPC_RGB;
    video_->color_range = AVCOL_RANGE_JPEG;
    // A key frame every ten seconds, for players to seek to.
    video_->gop_size = 10 * videoFramesPerSecond;
    video_->thread_count = threadsFor(shape_.height);
    // No frames held back to look ahead: lossless in real time, they only cost memory
    // (twenty-five whole frames by libvpx's default) and made the file larger.
    av_opt_set_int(video_->priv_data, "lag-in-frames", 0, 0);
    av_opt_set_int(video_->priv_data, "lossless", 1, 0);
    av_opt_set(video_->priv_data, "deadline", "realtime", 0);
    av_opt_set_int(video_->priv_data, "cpu-used", 8, 0);
    av_opt_set_int(video_->priv_data, "row-mt", 1, 0);
    if (!openPicture() || (shape_.sound && !openSound())) return false;
    return start(nullptr);
}

// Played once, as the game was.
bool FfmpegEncoder::openApng() {
    if (!openContainer("apng") ||
        !newPicture(avcodec_find_encoder(AV_CODEC_ID_APNG), AV_PIX_FMT_RGB24) || !openPicture())
        return false;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "plays", "1", 0);
    return start(options);
}

// Played once, as the game was (GIF's "loop" of -1), with the one palette of the video.
bool FfmpegEncoder::openGif() {
    if (!openContainer("gif") ||
        !newPicture(avcodec_find_encoder(AV_CODEC_ID_GIF), AV_PIX_FMT_PAL8) || !openPicture())
        return false;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "loop", "-1", 0);
    return start(options);
}

// Takes every packet the encoder has ready into the file.
bool FfmpegEncoder::drain(AVCodecContext* codec, AVStream* stream) {
    for (;;) {
        const int got = avcodec_receive_packet(codec, packet_);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
        if (got < 0) return fail("cannot encode the video", got);
        av_packet_rescale_ts(packet_, codec->time_base, stream->time_base);
        packet_->stream_index = stream->index;
        const int written = av_interleaved_write_frame(format_, packet_);
        if (written < 0) return fail("cannot be written", written);
    }
}

bool FfmpegEncoder::send(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
    const int sent = avcodec_send_frame(codec, frame);
    if (sent < 0) return fail("cannot encode the video", sent);
    return drain(codec, stream);
}

std::uint8_t FfmpegEncoder::nearest(std::uint32_t colour) {
    if (const auto it = index_.find(colour); it != index_.end()) return it->second;
    auto distance = [colour](std::uint32_t other) {
        long d = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const long a = static_cast<long>((colour >> shift) & 0xFF);
            const long b = static_cast<long>((other >> shift) & 0xFF);
            d += (a - b) * (a - b);
        }
        return d;
    };
    std::size_t best = 0;
    for (std::size_t i = 1; i < palette_.size(); ++i)
        if (distance(palette_[i]) < distance(palette_[best])) best = i;
    const auto entry = static_cast<std::uint8_t>(best);
    index_.emplace(colour, entry);
    return entry;
}

// The planes of gbrp: green, blue, red.
void FfmpegEncoder::fillPlanes(const std::vector<std::uint32_t>& pixels) {
    const int w = shape_.width;
    for (int y = 0; y < shape_.height; ++y) {
        const std::uint32_t* row = pixels.data() + static_cast<std::ptrdiff_t>(y) * w;
        std::uint8_t* g =
            picture_->data[0] + static_cast<std::ptrdiff_t>(y) * picture_->linesize[0];
        std::uint8_t* b =
            picture_->data[1] + static_cast<std::ptrdiff_t>(y) * picture_->linesize[1];
        std::uint8_t* r =
            picture_->data[2] + static_cast<std::ptrdiff_t>(y) * picture_->linesize[2];
        for (int x = 0; x < w; ++x) {
            r[x] = static_cast<std::uint8_t>(row[x] >> 16);
            g[x] = static_cast<std::uint8_t>(row[x] >> 8);
            b[x] = static_cast<std::uint8_t>(row[x]);
        }
    }
}

void FfmpegEncoder::fillRgb(const std::vector<std::uint32_t>& pixels) {
    const int w = shape_.width;
    for (int y = 0; y < shape_.height; ++y) {
        const std::uint32_t* row = pixels.data() + static_cast<std::ptrdiff_t>(y) * w;
        std::uint8_t* p =
            picture_->data[0] + static_cast<std::ptrdiff_t>(y) * picture_->linesize[0];
        for (int x = 0; x < w; ++x) {
            *p++ = static_cast<std::uint8_t>(row[x] >> 16);
            *p++ = static_cast<std::uint8_t>(row[x] >> 8);
            *p++ = static_cast<std::uint8_t>(row[x]);
        }
    }
}

void FfmpegEncoder::fillIndexed(const std::vector<std::uint32_t>& pixels) {
    const int w = shape_.width;
    for (int y = 0; y < shape_.height; ++y) {
        const std::uint32_t* row = pixels.data() + static_cast<std::ptrdiff_t>(y) * w;
        std::uint8_t* p =
            picture_->data[0] + static_cast<std::ptrdiff_t>(y) * picture_->linesize[0];
        // A row runs mostly in one colour.
        std::uint32_t colour = ~0u;
        std::uint8_t entry = 0;
        for (int x = 0; x < w; ++x) {
            if (row[x] != colour) {
                colour = row[x];
                entry = nearest(colour & 0xFFFFFFu);
            }
            p[x] = entry;
        }
    }
    auto* entries = reinterpret_cast<std::uint32_t*>(picture_->data[1]);
    for (std::size_t i = 0; i < 256; ++i)
        entries[i] = 0xFF000000u | (i < palette_.size() ? palette_[i] : 0);
}

bool FfmpegEncoder::sendSound(int count) {
    samples_->nb_samples = count;
    if (av_frame_make_writable(samples_) < 0) return fail("cannot encode the sound", 0);
    std::memcpy(samples_->data[0], pending_.data(), static_cast<std::size_t>(count) * 2);
    samples_->pts = samplesSent_;
    samplesSent_ += count;
    pending_.erase(pending_.begin(), pending_.begin() + count);
    return send(audio_, audioStream_, samples_);
}

void FfmpegEncoder::frame(const std::vector<std::uint32_t>& pixels, bool changed) {
    if (!error_.empty()) return;
    if (changed || frames_ == 0) {
        // The encoder may still hold the last frame's buffer.
        if (av_frame_make_writable(picture_) < 0) {
            fail("out of memory", 0);
            return;
        }
        switch (shape_.kind) {
        case VideoKind::webm: fillPlanes(pixels); break;
        case VideoKind::apng: fillRgb(pixels); break;
        case VideoKind::gif: fillIndexed(pixels); break;
        }
    }
    picture_->pts = frames_++;
    send(video_, videoStream_, picture_);
}

void FfmpegEncoder::sound(const std::int16_t* samples, int count) {
    if (!shape_.sound || !error_.empty()) return;
    pending_.insert(pending_.end(), samples, samples + count);
    const int size = audio_->frame_size;
    while (static_cast<int>(pending_.size()) >= size && error_.empty()) sendSound(size);
}

bool FfmpegEncoder::finish(std::string& error) {
    if (error_.empty() && shape_.sound) {
        if (!pending_.empty()) {
            // The encoder takes whole frames only: the last is filled with silence.
            const int size = audio_->frame_size;
            const bool small = (audio_->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
            const int count = static_cast<int>(pending_.size());
            if (!small) pending_.resize(static_cast<std::size_t>(size), 0);
            sendSound(small ? count : size);
        }
        if (error_.empty()) send(audio_, audioStream_, nullptr);
    }
    if (error_.empty()) send(video_, videoStream_, nullptr);
    if (error_.empty()) {
        const int status = av_write_trailer(format_);
        trailerWritten_ = true;
        if (status < 0) fail("cannot be written", status);
    }
    if (error_.empty()) {
        avio_flush(io_);
        if (io_->error < 0) fail("cannot be written", io_->error);
    }
    if (error_.empty() && std::fflush(out_) != 0) fail("cannot be written", AVERROR(errno));
    error = error_;
    return error_.empty();
}

VideoEncoder* openEncoder(std::FILE* out, const VideoShape& shape,
                          const std::vector<std::uint32_t>& palette, std::string& error) {
    try {
        auto encoder = std::make_unique<FfmpegEncoder>(out, shape, palette);
        bool opened = false;
        switch (shape.kind) {
        case VideoKind::webm: opened = encoder->openWebm(); break;
        case VideoKind::apng: opened = encoder->openApng(); break;
        case VideoKind::gif: opened = encoder->openGif(); break;
        }
        if (!opened) {
            error = encoder->error();
            return nullptr;
        }
        return encoder.release();
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return nullptr;
    }
}

constexpr VideoModuleEntry entry = {videoModuleBuild, &openEncoder};

}  // namespace

}  // namespace rovenda

// The module's one entry, which the program looks up by its name (the one symbol a DLL of
// Windows gives out).
#ifdef _WIN32
#define ROVENDA_MODULE_ENTRY __declspec(dllexport)
#else
#define ROVENDA_MODULE_ENTRY __attribute__((visibility("default")))
#endif
extern "C" ROVENDA_MODULE_ENTRY const rovenda::VideoModuleEntry* rovenda_video_module() {
    return &rovenda::entry;
}
