// The control tables against what is written about them by hand: the README's control table
// (every control in the host's order, its range or options and its default) and the numbered list
// of docs/ARCHITECTURE.md's index (index and name). A control added to a table and not to these, or
// a value changed on one side only, fails here.
#include "effects/trevane/Trevane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

using Kind = ffglqs::ControlSpec::Kind;

std::vector<std::string> fileLines(const std::string& relative) {
    std::ifstream in(std::string(QVX_SOURCE_DIR) + "/" + relative);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> split(const std::string& s, const std::string& by) {
    std::vector<std::string> out;
    for (size_t at = 0;;) {
        const size_t next = s.find(by, at);
        out.push_back(s.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos) return out;
        at = next + by.size();
    }
}

// A number as the README writes it: shortest form, a minus sign (U+2212) for negatives.
std::string written(float v) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%g", double(v < 0 ? -v : v));
    return (v < 0 ? "\xE2\x88\x92" : "") + std::string(buf);
}

struct ReadmeRow {
    std::vector<std::string> names;
    std::string values, defaults;
};

// The rows of the table under "## Controls".
std::vector<ReadmeRow> readmeControls() {
    std::vector<ReadmeRow> rows;
    bool inSection = false, inTable = false;
    for (const std::string& line : fileLines("README.md")) {
        if (line.rfind("## ", 0) == 0) inSection = line == "## Controls";
        if (!inSection) continue;
        if (line.rfind("| control |", 0) == 0 || line.rfind("|---", 0) == 0) {
            inTable = true;
            continue;
        }
        if (!inTable) continue;
        if (line.rfind("| ", 0) != 0) break;
        const std::vector<std::string> cells = split(line.substr(2, line.size() - 4), " | ");
        if (cells.size() < 4) continue;
        rows.push_back({split(cells[0], ", "), cells[1], cells[2]});
    }
    return rows;
}

TEST(ControlTable, TheReadmeTableListsEveryControlInOrderWithItsValuesAndDefault) {
    const std::vector<ffglqs::ControlSpec> table = Trevane::controlTable();
    const std::vector<ReadmeRow> rows = readmeControls();
    ASSERT_FALSE(rows.empty()) << "no control table in README.md";
    size_t k = 0;
    for (const ReadmeRow& row : rows) {
        const std::vector<std::string> defaults = split(row.defaults, ", ");
        for (const std::string& name : row.names) {
            ASSERT_LT(k, table.size()) << "README lists " << name << " past the last control";
            const ffglqs::ControlSpec& c = table[k++];
            SCOPED_TRACE(c.name);
            ASSERT_EQ(name, c.name) << "README's order is the host's";
            if (c.kind == Kind::Range) {
                EXPECT_NE(row.values.find(written(c.limits.min) + " \xE2\x80\x93 " + written(c.limits.max)), std::string::npos)
                    << row.values;
                EXPECT_TRUE(std::find(defaults.begin(), defaults.end(), written(c.def)) != defaults.end()) << row.defaults;
            } else if (c.kind == Kind::Option) {
                const std::string label = c.choices[size_t(c.def)];
                EXPECT_NE(row.defaults.find(label), std::string::npos) << row.defaults;
                if (c.name == "Font") continue;  // the installed fonts follow the built-in ones
                std::string all;
                for (const std::string& o : c.choices) all += (all.empty() ? "" : ", ") + o;
                EXPECT_NE(row.values.find(all), std::string::npos) << row.values;
            } else {
                if (!c.text.empty()) {
                    EXPECT_NE(row.defaults.find(c.text), std::string::npos) << row.defaults;
                }
                for (const std::string& e : c.choices) EXPECT_NE(row.values.find(e), std::string::npos) << e;
            }
        }
    }
    EXPECT_EQ(k, table.size()) << "README lists fewer controls than there are";
}

TEST(ControlTable, TheArchitectureIndexNumbersEveryControlAsTheHostDoes) {
    const std::vector<ffglqs::ControlSpec> table = Trevane::controlTable();
    const std::regex entry("^- ([0-9]+) \"([^\"]+)\":");
    size_t k = 0;
    for (const std::string& line : fileLines("docs/ARCHITECTURE.md")) {
        std::smatch m;
        if (!std::regex_search(line, m, entry)) continue;
        ASSERT_LT(k, table.size()) << line;
        EXPECT_EQ(std::stoul(m[1].str()), k) << line;
        EXPECT_EQ(m[2].str(), table[k].name) << line;
        ++k;
    }
    EXPECT_EQ(k, table.size()) << "the index lists fewer controls than there are";
}

}  // namespace
