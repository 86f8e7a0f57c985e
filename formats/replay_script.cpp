/*
 * Replays a recording by pulling keys and clock readings forward independently, each in recorded
 * order. Without held times both go through nextOf, which consumes the items it skips, so one
 * parser shared by the two would lose items.
 */
#include "formats/replay_script.h"

#include "services/errors.h"

namespace rovenda {

ReplayScript::ReplayScript(const Recording& recording)
    : end_(recording.end()), keys_(recording.items()), heldTimes_(recording.times()) {
    if (!heldTimes_) times_.emplace(recording.items());
}

bool ReplayScript::nextOf(RecordingParser& parser, RecordingItem::Kind kind, RecordingItem& item) {
    try {
        while (parser.next(item)) {
            if (item.kind == kind) return true;
            if (item.kind == RecordingItem::Kind::end) return false;
        }
        return false;
    } catch (const RecordingError& e) {
        // Checked whole before the run: only a file changed since can fail here.
        throw RecordingExhausted(std::string(e.what()) + " (the recording changed during the run)");
    }
}

void ReplayScript::deliverDue(std::uint64_t read, Keyboard& keyboard) {
    // Tested before any push, so a key recorded at the end read or later is never delivered.
    if (read >= end_) throw ProgramExit{0};
    for (;;) {
        if (!havePending_) {
            if (keysDone_) return;
            havePending_ = nextOf(keys_, RecordingItem::Kind::key, pendingKey_);
            if (!havePending_) {
                // Remembered so that later reads do not ask the parser again past its end.
                keysDone_ = true;
                return;
            }
        }
        // A key fetched early stays pending: one for read 7, fetched at read 5, is pushed at 7.
        if (pendingKey_.read > read) return;
        keyboard.push(std::string(pendingKey_.key()));
        havePending_ = false;
    }
}

std::int32_t ReplayScript::timeOfDay() {
    if (heldTimes_) {
        if (nextTime_ == heldTimes_->size())
            throw RecordingExhausted("the recording has no time reading left");
        return (*heldTimes_)[nextTime_++];
    }
    RecordingItem item;
    if (!nextOf(*times_, RecordingItem::Kind::time, item))
        throw RecordingExhausted("the recording has no time reading left");
    return item.time;
}

}  // namespace rovenda
