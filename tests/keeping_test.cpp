// The keeping rule of the kept games on its own: the shared table that the page's rule is
// held to as well (tests/data/keeping_rule.txt), and what only the window's runs have, a
// run another window is still writing.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/core/keeping.h"

namespace rovenda {
namespace {

std::string trimmed(const std::string& s) {
    const auto from = s.find_first_not_of(' ');
    if (from == std::string::npos) return "";
    return s.substr(from, s.find_last_not_of(' ') - from + 1);
}

// "1 2 3", or "-" for none.
std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

TEST(KeepingRule, FollowsTheSharedTable) {
    std::ifstream table(std::string(ROVENDA_TEST_DATA) + "/keeping_rule.txt");
    ASSERT_TRUE(table) << "no tests/data/keeping_rule.txt";
    int cases = 0;
    for (std::string line; std::getline(table, line);) {
        if (line.rfind("kept-runs ", 0) == 0) {
            EXPECT_EQ(std::to_string(keptRuns), line.substr(10));
        }
        if (line.rfind("case ", 0) != 0) continue;
        std::vector<std::string> fields;
        std::istringstream in(line.substr(5));
        for (std::string f; std::getline(in, f, '|');) fields.push_back(trimmed(f));
        ASSERT_EQ(fields.size(), 5u) << line;
        SCOPED_TRACE(fields[0]);
        std::vector<KeptRun> runs;
        for (const std::string& score : words(fields[2])) {
            KeptRun r;
            r.written = static_cast<std::int64_t>(runs.size());
            r.name = "run";
            if (score != "-") r.score = std::stol(score);
            runs.push_back(r);
        }
        const Keeping k = keepingOf(runs, std::stoul(fields[1]));
        EXPECT_EQ(k.best ? std::to_string(*k.best) : "-", fields[3]);
        std::vector<std::string> removed;
        for (const std::size_t i : k.removed) removed.push_back(std::to_string(i));
        EXPECT_EQ(removed, fields[4] == "-" ? std::vector<std::string>{} : words(fields[4]));
        ++cases;
    }
    EXPECT_GT(cases, 0);
}

// The order is the order of writing, whatever order the runs are given in, and a run
// another window is writing stays even past the last.
TEST(KeepingRule, TakesTheOrderOfWritingAndLeavesARunBeingWritten) {
    const struct {
        const char* name;
        std::vector<std::int64_t> written;
        std::vector<bool> open;
        std::size_t last;
        std::vector<std::size_t> removed;
    } cases[] = {
        {"given in another order", {5, 1, 3, 4}, {false, false, false, false}, 2, {1, 2}},
        {"written at one moment: by name", {1, 1, 1}, {false, false, false}, 1, {0, 1}},
        {"a run being written stays", {1, 2, 3}, {true, false, false}, 1, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<KeptRun> runs;
        for (std::size_t i = 0; i < c.written.size(); ++i) {
            KeptRun r;
            r.written = c.written[i];
            r.name = "run" + std::to_string(i);
            r.open = c.open[i];
            runs.push_back(r);
        }
        const Keeping k = keepingOf(runs, c.last);
        EXPECT_FALSE(k.best);
        EXPECT_EQ(k.removed, c.removed);
        ASSERT_EQ(k.order.size(), runs.size());
        for (std::size_t i = 1; i < k.order.size(); ++i)
            EXPECT_LE(runs[k.order[i - 1]].written, runs[k.order[i]].written);
    }
}

}  // namespace
}  // namespace rovenda
