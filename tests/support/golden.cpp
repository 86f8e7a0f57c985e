/*
 * Parses a text table of frozen run points, replays a point's recording up to its cut, and writes
 * the table back with new values. Reading and rewriting share one test of what an entry line is,
 * so points are matched to lines by order alone. Comparing the digests is left to the caller.
 */
#include "tests/support/golden.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "tests/support/process.h"
#include "tests/support/run_script.h"

namespace rovenda::testing {

namespace {

bool isEntry(const std::string& line) {
    const auto first = line.find_first_not_of(' ');
    return first != std::string::npos && line[first] != '#';
}

std::string formatEntry(const GoldenPoint& p) {
    char text[256];
    std::snprintf(text, sizeof text, "%-18s %-10s %-16s %-16s ", p.recording.c_str(),
                  p.point.c_str(), p.screen.c_str(), p.trace.c_str());
    // The description is appended outside the buffer, so the 256 bytes do not limit its length.
    return text + p.what;
}

}  // namespace

std::vector<GoldenPoint> readGoldenTable(const std::string& text) {
    std::vector<GoldenPoint> points;
    int number = 0;
    for (const std::string& line : lines(text)) {
        // Skipped lines count too, so p.line and the error message refer to the table as given.
        ++number;
        if (!isEntry(line)) continue;
        std::istringstream in(line);
        GoldenPoint p;
        std::string kind, at;
        in >> p.recording >> kind >> at >> p.screen >> p.trace;
        std::getline(in >> std::ws, p.what);
        p.point = kind + " " + at;
        p.line = number;
        const bool known = kind == "read" || kind == "wait";
        // Only digits pass, because goldenCut hands this text to std::stoull.
        if (!known || at.empty() || at.find_first_not_of("0123456789") != std::string::npos ||
            p.trace.empty() || p.what.empty())
            throw std::runtime_error("golden table line " + std::to_string(number) +
                                     ": want RECORDING read|wait N SCREEN TRACE WHAT");
        points.push_back(p);
    }
    return points;
}

RunCut goldenCut(const GoldenPoint& point) {
    RunCut cut;
    // Both "read " and "wait " are five characters long, so "read 120" leaves "120".
    const std::uint64_t n = std::stoull(point.point.substr(5));
    if (point.point.starts_with("read "))
        cut.beforeRead = n;
    else
        cut.atSoundWait = static_cast<int>(n);
    return cut;
}

HeadlessRun runToPoint(const std::string& dataDir, const GoldenPoint& point) {
    const std::string recording = readFile(dataDir + "/" + point.recording);
    if (recording.empty())
        throw std::runtime_error("no recording " + dataDir + "/" + point.recording);
    return runRecording(recording, goldenCut(point));
}

// The whole entry line is laid out anew from the point at the same place in order, whatever
// recording the old line named. Entries beyond the last point stay as they are.
std::string rewriteGoldenTable(const std::string& text, const std::vector<GoldenPoint>& points) {
    std::string out;
    std::size_t next = 0;
    for (const std::string& line : lines(text)) {
        if (isEntry(line) && next < points.size())
            out += formatEntry(points[next++]);
        else
            out += line;
        out += "\n";
    }
    return out;
}

}  // namespace rovenda::testing
