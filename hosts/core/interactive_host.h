#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/recording.h"
#include "formats/replay_script.h"
#include "hosts/core/controls.h"
#include "hosts/core/host_settings.h"
#include "hosts/core/key_repeat.h"
#include "hosts/core/pace.h"
#include "hosts/core/pad.h"
#include "hosts/core/replay_watcher.h"
#include "services/host.h"

namespace rovenda {

// The host of a player at a screen, as the window and the page both are: every wait of
// the game comes here, and each call lets the platform take its events, lets sound time
// pass, and at the end of a step shows the screen and holds until the pace clock's next
// tick. The hold is paid at the call after the one that asks for it (hosts/core/pace.h
// says why), before anything else that call does; while nothing can change but by a key
// it rests instead (mayRest). It owns the keys on their way to the game (typed, repeated
// as the PC repeated them, from the touch controls and the pads), the replay's script and
// its watcher (hosts/core/replay_watcher.h), and the nap of a wait for the sound.
//
// What differs between platforms is behind the few calls below: take the events, show a
// frame, sleep or rest until a moment, let the sound play, the time of day, whether a key
// is down. A skin (the SDL window, the page) implements them and adds what only it has.
class InteractiveHost : public Host, private WatchedHost {
public:
    using Clock = PaceClock::Clock;

    // How long a wait for the sound queue sleeps between looks at the platform and the
    // queue: short beside a tick, so the wait ends soon after the queue allows it.
    static constexpr auto soundWaitNap = std::chrono::milliseconds(4);

    // A jump takes a breath (jumpBreath, the keys typed dropped, a request to end seen)
    // once in so many reads on its way: some microseconds of reads, or less than a
    // millisecond in flight. The reads between cost what a headless replay's do.
    static constexpr std::uint32_t jumpBreathReads = 256;

    // With a recording the run replays it.
    InteractiveHost(const HostSettings& settings, std::optional<Recording> replay);

    void deliverKeys(std::uint64_t read, Keyboard& keyboard) override;
    void hold(const Screen& screen) override;
    void waitForSound(const Screen& screen, Keyboard& keyboard) override;
    std::int32_t timeOfDay() override;
    void connectSound(SoundQueue* queue) override;
    void connectScreen(const Screen& screen) override;
    void lineEntry(bool typing) noexcept override;

    // Replays `recording` next (a recording dropped onto the window): the run under way
    // ends at its next read (RunAnother), and the next run on the host is its replay.
    void replayNext(Recording recording) { next_.emplace(std::move(recording)); }
    // The recording replayed; nothing for a game played.
    const Recording* recording() const { return recording_ ? &*recording_ : nullptr; }

    // The replay's controls; nothing for a game played.
    ReplayWatcher* watcher() { return watcher_ ? &*watcher_ : nullptr; }
    const ReplayWatcher* watcher() const { return watcher_ ? &*watcher_ : nullptr; }
    bool replaying() const { return replay_.has_value(); }
    // The read before which a replay ends (0 for a game played).
    std::uint64_t replayEnd() const { return watcher_ ? watcher_->end() : 0; }
    bool lineTyped() const { return lineTyped_; }
    // The reads the run (a replay's or a game's) has made.
    std::uint64_t readsMade() const { return readsMade_; }

protected:
    // Where in a host call the platform is given its turn.
    enum class Turn { read, hold, sound };

    // --- What the platform does ---
    // Takes the events waiting: keys into the key path below, the window's own; may wait
    // there while the run is paused or hidden.
    virtual void turn(Turn at) = 0;
    // Shows the screen (if it changed, or the output needs it again).
    virtual void show(const Screen& screen) = 0;
    virtual void sleepUntil(Clock::time_point until) = 0;
    // Sleeps until `until`, or less when input comes.
    virtual void restUntil(Clock::time_point until) = 0;
    // Lets the sound queue play up to now.
    virtual void advanceSound() = 0;
    virtual std::int32_t localTimeOfDay() = 0;
    // A key is down on the platform's keyboard, or typed and not yet taken.
    virtual bool keysDown() const = 0;
    // The platform's own reasons against resting (nothing to be woken by, a notice due).
    virtual bool mayRestHere() const { return true; }
    virtual bool screenChanged(const Screen& screen) const = 0;
    virtual bool soundPlaying() const = 0;
    // A request to end is waiting (the run ends at the next read).
    virtual bool stopPending() const { return false; }

