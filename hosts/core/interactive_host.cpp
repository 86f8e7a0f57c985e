#include "hosts/core/interactive_host.h"

#include <utility>

#include "hosts/core/run_again.h"
#include "services/errors.h"
#include "services/keyboard.h"
#include "services/screen.h"

namespace rovenda {

InteractiveHost::InteractiveHost(const HostSettings& settings, std::optional<Recording> replay)
    : settings_(settings),
      pace_(settings.speed),
      repeater_(settings.keyRepeat),
      controls_(settings.keyRepeat),
      pads_(settings.keyRepeat) {
    if (replay) {
        recording_.emplace(std::move(*replay));
        replay_.emplace(*recording_);
        watcher_.emplace(recording_->end(), settings.speed, static_cast<WatchedHost&>(*this));
    }
}

void InteractiveHost::configure(const HostSettings& settings) {
    settings_ = settings;
    repeater_ = KeyRepeater(settings.keyRepeat);
    controls_ = ControlKeys(settings.keyRepeat);
    pads_ = PadSet(settings.keyRepeat);
    pace_ = PaceClock(watcher_ ? watcher_->speed() : settings.speed);
}

void InteractiveHost::deliverKeys(std::uint64_t read, Keyboard& keyboard) {
    // A jump's way between two breaths: the replay's keys and the count of the reads, as
    // a headless replay has them, and nothing else (jumpRead says why that is enough).
    // The steps of any other read are a call of their own, so that these few need no
    // registers saved.
    if (jumpReadsLeft_ > 1 && read < jumpWay_.read && watcher_->ticks() < jumpWay_.tick) {
        --jumpReadsLeft_;
        replay_->deliverKeys(read, keyboard);
        watcher_->readMade(read);
        readsMade_ = read + 1;
        return;
    }
    readSteps(read, keyboard);
}

void InteractiveHost::readSteps(std::uint64_t read, Keyboard& keyboard) {
    jumpReadsLeft_ = 0;
    readStarts();
    if (watcher_ && watcher_->passing(read)) {
        jumpRead(read, keyboard);
        return;
    }
    // A read for a tick a rest slept through, after the first: nothing came in since.
    if (!payOwedTick() && !owed_.takesKeys()) return;
    if (watcher_) watcher_->reading(read);
    turn(Turn::read);
    // The run ends here, before a read, whenever the end came: a recording's `end` is
    // then the read at which a replay ends too, and it replays the very same game.
    if (end_) throw ProgramExit{*end_};
    // Another recording: the next run replays it (connectScreen).
    if (next_) throw RunAnother{};
    // A jump back: the replay is made again from its start (connectScreen).
    if (watcher_ && watcher_->runAgainDue()) throw RunAgain{};
    advanceSound();
    if (replay_) {
        // Keys typed during a replay are dropped: none waits for a later run.
        typed_.clear();
        takeKeys(keyboard, true);
        if (watcher_->holds()) holdAtRead();
        if (end_) throw ProgramExit{*end_};
        replay_->deliverKeys(read, keyboard);
        watcher_->readMade(read);
        readsMade_ = read + 1;
        return;
    }
    // The keys that ended a rest came after the ticks it slept through: they wait for the
    // read of the tick they came in.
    if (!owed_.takesKeys()) return;
    // Taken inside the host call, each is tied to the read it came before.
    takeKeys(keyboard, false);
    giveKeys(keyboard);
    readsMade_ = read + 1;
}

void InteractiveHost::hold(const Screen& screen) {
    lastScreen_ = &screen;
    if (jumpReadsLeft_ != 0) {
        // Between a jump's breaths: nothing is owed (jumpRead), the tick only counted.
        watcher_->held();
        return;
    }
    holdSteps(screen);
}

void InteractiveHost::holdSteps(const Screen& screen) {
    if (watcher_) watcher_->held();
    if (owed_.behind() > 0) {
        // Straight on to the next read owed (the read's call took the events).
        owed_.owe(screen);
        return;
    }
    if (watcher_ && watcher_->jumping()) {
        // A jump: the tick is paid at once, unseen and unheard, the platform's events
        // taken now and then.
        owed_.forget();
        breathe();
        if (!end_) owed_.owe(screen);
        return;
    }
    payOwedTick();
    turn(Turn::hold);
    if (end_) return;  // straight on to the next read
    advanceSound();
    owed_.owe(screen);
}

// A read on a jump's way to its target that takes a breath: the platform's turn of a jump
// (its events now and then, a request to end), the keys typed meanwhile dropped, and the
// replay's keys. The reads on the way up to the next breath go the headless way, in
// deliverKeys, as far as the jump's way taken from the watcher here reaches: nothing can
// change that way but the platform's events (taken only here, or in a breath of another
// call, which ends the stretch) and the game's own news to the watcher (a serve that ends
// a jump), which the watcher tells (wayChanged, which ends it too). Their holds only count
// the tick, since a jump owes none (the tick is paid at once, unseen).
void InteractiveHost::jumpRead(std::uint64_t read, Keyboard& keyboard) {
    // The tick owed is paid at once (as payOwedTick pays it in a jump); a read for a
    // tick a rest slept through takes no keys.
    if (!owed_.owed() && !owed_.takesKeys()) return;
    owed_.forget();
    jumpBreath();
    if (end_) throw ProgramExit{*end_};
    typed_.clear();
    takeKeys(keyboard, true);
    if (end_) throw ProgramExit{*end_};
    replay_->deliverKeys(read, keyboard);
    watcher_->readMade(read);
    readsMade_ = read + 1;
    jumpWay_ = watcher_->way();
    jumpReadsLeft_ = jumpBreathReads;
}

void InteractiveHost::waitForSound(const Screen& screen, Keyboard& keyboard) {
    lastScreen_ = &screen;
    if (watcher_ && watcher_->jumping()) {
        // As a headless run has it: the queue plays out at once, unheard.
        payOwedTick();
        breathe();
        Host::waitForSound(screen, keyboard);
        return;
    }
    payOwedTick();
    turn(Turn::sound);
    if (end_) {
        // What the queue still holds would only delay the end (a jingle lasts seconds);
        // how long it played changes nothing in the game.
        if (SoundQueue* queue = connectedSound()) queue->playOut();
        return;
    }
    if (!replay_ && keysDuringSoundWait()) giveKeys(keyboard);
    advanceSound();
    // The win's colour flashes are seen only here, each while its notes play. A wait for
    // the sound always falls between whole drawing steps (never between the two
    // placements of a moving sprite), so what it shows is never torn.
    show(screen);
    sleepUntil(Clock::now() + soundWaitNap);
    advanceSound();
}

std::int32_t InteractiveHost::timeOfDay() {
    payOwedTick();
    return replay_ ? replay_->timeOfDay() : localTimeOfDay();
}

void InteractiveHost::connectSound(SoundQueue* queue) {
    // The machine, and with it the screen of a tick still owed, is going.
    if (queue == nullptr) owed_.forget();
    Host::connectSound(queue);
    soundConnected(queue);
}

// A run starts, the first or one made again from the start for a jump back: that one runs
// unseen and unheard (as the jump began) from its first read to the target.
void InteractiveHost::connectScreen(const Screen& screen) {
    lastScreen_ = &screen;
    readsMade_ = 0;
    jumpReadsLeft_ = 0;
    if (next_) {
        recording_ = std::move(next_);
        next_.reset();
        replay_.emplace(*recording_);
        watcher_.emplace(recording_->end(), settings_.speed, static_cast<WatchedHost&>(*this));
        typed_.clear();
        releaseAll();
        owed_.forget();
        pace_ = PaceClock(settings_.speed);
        runMadeAgain();
        replayStarts();
        return;
    }
    if (!watcher_ || !watcher_->runAgainDue()) return;
    replay_.emplace(*recording_);
    typed_.clear();
    watcher_->runStarts();
    runMadeAgain();
}

void InteractiveHost::lineEntry(bool typing) noexcept {
    lineTyped_ = typing;
    lineEntryChanged(typing);
}

bool InteractiveHost::payOwedTick() {
    if (!owed_.owed()) return false;
    if (watcher_ && watcher_->jumping()) {
        // A jump shows nothing and sleeps not at all: the tick is paid at once.
        owed_.forget();
        breathe();
        return true;
    }
    // What the game queued since the last call starts playing now, not after the sleep.
    advanceSound();
    const bool paid = owed_.pay(
        pace_, canRest(),
        [this](const Screen& screen) {
            show(screen);
            shown();
        },
        [] { return Clock::now(); }, [this](Clock::time_point tick) { sleepUntil(tick); },
        [this](Clock::time_point until) { restUntil(until); });
    // A turn that came late (a slow machine, a busy page) starts the schedule again from
    // now rather than rushing to catch up.
    if (paid && pace_.lateness() > pace_.period()) lateTick();
    return paid;
}

// Nothing can change until a key comes: the screen owed is the one shown, nothing sounds,
// and no key is typed, held or repeating. (A replay's keys come from its recording; it is
// watched, and takes every tick.)
bool InteractiveHost::canRest() const {
    const Screen* screen = owed_.owedScreen();
    if (screen == nullptr || !mayRestHere()) return false;
    Stillness now;
    now.watched = replay_.has_value();
    now.ending = end_.has_value() || stopPending();
    now.screenChanged = screenChanged(*screen);
    now.soundPlaying = soundPlaying();
    now.keysComing = !typed_.empty() || repeater_.holding() || controls_.holding() ||
                     pads_.holding() || keysDown();
    now.padOpen = pads_.any();
    return mayRest(now);
}

void InteractiveHost::takeRepeats() {
    const Clock::time_point now = Clock::now();
    if (repeater_.holding()) repeater_.due(now, typed_);
    pads_.turn(lineTyped_, now, typed_);
    if (controls_.holding()) controls_.due(now, typed_);
    limitTyped();
}

void InteractiveHost::limitTyped() {
    if (typed_.size() > Keyboard::capacity) typed_.resize(Keyboard::capacity);
}

void InteractiveHost::releaseAll() {
    repeater_.stop();
    controls_.releaseAll();
    pads_.releaseAll();
}

void InteractiveHost::giveKeys(Keyboard& keyboard) {
    for (const std::string& key : typed_) keyboard.push(key);
    typed_.clear();
}

void InteractiveHost::breathe() {
    // What the platform's events do is seen at the next read.
    jumpReadsLeft_ = 0;
    jumpBreath();
}

void InteractiveHost::jumpBegins() {
    jumpReadsLeft_ = 0;
    // What the queue holds now is not to be heard any more.
    if (SoundQueue* queue = connectedSound()) queue->playOut();
    soundCut(true);
    owed_.forget();
}

void InteractiveHost::jumpLanded() {
    jumpReadsLeft_ = 0;
    // The sound the game queued on the way is not the sound of this moment.
    if (SoundQueue* queue = connectedSound()) queue->playOut();
    soundCut(false);
    pace_ = PaceClock(watcher_->speed());
    if (lastScreen_ != nullptr) show(*lastScreen_);
    jumpEnded();
}

void InteractiveHost::wayChanged() {
    // The next read asks the watcher again.
    jumpReadsLeft_ = 0;
}

void InteractiveHost::speedChanged() {
    settings_.speed = watcher_->speed();
    pace_ = PaceClock(settings_.speed);
}

}  // namespace rovenda
