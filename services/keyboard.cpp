#include "services/keyboard.h"

#include <algorithm>

#include "services/observer.h"

namespace rovenda {

bool Keyboard::push(const std::string& key) {
    if (key.empty() || key.size() > 2 || full()) return false;
    Key& slot = keys_[(first_ + count_) % capacity];
    slot.size = static_cast<std::uint8_t>(key.size());
    std::copy(key.begin(), key.end(), slot.bytes.begin());
    ++count_;
    if (observer_ != nullptr) observer_->keyEntered(reads_, key);
    return true;
}

}  // namespace rovenda
