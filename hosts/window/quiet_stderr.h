#pragma once

namespace rovenda {

// Sends standard error to the null device while it lives. SDL's back ends and the libraries
// under them (ALSA, libwayland) print lines of their own while they probe for a device
// or a display; the window host says in one line of its own what came of it.
class QuietStderr {
public:
    QuietStderr();
    ~QuietStderr();
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};

}  // namespace rovenda
