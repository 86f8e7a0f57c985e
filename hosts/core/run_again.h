#pragma once

namespace rovenda {

class Screen;

// A host on which a replay watched is made again from its start: a jump back replays the
// recording unseen from its beginning to its target, which is exact (no state kept from
// before could be trusted to be). The host throws RunAgain from a keyboard read; whoever
// runs the machine on it then builds a new machine on the same host and runs that,
// telling the host of each run as it starts.
struct RunAgain {};

class RunsAgain {
public:
    virtual ~RunsAgain() = default;
    // A run starts on this host, the first or one made again; `screen` is its machine's.
    virtual void runStarts(const Screen& screen) = 0;
};

}  // namespace rovenda
