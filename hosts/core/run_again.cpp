#include "hosts/core/run_again.h"

#include "game/flow.h"

namespace rovenda {

RunResult runMadeAgain(Host& host, RunObserver& observers, GameEvents& events,
                       std::unique_ptr<Machine>& machine,
                       const std::function<void(Machine&)>& built, GameEvents* every,
                       const std::function<void(Machine&)>& left) {
    HeardOnce heard(observers, events);
    GameEventList all;
    all.add(&heard);
    if (every != nullptr) all.add(every);
    for (;;) {
        machine.reset();
        // On the heap: the machine holds the screen's memory, which a stack that cannot
        // grow (the address space spent) would meet as a crash, where an allocation that
        // fails is the one line of running out of memory.
        machine = std::make_unique<Machine>(host, heard);
        if (built) built(*machine);
        try {
            return runRovenda(*machine, all);
        } catch (const RunAgain&) {
            heard.again();
        } catch (const RunAnother&) {
            heard.deafen();
            if (left) left(*machine);
        }
    }
}

}  // namespace rovenda
