#pragma once

#include <cstdint>
#include <vector>

#include "formats/recording.h"
#include "formats/replay_script.h"
#include "hosts/core/host_settings.h"
#include "hosts/core/interactive_host.h"
#include "hosts/core/synth.h"
#include "hosts/video/video_sink.h"
#include "picture/render.h"
#include "picture/sharp_scaler.h"
#include "services/host.h"

namespace rovenda {

// How a replay is drawn into a video.
struct VideoLook {
    // The picture is `scale` x 320 wide and, with `classic`, `scale` x 240 high (the old
    // monitor's 4:3), else `scale` x 200 (square pixels).
    int scale = 2;
    bool classic = true;
    // The height of the square wave as a fraction of full scale (the window's at 100).
    double volume = fullVolume;
};

// The video's size for a look.
void videoSize(const VideoLook& look, int& width, int& height);

// Plays a recording as the window would, on a clock of its own that runs as fast as the
// machine allows: each read that finds the buffer empty is a tick of the game's pace (one
// thirtieth of a second), the screen the window would show at each tick is a frame, and
// the sound queue plays through the window's synth for exactly the time that passed. As
// in the window, a hold is paid at the host's next call (the game draws after the read
// that holds), and a wait for the sound lets a short moment of sound time pass.
class VideoHost final : public Host {
public:
    // The sink takes the frames and the sound; it must outlive the host.
    VideoHost(const Recording& recording, const VideoLook& look, VideoSink& sink);

    void deliverKeys(std::uint64_t read, Keyboard& keyboard) override;
    void hold(const Screen& screen) override { owed_ = &screen; }
    void waitForSound(const Screen& screen, Keyboard& keyboard) override;
    std::int32_t timeOfDay() override;
    void connectSound(SoundQueue* queue) override;
    // Shows the final screen for a tick: the video ends on it.
    void finish(const Screen& screen) override;

    // A wait for the sound lets this much sound time pass, as the interactive host's nap
    // does.
    static constexpr int soundWaitSamples =
        static_cast<int>(videoSampleRate * InteractiveHost::soundWaitNap.count() / 1000);

private:
    void payOwedTick();
    void show(const Screen& screen);
    // Lets the clock run on to `until`: the sound of that time, and the frames whose
    // moments fall in it.
    void runTo(std::int64_t until);

    ReplayScript script_;
    VideoSink& sink_;
    SquareSynth synth_;
    SoundQueue* queue_ = nullptr;
    const Screen* owed_ = nullptr;
    std::int64_t now_ = 0;       // in samples
    std::int64_t deadline_ = 0;  // the last tick of the pace
    std::int64_t frames_ = 0;    // frames handed to the sink
    int width_ = 0;
    int height_ = 0;
    ShownPicture picture_;
    SharpScaler scaler_;
    int sourceW_ = 0;
    int sourceH_ = 0;
    std::vector<std::uint32_t> canvas_;
    bool changed_ = true;  // since the last frame
    std::vector<std::int16_t> samples_;
};

}  // namespace rovenda
