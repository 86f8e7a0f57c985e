#pragma once

#include <cstdint>
#include <string>

#include "hosts/core/daily.h"
#include "services/host.h"

namespace rovenda {

// Plays a day's challenge on another host: every reading of the time of day is answered
// with the challenge's time text, and the skill prompt takes the challenge's skill, typed
// into the buffer as keys at the prompt's first read (so that a recording holds them as
// ever). Everything else is the host's own.
class DailyHost final : public Host {
public:
    DailyHost(Host& host, const DailyChallenge& challenge);

    void deliverKeys(std::uint64_t read, Keyboard& keyboard) override;
    void hold(const Screen& screen) override { host_.hold(screen); }
    std::int32_t timeOfDay() override { return time_; }
    void connectSound(SoundQueue* queue) override {
        Host::connectSound(queue);
        host_.connectSound(queue);
    }
    void waitForSound(const Screen& screen, Keyboard& keyboard) override {
        host_.waitForSound(screen, keyboard);
    }
    void connectScreen(const Screen& screen) override { host_.connectScreen(screen); }
    void lineEntry(bool typing) noexcept override;
    void keyChoice(KeyChoice which) noexcept override { host_.keyChoice(which); }
    void finish(const Screen& screen) override { host_.finish(screen); }

private:
    Host& host_;
    std::int32_t time_;
    std::string skill_;
    bool lineOwed_ = false;  // a line started and its skill is not typed yet
};

}  // namespace rovenda
