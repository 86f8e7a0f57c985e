#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "formats/recording.h"
#include "services/keyboard.h"

namespace rovenda {

// Plays a recording into a run: its keys into the buffer at their reads, its times as
// the readings of the clock, and the end of the run at its `end`. Keys are read from the
// recording as they are needed; times come from the check's copy, or from a parser of
// their own when there were too many to keep.
class ReplayScript {
public:
    explicit ReplayScript(const Recording& recording);

    // Puts the keys recorded for `read` into the buffer; throws ProgramExit{0} at the end.
    // Most reads have no key, and cost only the comparisons here.
    void deliverKeys(std::uint64_t read, Keyboard& keyboard) {
        if (read < end_ && (keysDone_ || (havePending_ && pendingKey_.read > read))) return;
        deliverDue(read, keyboard);
    }
    // The next recorded reading; throws RecordingExhausted when none is left.
    std::int32_t timeOfDay();

private:
    void deliverDue(std::uint64_t read, Keyboard& keyboard);
    bool nextOf(RecordingParser& parser, RecordingItem::Kind kind, RecordingItem& item);

    std::uint64_t end_;
    RecordingParser keys_;
    std::shared_ptr<const std::vector<std::int32_t>> heldTimes_;
    std::size_t nextTime_ = 0;
    std::optional<RecordingParser> times_;
    RecordingItem pendingKey_;
    bool havePending_ = false;
    bool keysDone_ = false;
};

}  // namespace rovenda
