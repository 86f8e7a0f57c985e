#include "hosts/headless/headless_host.h"

#include <csignal>

namespace rovenda {

namespace {

volatile std::sig_atomic_t interruptRequested = 0;

extern "C" void requestInterrupt(int) { interruptRequested = 1; }

}  // namespace

void HeadlessHost::catchInterrupts() {
    std::signal(SIGINT, requestInterrupt);
    std::signal(SIGTERM, requestInterrupt);
}

bool HeadlessHost::interrupted() { return interruptRequested != 0; }

}  // namespace rovenda
