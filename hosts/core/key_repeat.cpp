#include "hosts/core/key_repeat.h"

#include <algorithm>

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

void KeyRepeater::resume(int key, const std::string& typed, Clock::time_point now) {
    held_ = settings_.on;
    key_ = key;
    keys_.clear();
    add(typed);
    next_ = now + period();
}

KeyRepeater::Clock::duration KeyRepeater::period() const {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / settings_.rate));
}

void KeyRepeater::due(Clock::time_point now, std::vector<std::string>& out) {
    if (!holding() || next_ > now) return;
    const Clock::duration step = period();
    if (now - next_ >= 2 * step) {
        // A stall: one repeat for all of it, and the schedule goes on from now.
        out.insert(out.end(), keys_.begin(), keys_.end());
        next_ = now + step;
        return;
    }
    // The n-th repeat at delay + n periods: a call a little late (the host's tick and the
    // repeat's beat drift apart) gets the two due.
    for (; next_ <= now; next_ += step) out.insert(out.end(), keys_.begin(), keys_.end());
}

void ControlKeys::press(Control c, Clock::time_point now, std::vector<std::string>& typed) {
    const std::string key = controlKey(c);
    typed.push_back(key);
    held_.push_back(c);
    if (!repeats(c)) return;
    repeater_.press(static_cast<int>(c), now);
    repeater_.add(key);
}

void ControlKeys::release(Control c, Clock::time_point now) {
    const auto last = std::find(held_.rbegin(), held_.rend(), c);
    if (last == held_.rend()) return;
    held_.erase(std::next(last).base());
    if (held(c) || !repeats(c) || repeater_.key() != static_cast<int>(c)) return;
    repeater_.stop();
    // The latest repeating control still held takes the repeat over.
    const auto other = std::find_if(held_.rbegin(), held_.rend(), repeats);
    if (other != held_.rend()) repeater_.resume(static_cast<int>(*other), controlKey(*other), now);
}

void ControlKeys::releaseAll() {
    held_.clear();
    repeater_.stop();
}

void ControlKeys::due(Clock::time_point now, std::vector<std::string>& typed) {
    repeater_.due(now, typed);
}

bool ControlKeys::held(Control c) const {
    return std::find(held_.begin(), held_.end(), c) != held_.end();
}

bool ControlKeys::repeats(Control c) {
    return c == Control::right || c == Control::left || c == Control::backspace;
}

}  // namespace rovenda
