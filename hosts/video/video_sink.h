#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "hosts/video/video_kind.h"

namespace rovenda {

// What a video holds and how its sound is made.
struct VideoShape {
    VideoKind kind = VideoKind::webm;
    int width = 0;
    int height = 0;
    bool sound = true;  // a sound track (WebM only)
};

// The rates of a video: the game's pace in frames, and the sound's samples.
inline constexpr int videoFramesPerSecond = 30;
inline constexpr int videoSampleRate = 48000;
inline constexpr int videoSamplesPerFrame = videoSampleRate / videoFramesPerSecond;

// Where the frames and the sound of a rendered replay go: the encoder, or a first pass
// that only looks at them.
class VideoSink {
public:
    virtual ~VideoSink() = default;
    // The next frame, one thirtieth of a second after the last: width x height pixels,
    // 0xRRGGBB each, row by row. `changed` is false when it is the last frame again.
    virtual void frame(const std::vector<std::uint32_t>& pixels, bool changed) = 0;
    // The next `count` samples of sound at videoSampleRate, mono.
    virtual void sound(const std::int16_t* samples, int count) = 0;
};

// Writes a video into an open file. The picture is kept exactly: VP9 in its lossless mode
// on the RGB planes, PNG, and GIF with one palette (the colours of the whole video, at
// most 256; a colour not in it becomes the nearest). It lives in the video module
// (hosts/video/video_module.h), the one part of the program that links the codecs.
class VideoEncoder : public VideoSink {
public:
    // Encodes what is left and completes the file; false with the reason when anything
    // failed on the way (the first failure is kept).
    virtual bool finish(std::string& error) = 0;
};

// The colours of a video for GIF's one palette: every colour, when there are at most
// 256, else the 256 seen in most frames.
class PaletteCollector final : public VideoSink {
public:
    void frame(const std::vector<std::uint32_t>& pixels, bool changed) override;
    void sound(const std::int16_t*, int) override {}
    std::vector<std::uint32_t> palette() const;

private:
    std::unordered_map<std::uint32_t, std::uint64_t> frames_;  // colour: the frames it is in
    std::vector<std::uint32_t> lastColours_;                   // those of the last frame
};

}  // namespace rovenda
