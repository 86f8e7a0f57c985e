#include "services/keyboard.h"

#include "services/observer.h"

namespace rovenda {

bool Keyboard::push(const std::string& key) {
    if (key.empty() || key.size() > 2 || full()) return false;
    keys_[(first_ + count_) % capacity] = key;
    ++count_;
    if (observer_ != nullptr) observer_->keyEntered(reads_, key);
    return true;
}

std::string Keyboard::read() {
    ++reads_;
    if (count_ == 0) return {};
    std::string key = std::move(keys_[first_]);
    first_ = (first_ + 1) % capacity;
    --count_;
    return key;
}

}  // namespace rovenda
