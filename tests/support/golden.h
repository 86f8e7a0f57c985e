#pragma once

#include <string>
#include <vector>

#include "tests/support/headless_run.h"

namespace rovenda::testing {

// One point of the golden table: a recording cut short at a moment a player would look
// at, and the digests of the screen and of the trace there, frozen after the screen was
// looked at and checked against the rules of the game.
struct GoldenPoint {
    std::string recording;  // a file name in the test data
    std::string point;      // "read N" (just before read N) or "wait N" (the N-th sound wait)
    std::string screen;     // screenDigest at the point
    std::string trace;      // textDigest of the trace up to the point
    std::string what;       // what the screen shows there
    int line = 0;           // in the table, for messages
};

// The table: one point a line, `#` comments and blank lines kept by writeGoldenTable.
// Throws std::runtime_error naming the line of a malformed entry.
std::vector<GoldenPoint> readGoldenTable(const std::string& text);

// The cut that a point names.
RunCut goldenCut(const GoldenPoint& point);

// The run of a point's recording (read from `dataDir`) up to the point.
HeadlessRun runToPoint(const std::string& dataDir, const GoldenPoint& point);

// The table text again with the digests of every point replaced by `points`' (same order).
std::string rewriteGoldenTable(const std::string& text, const std::vector<GoldenPoint>& points);

}  // namespace rovenda::testing
