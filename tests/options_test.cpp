// The table of options against what documents it: the manual page and the player's manual
// (docs/manual.md) name every option of the table, with the value it takes, and no option the
// table lacks.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/options.h"
#include "tests/support/process.h"

namespace rovenda {
namespace {

const std::string sourceDir = std::string(ROVENDA_TEST_DATA) + "/../..";

// The lines of a file from the one that starts with `from` up to the next that starts
// with `to` (neither included).
std::vector<std::string> section(const std::string& text, const std::string& from,
                                 const std::string& to) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (inside && line.rfind(to, 0) == 0) break;
        if (inside) lines.push_back(line);
        if (line.rfind(from, 0) == 0) inside = true;
    }
    return lines;
}

// A roff line of fonts (.B, .BI, .BR) as it reads: "--key-repeat DELAY,RATE|off".
std::string roffText(const std::string& line) {
    std::string words = line.substr(line.find(' ') + 1);
    std::string out;
    bool quoted = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const char c = words[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ' ' && !quoted) {
            // The words of a font macro alternate fonts, written together.
        } else if (c == '\\' && i + 1 < words.size()) {
            if (words[i + 1] == '-') out += '-';
            // \fR, \fP, \fI, \fB: a change of font, no text.
            i += words[i + 1] == 'f' ? 2 : 1;
        } else {
            out += c;
        }
    }
    return out;
}

std::set<std::string> optionNamesIn(const std::string& text) {
    std::set<std::string> names;
    const std::regex option("--[a-z][a-z-]*");
    for (auto m = std::sregex_iterator(text.begin(), text.end(), option);
         m != std::sregex_iterator(); ++m)
        names.insert(m->str());
    return names;
}

std::set<std::string> tableNames() {
    std::set<std::string> names;
    for (const OptionRow& row : optionTable()) names.insert(std::string(row.name));
    return names;
}

// The manual page's OPTIONS: a tagged paragraph for each option of the table, its tag the
// option with the value it takes as --help names it, and no paragraph for another.
TEST(OptionTable, TheManualHasAParagraphForEachOption) {
    const std::vector<std::string> options =
        section(testing::readFile(sourceDir + "/dist/rovenda.6"), ".SH OPTIONS", ".SH");
    ASSERT_FALSE(options.empty()) << "no OPTIONS section in dist/rovenda.6";
    std::set<std::string> tags;
    std::set<std::string> named;
    for (std::size_t i = 0; i + 1 < options.size(); ++i) {
        if (options[i] != ".TP") continue;
        const std::string tag = roffText(options[i + 1]);
        tags.insert(tag);
        for (const std::string& name : optionNamesIn(tag)) named.insert(name);
    }
    for (const OptionRow& row : optionTable()) {
        std::string heading(row.name);
        if (!row.value.empty()) heading += " " + std::string(row.value);
        // "-h, --help": a short name may come first.
        const bool found = std::any_of(tags.begin(), tags.end(), [&](const std::string& tag) {
            return tag == heading || (tag.size() > heading.size() + 2 &&
                                      tag.compare(tag.size() - heading.size() - 2,
                                                  std::string::npos, ", " + heading) == 0);
        });
        EXPECT_TRUE(found) << "dist/rovenda.6 has no paragraph tagged \"" << heading << "\"";
    }
    for (const std::string& name : named)
        EXPECT_TRUE(tableNames().count(name))
            << "dist/rovenda.6 has " << name << ", which the table of options lacks";
}

// The player's manual's options are the lines of --help, each option's as the table makes
// them.
TEST(OptionTable, TheManualShowsTheUsageLinesOfEachOption) {
    const std::vector<std::string> options =
        section(testing::readFile(sourceDir + "/docs/manual.md"), "## Options", "## ");
    ASSERT_FALSE(options.empty()) << "no Options section in docs/manual.md";
    std::string block;
    for (const std::string& line : options)
        if (line.rfind("    ", 0) == 0) block += line.substr(4) + "\n";
    for (const OptionRow& row : optionTable())
        EXPECT_NE(block.find(usageLines(row)), std::string::npos)
            << "docs/manual.md's options lack the lines\n"
            << usageLines(row);
    std::set<std::string> listed;
    std::istringstream lines(block);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("  --", 0) == 0) listed.insert(line.substr(2, line.find(' ', 2) - 2));
    for (const std::string& name : listed)
        EXPECT_TRUE(tableNames().count(name))
            << "docs/manual.md lists " << name << ", which the table of options lacks";
}

// --help is made of the table: every row's lines, in order, between the usage line and
// the keys.
TEST(OptionTable, TheUsageTextIsTheRowsInOrder) {
    std::string expected;
    for (const OptionRow& row : optionTable()) expected += usageLines(row);
    const std::string& usage = usageText();
    EXPECT_NE(usage.find("\n" + expected + "Keys:"), std::string::npos) << usage;
    EXPECT_EQ(usage.rfind("usage: rovenda [options] [FILE]\n", 0), 0u);
}

// What the parser holds an option to, --help tells: every range of a row's values, and the
// short name of --help, which the manual lists too.
TEST(OptionTable, TheHelpTellsEachRangeAndTheShortName) {
    const std::regex range("from ([0-9.]+) to ([0-9.]+)");
    for (const OptionRow& row : optionTable()) {
        const std::string takes(row.takes);
        std::smatch m;
        if (!std::regex_search(takes, m, range)) continue;
        const std::string shown = m[1].str() + " to " + m[2].str();
        EXPECT_NE(usageLines(row).find(shown), std::string::npos)
            << row.name << " takes " << shown << ", which --help does not say:\n"
            << usageLines(row);
    }
    EXPECT_NE(usageText().find("\n  -h, --help "), std::string::npos) << usageText();
    const char* argv[] = {"rovenda", "-h"};
    std::string error;
    const auto options = parseOptions(2, argv, error);
    ASSERT_TRUE(options) << error;
    EXPECT_TRUE(options->help);
}

}  // namespace
}  // namespace rovenda
