#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/host.h"
#include "services/keyboard.h"
#include "services/sound_queue.h"

namespace rovenda::testing {

// A host for unit tests: keys queued by the test enter the buffer before the first read;
// waits for the sound queue are counted and play the queue out.
class TestHost final : public Host {
public:
    std::vector<std::string> pendingKeys;
    std::int32_t time = 12 * 360000;
    int holds = 0;
    int soundWaits = 0;

    void deliverKeys(std::uint64_t, Keyboard& keyboard) override {
        for (const std::string& key : pendingKeys) keyboard.push(key);
        pendingKeys.clear();
    }
    void hold(const Screen&) override { ++holds; }
    void waitForSound(const Screen& screen, Keyboard& keyboard) override {
        ++soundWaits;
        Host::waitForSound(screen, keyboard);
    }
    std::int32_t timeOfDay() override { return time; }
};

}  // namespace rovenda::testing
