#include "hosts/window/key_repeat.h"

namespace rovenda {

void KeyRepeater::press(int key, Clock::time_point now) {
    held_ = settings_.on;
    key_ = key;
    keys_.clear();
    next_ = now + std::chrono::milliseconds(settings_.delayMs);
}

void KeyRepeater::add(const std::string& typed) {
    if (held_) keys_.push_back(typed);
}

void KeyRepeater::release(int key) {
    if (key == key_) stop();
}

void KeyRepeater::stop() {
    held_ = false;
    keys_.clear();
}

void KeyRepeater::due(Clock::time_point now, std::vector<std::string>& out) {
    if (!holding()) return;
    // The schedule is absolute (the n-th repeat at delay + n periods), so the rate stays
    // steady however often this is asked.
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / settings_.rate));
    while (next_ <= now) {
        out.insert(out.end(), keys_.begin(), keys_.end());
        next_ += period;
    }
}

}  // namespace rovenda
