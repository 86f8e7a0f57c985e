#include "hosts/video/video_host.h"

#include <algorithm>

#include "process/stop_signals.h"
#include "services/errors.h"

namespace rovenda {

void videoSize(const VideoLook& look, int& width, int& height) {
    width = look.scale * 320;
    height = look.scale * (look.classic ? 240 : 200);
}

VideoHost::VideoHost(const Recording& recording, const VideoLook& look, VideoSink& sink)
    : script_(recording), sink_(sink), synth_(videoSampleRate, look.volume) {
    videoSize(look, width_, height_);
    canvas_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
}

void VideoHost::deliverKeys(std::uint64_t read, Keyboard& keyboard) {
    payOwedTick();
    // As headless: a request to end takes effect at the next read.
    if (const int signal = stopSignal()) throw Interrupted{stopStatus(signal)};
    script_.deliverKeys(read, keyboard);
}

void VideoHost::waitForSound(const Screen& screen, Keyboard&) {
    payOwedTick();
    show(screen);
    runTo(now_ + soundWaitSamples);
}

std::int32_t VideoHost::timeOfDay() {
    payOwedTick();
    return script_.timeOfDay();
}

void VideoHost::connectSound(SoundQueue* queue) {
    // The machine, and with it the screen of a tick still owed, is going.
    if (queue == nullptr) owed_ = nullptr;
    // Played here, on the game's thread, by the synth: no lock a step.
    if (queue != nullptr) queue->playedOnTheGamesThread();
    Host::connectSound(queue);
    queue_ = queue;
}

void VideoHost::finish(const Screen& screen) {
    payOwedTick();
    show(screen);
    // The window keeps its last screen up; the video shows it for a tick, and at least
    // in one frame.
    runTo(std::max(now_ + videoSamplesPerFrame, (frames_ + 1) * videoSamplesPerFrame));
}

void VideoHost::payOwedTick() {
    if (owed_ == nullptr) return;
    const Screen& screen = *owed_;
    owed_ = nullptr;
    show(screen);
    // The pace clock's next tick: one period after the last, or now when a wait for the
    // sound went past it (a stall is not made up for).
    deadline_ = std::max(deadline_ + videoSamplesPerFrame, now_);
    runTo(deadline_);
}

void VideoHost::show(const Screen& screen) {
    const std::vector<PixelRect>& areas = picture_.update(screen);
    const Frame& frame = picture_.frame();
    if (frame.width != sourceW_ || frame.height != sourceH_) {
        sourceW_ = frame.width;
        sourceH_ = frame.height;
        scaler_.setGeometry(sourceW_, sourceH_, {0, 0, width_, height_});
        scaler_.draw(frame, {0, 0, width_, height_}, canvas_.data(), width_);
        changed_ = true;
        return;
    }
    for (const PixelRect& area : areas) {
        const PixelRect reach = scaler_.reach(area);
        if (reach.empty()) continue;
        scaler_.draw(frame, reach, canvas_.data(), width_);
        changed_ = true;
    }
}

void VideoHost::runTo(std::int64_t until) {
    if (until <= now_) return;
    samples_.resize(static_cast<std::size_t>(until - now_));
    if (queue_ != nullptr) {
        synth_.render(*queue_, samples_.data(), static_cast<int>(samples_.size()));
    } else {
        std::fill(samples_.begin(), samples_.end(), 0);
    }
    sink_.sound(samples_.data(), static_cast<int>(samples_.size()));
    // The frames whose moments fall in [now, until) show the screen as it is now.
    // (Every frame before now has been handed on already.)
    for (; frames_ * videoSamplesPerFrame < until; ++frames_) {
        sink_.frame(canvas_, changed_);
        changed_ = false;
    }
    now_ = until;
}

}  // namespace rovenda
