/*
 * Tests small numeric and system helpers: larger and smaller picks, an in-place ascending float
 * sort checked against std::sort, nice axis steps and limits, a repeating colour table, and
 * free-memory and OS texts. The memory and OS texts are parsed from meminfo-style text and kernel
 * release strings, and the live versions are checked only for their shape.
 */
#include "shell/value_utils.h"
#include "shell/system_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace korvel;

TEST(LargerSmaller, PickTheSecondOnTies) {
    EXPECT_EQ(larger_of(2.0, 3.0), 3.0);
    EXPECT_EQ(larger_of(3.0f, 2.0f), 3.0f);
    EXPECT_EQ(smaller_of(2, 3), 2);
    EXPECT_EQ(smaller_of(-1.5, -2.5), -2.5);
}

TEST(SortSingles, SortsAnyCountAscending) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> dist(-1000.f, 1000.f);
    // Sizes run from empty to 1000, and rounding to whole numbers gives many equal values. Tiny
    // inputs, large inputs and ties are all compared with std::sort.
    for (std::size_t n : {0u, 1u, 2u, 4u, 5u, 13u, 14u, 100u, 1000u}) {
        std::vector<float> v(n);
        for (auto& x : v) x = std::round(dist(gen));  // many repeats
        auto expected = v;
        std::sort(expected.begin(), expected.end());
        sort_singles(v);
        EXPECT_EQ(v, expected) << n;
    }
}

TEST(NiceAxisLimits, SmallestStepOfTheSeries) {
    struct Case { double min, max; int n; double step, lower, upper; };
    // For example, 3.2 to 47 in about 10 steps spans 43.8. A step of 5 is the expected answer, and
    // the limits widen out to 0 and 50, multiples of that step.
    const Case cases[] = {
        {3.2, 47, 10, 5, 0, 50},
        {0, 10, 10, 1, 0, 10},
        {0, 1, 10, 0.1, 0, 1},
        {0.12, 0.48, 4, 0.1, 0.1, 0.5},
        {-37, 12, 5, 10, -40, 20},
        {-0.003, 0.0071, 10, 0.002, -0.004, 0.008},
        {100, 100000, 8, 20000, 0, 100000},
        {1, 2, 1, 1, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << " " << c.max << " " << c.n);
        double lower = -1, upper = -1;
        EXPECT_DOUBLE_EQ(nice_axis_limits(c.min, c.max, c.n, lower, upper), c.step);
        EXPECT_DOUBLE_EQ(lower, c.lower);
        EXPECT_DOUBLE_EQ(upper, c.upper);
    }
    // An empty or reversed range returns a step of 1 and leaves lower and upper as they were.
    double lower = 7, upper = 9;
    EXPECT_EQ(nice_axis_limits(5, 5, 10, lower, upper), 1.0);
    EXPECT_EQ(lower, 7);
    EXPECT_EQ(upper, 9);
    EXPECT_EQ(nice_axis_limits(6, 5, 10, lower, upper), 1.0);
    EXPECT_EQ(lower, 7);
}

TEST(ColourOfIndex, SixteenColoursRepeating) {
    EXPECT_EQ(colour_of_index(0), (Rgb{0, 127, 255}));
    EXPECT_EQ(colour_of_index(7), (Rgb{51, 255, 178}));
    EXPECT_EQ(colour_of_index(15), (Rgb{255, 127, 0}));
    EXPECT_EQ(colour_of_index(17), (Rgb{255, 0, 0}));
    EXPECT_EQ(colour_of_index(40), colour_of_index(8));
}

TEST(SystemTexts, FromMeminfoAndUname) {
    const char* meminfo =
        "MemTotal:       16000000 kB\n"
        "MemFree:         1000000 kB\n"
        "MemAvailable:    9200000 kB\n"
        "SwapTotal:       2097148 kB\n"
        "SwapFree:        1048576 kB\n";
    EXPECT_EQ(memory_free_percent_from(meminfo), "58% Free");
    EXPECT_EQ(memory_free_mb_from(meminfo), "10008MB Free");  // (9200000 + 1048576) / 1024, truncated
    // A share that rounds to zero, 4 of 1000, leaves the percentage with no digits before the
    // sign.
    EXPECT_EQ(memory_free_percent_from("MemTotal: 1000 kB\nMemAvailable: 4 kB\n"), "% Free");
    EXPECT_EQ(os_version_text_from("Linux", "6.1.0-18-amd64"), "Linux 6.1");
    EXPECT_EQ(os_version_text_from("Linux", "5"), "Linux 5");

    // The live texts have the same shape.
    EXPECT_TRUE(memory_free_percent().ends_with("% Free"));
    EXPECT_TRUE(memory_free_mb().ends_with("MB Free"));
    EXPECT_TRUE(os_version_text().starts_with("Linux "));
}