    // --- What the platform may add ---
    // The first thing at every read but a jump's between its breaths (the page ends the
    // run here when asked to).
    virtual void readStarts() {}
    // Keys the platform typed that the core does not hold, for a game played (the page's
    // keyboard); a replay's are taken too and dropped.
    virtual void takeKeys(Keyboard& /*keyboard*/, bool /*replay*/) {}
    // A wait for the sound gives the keys typed meanwhile (the window's), or leaves them
    // for the next read (the page's).
    virtual bool keysDuringSoundWait() const { return true; }
    // A replay paused at a read: the platform waits here until it may go on.
    virtual void holdAtRead() {}
    // Right after a show a tick pays: the page schedules its sound then.
    virtual void shown() {}
    // A tick came later than a whole period after its time.
    virtual void lateTick() {}
    // A jump's turn: the platform takes its events now and then only. Called once in
    // jumpBreathReads reads on a jump's way (and at a wait for the sound in a jump), so a
    // look at a clock here costs the jump nothing to speak of.
    virtual void jumpBreath() {}
    // The sound of a jump is not heard: from its start (true) to its landing (false).
    virtual void soundCut(bool /*cut*/) {}
    // A jump landed, the screen is shown as it stands.
    virtual void jumpEnded() {}
    // A run is made again for a jump back: what the platform shows of the last is void.
    virtual void runMadeAgain() {}
    // A replay of another recording starts (replayNext).
    virtual void replayStarts() {}
    virtual void soundConnected(SoundQueue* /*queue*/) {}
    virtual void lineEntryChanged(bool /*typing*/) noexcept {}

    // --- For the platform ---
    // The settings the run goes by (the window's file may change them before it starts).
    void configure(const HostSettings& settings);
    const HostSettings& settings() const { return settings_; }
    // The pace goes on from now (the time paused or hidden does not count).
    void restartPace() { pace_ = PaceClock(settings_.speed, Clock::now()); }
    // Pays a tick owed, if any; true when one was.
    bool payOwedTick();
    void jumpRead(std::uint64_t read, Keyboard& keyboard);
    void forgetOwedTick() { owed_.forget(); }
    // Ends the run at the next read, with `status`.
    void endRun(int status) {
        if (!end_) end_ = status;
    }
    const std::optional<int>& ending() const { return end_; }
    // The screen of the machine, as the last call had it.
    const Screen* lastScreen() const { return lastScreen_; }
    // The key path: what is typed waits here for the next read.
    std::vector<std::string>& typed() { return typed_; }
    KeyRepeater& repeater() { return repeater_; }
    const KeyRepeater& repeater() const { return repeater_; }
    ControlKeys& controls() { return controls_; }
    const ControlKeys& controls() const { return controls_; }
    PadSet& pads() { return pads_; }
    const PadSet& pads() const { return pads_; }
    // The repeats due now of the keys, the controls and the pads.
    void takeRepeats();
    // Keys typed beyond what the buffer can take would be dropped by it anyway.
    void limitTyped();
    // Nothing is held any more.
    void releaseAll();

private:
    void giveKeys(Keyboard& keyboard);
    bool canRest() const;
    void breathe();
    // What deliverKeys and hold do outside a jump's way between its breaths (out of line,
    // so that the way costs no more than a headless replay's read).
    [[gnu::noinline]] void readSteps(std::uint64_t read, Keyboard& keyboard);
    [[gnu::noinline]] void holdSteps(const Screen& screen);
    void jumpBegins() override;
    void jumpLanded() override;
    void speedChanged() override;
    void wayChanged() override;

    HostSettings settings_;
    PaceClock pace_;
    OwedTick owed_;
    KeyRepeater repeater_;
    ControlKeys controls_;
    PadSet pads_;
    bool lineTyped_ = false;
    std::vector<std::string> typed_;
    std::optional<Recording> recording_;  // a replay's, to make it again from its start
    std::optional<ReplayScript> replay_;
    std::optional<ReplayWatcher> watcher_;
    std::optional<Recording> next_;  // to be replayed next
    std::uint64_t readsMade_ = 0;
    // A jump's way between two breaths (0: none, every call takes its steps): its reads
    // go the headless way while more than one is left, the last takes the next breath,
    // and the holds of them all only count the tick.
    std::uint32_t jumpReadsLeft_ = 0;
    ReplayWatcher::Way jumpWay_;  // as the watcher had it at the last breath
    const Screen* lastScreen_ = nullptr;
    std::optional<int> end_;  // the run ends at the next read, with this status
};

}  // namespace rovenda
