#pragma once
// What the tests of the multi-electrode file readers share: the real files
// beside the checkout, the fixtures, and text turned into a file's lines.

#include "import/electrode_measurements.h"
#include "import/measurement_text.h"
#include "shell/date_time.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvel::test {

// The shared receiver files beside the checkout.
inline std::string receiver_file(const std::string& name) {
    return std::string(KORVEL_RECEIVER_DATA) + "/" + name;
}

inline std::string fixture(const std::string& name) { return std::string(KORVEL_TEST_DATA) + "/" + name; }

inline std::vector<std::string> text_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (const char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// The message a parser gives for the text ("" when it reads).
template <typename Parse>
std::string parse_failure(Parse parse, const std::string& text) {
    ElectrodeFile file;
    try {
        parse(text_lines(text), file);
    } catch (const DamagedLine& e) {
        return e.what();
    }
    return {};
}

inline void expect_position(const ElectrodePosition& e, double x, double y, double z) {
    EXPECT_FALSE(e.remote);
    EXPECT_DOUBLE_EQ(e.x, x);
    EXPECT_DOUBLE_EQ(e.y, y);
    EXPECT_DOUBLE_EQ(e.z, z);
}

inline double day(int y, int mo, int d, int h, int mi, int s) { return make_day_number(y, mo, d, h, mi, s).value(); }

}  // namespace korvel::test
