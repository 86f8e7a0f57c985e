/*
 * Gives a read its recorded keys, unless a stop signal came first, which throws.
 */
#include "hosts/headless/headless_host.h"

#include "process/stop_signals.h"

namespace rovenda {

void HeadlessHost::deliverKeys(std::uint64_t read, Keyboard& keyboard) {
    if (const int signal = stopSignal()) throw Interrupted{stopStatus(signal)};
    script_.deliverKeys(read, keyboard);
}

}  // namespace rovenda
