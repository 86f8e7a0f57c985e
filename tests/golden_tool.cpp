// Regenerates the golden table: runs every point of it, writes the digests found into the
// table and, with --pictures, a screenshot of each point to look at before the table is
// committed. The tests only ever read the table.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formats/outputs.h"
#include "tests/support/golden.h"
#include "tests/support/process.h"

using namespace rovenda;
using namespace rovenda::testing;

namespace {

int usage() {
    std::fprintf(stderr, "usage: rovenda_golden TABLE DATA_DIR [--pictures DIR]\n");
    return 2;
}

// Index 7, recording "a.rec" and point "x 3" give "07-a-x-3.png". The two-digit index keeps a
// directory listing in table order up to 99 points, and a recording name without a dot is used
// whole.
std::string pictureName(int index, const GoldenPoint& p) {
    std::string name = p.recording.substr(0, p.recording.rfind('.')) + "-" + p.point;
    for (char& c : name)
        if (c == ' ') c = '-';
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%02d-", index);
    return prefix + name + ".png";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 5 && std::strcmp(argv[3], "--pictures") == 0)) return usage();
    const std::string tablePath = argv[1];
    const std::string dataDir = argv[2];
    const char* pictures = argc == 5 ? argv[4] : nullptr;

    const std::string table = readFile(tablePath);
    if (table.empty()) {
        std::fprintf(stderr, "rovenda_golden: cannot read %s\n", tablePath.c_str());
        return 1;
    }
    // The table is written once, after the loop, so an exception or a failed picture leaves it as
    // it was; pictures already written stay.
    try {
        std::vector<GoldenPoint> points = readGoldenTable(table);
        int index = 0;
        for (GoldenPoint& p : points) {
            const HeadlessRun run = runToPoint(dataDir, p);
            const std::string screen = screenDigest(run.screen);
            const std::string trace = textDigest(run.trace);
            // The comparison must come before the new digests overwrite the old ones in p, as the
            // message prints both.
            if (screen != p.screen || trace != p.trace)
                std::printf("line %d: %s %s: %s -> %s, trace %s -> %s\n", p.line,
                            p.recording.c_str(), p.point.c_str(), p.screen.c_str(), screen.c_str(),
                            p.trace.c_str(), trace.c_str());
            p.screen = screen;
            p.trace = trace;
            // Counted before the early continue and before the name is built, so pictures are
            // numbered from 01.
            ++index;
            if (pictures == nullptr) continue;
            const std::string path = std::string(pictures) + "/" + pictureName(index, p);
            std::FILE* out = std::fopen(path.c_str(), "wb");
            // A failed open skips writeScreenshot through the short circuit; a failed write still
            // has an open file, which is closed before returning.
            if (out == nullptr || !writeScreenshot(out, run.screen)) {
                std::fprintf(stderr, "rovenda_golden: cannot write %s\n", path.c_str());
                if (out != nullptr) std::fclose(out);
                return 1;
            }
            std::fclose(out);
        }
        // The old text is passed along with the updated points, which hold the new digests even
        // where nothing changed.
        writeFile(tablePath, rewriteGoldenTable(table, points));
        std::printf("%zu points in %s\n", points.size(), tablePath.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rovenda_golden: %s\n", e.what());
        return 1;
    }
    return 0;
}
