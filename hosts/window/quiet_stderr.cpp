/*
 * Points standard error's descriptor at the null device, keeping a duplicate to restore it from.
 */
#include "hosts/window/quiet_stderr.h"

#include <cstdio>

#include "process/system.h"

namespace rovenda {

QuietStderr::QuietStderr() {
    // Text buffered earlier must still reach the old target.
    std::fflush(stderr);
    const int null = sys::openNullDevice();
    if (null < 0) return;
    saved_ = sys::duplicate(sys::standardError);
    if (saved_ >= 0) sys::duplicateOnto(null, sys::standardError);
    sys::close(null);
}

QuietStderr::~QuietStderr() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    sys::duplicateOnto(saved_, sys::standardError);
    sys::close(saved_);
}

}  // namespace rovenda
