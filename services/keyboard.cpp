#include "services/keyboard.h"

#include "services/observer.h"

namespace rovenda {

bool Keyboard::push(const std::string& key) {
    if (key.empty() || key.size() > 2 || full()) return false;
    Key& slot = keys_[(first_ + count_) % capacity];
    slot.size = static_cast<std::uint8_t>(key.size());
    // One or two bytes, copied as such rather than through a copy of any length.
    slot.bytes[0] = key[0];
    slot.bytes[1] = key.size() == 2 ? key[1] : '\0';
    ++count_;
    if (observer_ != nullptr) observer_->keyEntered(reads_, key);
    return true;
}

}  // namespace rovenda
