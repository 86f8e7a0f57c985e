#pragma once

#include <cstdint>
#include <string>

#include "picture/render.h"
#include "services/program.h"
#include "services/screen.h"

namespace rovenda::testing {

// What a headless run of a recording leaves behind, all in memory.
struct HeadlessRun {
    RunResult result;
    Screen screen;
    std::string trace;
    std::string soundLog;
    std::string screenText;
    std::string recording;  // what --record would have written
    std::uint64_t reads = 0;
    std::uint32_t randomState = 0;
    int soundWaits = 0;       // waits for the sound queue the services made
    std::uint64_t holds = 0;  // reads that found the buffer empty: a tick of the pace each
    // The entries of the sound queue when a cut before a read ended the run.
    std::size_t queuedAtCut = 0;
};

// Where a run of a recording is cut short, for a look at the screen at that moment.
struct RunCut {
    // The run ends just before this keyboard read (as an earlier `end` line would end it).
    std::uint64_t beforeRead = UINT64_MAX;
    // The run ends when a service waits for the sound queue for the n-th time (from 1),
    // before that wait: the screen as it stands while a phrase plays in the foreground.
    int atSoundWait = 0;
};

// Runs the recording (its text, in the recording format) in this process, on the headless
// host, with every output captured. A recording the parser refuses throws RecordingError.
HeadlessRun runRecording(const std::string& recordingText, const RunCut& cut = {});

// The recording text with its end moved to just before read `read` (never later than it
// was): the keys from that read on are dropped.
std::string cutRecording(const std::string& recordingText, std::uint64_t read);

// A 64-bit FNV-1a digest of the screen as a player sees it (the picture of renderFrame,
// its size included), and of any text, written as 16 hex digits.
std::string screenDigest(const Screen& screen);
std::string textDigest(const std::string& text);

// Builds recording text: the header, one time line, then whatever lines follow.
std::string recordingOf(const std::string& time, const std::string& body);

// Key lines for `text` typed as ordinary keys, all before read `read`.
std::string typed(const std::string& text, std::uint64_t read = 0);

// Key lines for `text` typed one key a read, the first just before read `firstRead`.
std::string typedOneARead(const std::string& text, std::uint64_t firstRead);

// The row (1..25) of a screen-text dump, without its line end.
std::string textRow(const std::string& screenText, int row);

// The characters of a text row (1..25) of the screen, never-printed cells as blanks,
// without its trailing blanks.
std::string screenRow(const Screen& screen, int row);

}  // namespace rovenda::testing
