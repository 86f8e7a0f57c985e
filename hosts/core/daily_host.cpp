#include "hosts/core/daily_host.h"

#include "formats/recording.h"
#include "services/keyboard.h"

namespace rovenda {

DailyHost::DailyHost(Host& host, const DailyChallenge& challenge)
    : host_(host),
      time_(parseTimeText(challenge.timeText).value_or(0)),
      skill_(std::to_string(challenge.skill)) {}

void DailyHost::deliverKeys(std::uint64_t read, Keyboard& keyboard) {
    // The skill first, so that the keys the player typed meanwhile come after its Enter.
    if (lineOwed_) {
        lineOwed_ = false;
        for (const char c : skill_) keyboard.push(std::string(1, c));
        keyboard.push("\r");
    }
    host_.deliverKeys(read, keyboard);
}

void DailyHost::lineEntry(bool typing) noexcept {
    lineOwed_ = typing;
    host_.lineEntry(typing);
}

}  // namespace rovenda
