#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace rovenda {

class RunObserver;

// The keyboard buffer of the machine: at most 15 key strings, oldest first, and the
// count of keyboard reads, which is the clock of a recording.
class Keyboard {
public:
    static constexpr std::size_t capacity = 15;

    explicit Keyboard(RunObserver* observer = nullptr) : observer_(observer) {}

    // A key press arrives. A key that finds the buffer full is dropped; returns whether
    // it was taken. Empty strings and strings longer than two bytes are not key strings.
    bool push(const std::string& key);

    // One keyboard read: the oldest key, or "" when none is waiting. Counts one read.
    // In the header: nearly every read of a flight finds the buffer empty.
    std::string read() {
        std::string key;
        read(key);
        return key;
    }
    // The same into `key`, which keeps its room.
    void read(std::string& key) {
        ++reads_;
        if (count_ == 0) {
            key.clear();
            return;
        }
        const Key& oldest = keys_[first_];
        first_ = (first_ + 1) % capacity;
        --count_;
        key.assign(oldest.bytes.data(), oldest.size);
    }

    // Throws away the waiting keys; not a read.
    void discard() { count_ = 0; }

    std::size_t size() const { return count_; }
    bool full() const { return count_ == capacity; }

    // Reads made since the program started (the number of the next read).
    std::uint64_t readsMade() const { return reads_; }

private:
    // A key string is one or two bytes: kept in place, a read makes the string of it.
    struct Key {
        std::array<char, 2> bytes{};
        std::uint8_t size = 0;
    };
    std::array<Key, capacity> keys_{};
    std::size_t first_ = 0;
    std::size_t count_ = 0;
    std::uint64_t reads_ = 0;
    RunObserver* observer_;
};

}  // namespace rovenda
