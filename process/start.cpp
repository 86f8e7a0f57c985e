#include "process/start.h"

#include <cstdlib>
#include <exception>
#include <new>

#include "process/system.h"

namespace rovenda {

namespace {

unsigned missingDescriptors = 0;
int noMemoryStatus = 2;
// Let go when memory first runs out, so that the std::bad_alloc thrown then (whose own
// memory comes from the heap) and the unwinding behind it find some.
void* reserve = nullptr;
constexpr std::size_t reserveBytes = 256 * 1024;
bool ranOut = false;

[[noreturn]] void endOutOfMemory() {
    reportOutOfMemory();
    sys::endAtOnce(noMemoryStatus);
}

void onNoMemory() {
    ranOut = true;
    if (reserve == nullptr) endOutOfMemory();
    std::free(reserve);
    reserve = nullptr;
    throw std::bad_alloc();
}

// An exception with nowhere to go, or none that could be made: after memory ran out, the
// end it asked for.
const std::terminate_handler usualTerminate = std::get_terminate();
[[noreturn]] void onTerminate() {
    if (ranOut) endOutOfMemory();
    usualTerminate();
    std::abort();
}

// The stack's first pages, touched now so that they are mapped now: under a limit of the
// address space, a stack that grew later could find none left and end the program with
// a fault, where an allocation running out ends it with its message. A headless run
// reaches some 12 KiB deep, the unwinding of a std::bad_alloc included.
[[gnu::noinline]] void touchStack() {
    constexpr std::size_t bytes = 256 * 1024;
    char pages[bytes];
    volatile char* const touch = pages;
    for (std::size_t at = 0; at < bytes; at += 1024) touch[at] = 0;
}

// The growth of the stack refused: the address space has no room left for it. The system
// says so with a fault (there is no call that could fail instead), caught only while
// touchStack touches; no other fault can happen there.
void onStackRefused(int) { endOutOfMemory(); }

}  // namespace

bool startProcess(int outOfMemoryStatus) {
    noMemoryStatus = outOfMemoryStatus;
    sys::catchFaults(onStackRefused);
    touchStack();
    sys::letGoOfFaults();
    bool ok = true;
    missingDescriptors = sys::openMissingStandardDescriptors(ok);
    reserve = std::malloc(reserveBytes);
    std::set_new_handler(onNoMemory);
    std::set_terminate(onTerminate);
    return ok;
}

bool standardDescriptorMissing(int fd) {
    return fd >= 0 && fd <= 2 && (missingDescriptors & (1u << fd)) != 0;
}

void reportOutOfMemory() {
    static constexpr char message[] = "rovenda: out of memory\n";
    sys::writeFromHandler(sys::standardError, message, sizeof message - 1);
}

}  // namespace rovenda
