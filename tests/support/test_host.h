#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "services/host.h"
#include "services/keyboard.h"
#include "services/sound_queue.h"

namespace rovenda::testing {

// More keyboard reads, or waits for the sound queue, than a test host allows: the code
// under test went round in a loop it should have left. The test fails with this message
// instead of hanging (nothing in the program catches it).
struct HostLimitReached : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Every test host's guard: the read number that is one too many.
inline void checkReadLimit(std::uint64_t read, std::uint64_t limit) {
    if (read >= limit)
        throw HostLimitReached("the code under test made " + std::to_string(limit) +
                               " keyboard reads without ending: an endless loop?");
}

// A host for unit tests: keys queued by the test enter the buffer before the next read,
// as many as it has room for; waits for the sound queue are counted and play the queue
// out.
class TestHost final : public Host {
public:
    std::vector<std::string> pendingKeys;
    std::int32_t time = 12 * 360000;
    int holds = 0;
    int soundWaits = 0;
    std::uint64_t readLimit = 100'000;
    int soundWaitLimit = 10'000;

    void deliverKeys(std::uint64_t read, Keyboard& keyboard) override {
        checkReadLimit(read, readLimit);
        std::size_t taken = 0;
        while (taken < pendingKeys.size() && keyboard.push(pendingKeys[taken])) ++taken;
        pendingKeys.erase(pendingKeys.begin(), pendingKeys.begin() + static_cast<long>(taken));
    }
    void hold(const Screen&) override { ++holds; }
    void waitForSound(const Screen& screen, Keyboard& keyboard) override {
        if (++soundWaits > soundWaitLimit)
            throw HostLimitReached("the code under test waited for the sound queue " +
                                   std::to_string(soundWaitLimit) + " times: an endless loop?");
        Host::waitForSound(screen, keyboard);
    }
    std::int32_t timeOfDay() override { return time; }
};

}  // namespace rovenda::testing
