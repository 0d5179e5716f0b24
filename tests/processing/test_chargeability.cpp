#include "processing/chargeability.h"

#include "shell/null_value.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

// Windows 20, 40, 80 ms after a 10 ms delay: [10,30], [30,70], [70,150].
WindowTable three_windows(float mu_start, float mu_end) {
    return WindowTable::from_widths({20, 40, 80}, 10, 0, 0, mu_start, mu_end);
}

const std::vector<float> kWindowValues{10, 8, 6};

TEST(Chargeability, TotalWeightedAndSimpleSum) {
    const WindowTable table = three_windows(30, 150);
    EXPECT_NEAR(compute_chargeabilities(table, kWindowValues, ChargeabilityMethod::simple_sum).total,
                24.0, 1e-9);
    EXPECT_NEAR(
        compute_chargeabilities(table, kWindowValues, ChargeabilityMethod::weighted_average).total,
        1000.0 / 140.0, 1e-9);
    const std::vector<float> missing{kNullValue, kNullValue, kNullValue};
    EXPECT_EQ(compute_chargeabilities(table, missing, ChargeabilityMethod::weighted_average).total,
              kNullValue);
    // Missing windows are left out of the weights.
    const std::vector<float> one_missing{10, kNullValue, 6};
    EXPECT_NEAR(
        compute_chargeabilities(table, one_missing, ChargeabilityMethod::weighted_average).total,
        (200.0 + 480.0) / 100.0, 1e-9);
}

TEST(Chargeability, MuWindow) {
    struct Case {
        float start, end;
        ChargeabilityMethod method;
        double expected;
    };
    const auto weighted = ChargeabilityMethod::weighted_average;
    const auto simple = ChargeabilityMethod::simple_sum;
    const Case cases[] = {
        {30, 150, weighted, (8 * 40 + 6 * 80) / 120.0},  // on window boundaries: whole windows
        {30, 150, simple, 14},
        {50, 150, weighted, (8 * 20 + 6 * 80) / 100.0},  // starts inside window 1: its later half
        {50, 150, simple, 8 * 0.5 + 6},
        {30, 110, weighted, (8 * 40 + 6 * 40) / 80.0},   // ends inside window 2
        {30, 110, simple, 8 + 6 * 0.5},
        {80, 100, weighted, 6},                           // inside one window
        {80, 100, simple, 6 * 20 / 80.0},
        {0, 30, weighted, 10},                            // before the first window: its overlap only
        {100, 100, weighted, kNullValue},                 // start equal to end
        {120, 100, weighted, kNullValue},
        {150, 200, weighted, kNullValue},                 // after the last window
    };
    for (const Case& c : cases)
        EXPECT_NEAR(compute_chargeabilities(three_windows(c.start, c.end), kWindowValues, c.method).mu,
                    c.expected, 1e-6)
            << c.start << "-" << c.end << " method " << static_cast<int>(c.method);
}

TEST(WindowTable, UsedRangeTrailingValuesAndStarts) {
    // Widths 0, 20, 40, 0, 80: windows 1 and 2 are used; 4 lies beyond a gap.
    const WindowTable table = WindowTable::from_ordinates({0, 20, 40, 0, 80, 50, 85, 865, 100, 200});
    EXPECT_EQ(table.count(), 5);
    EXPECT_EQ(table.first(), 1);
    EXPECT_EQ(table.last(), 2);
    EXPECT_EQ(table.first_delay(), 50);
    EXPECT_EQ(table.mx_start(), 85);
    EXPECT_EQ(table.mx_end(), 865);
    EXPECT_EQ(table.mu_start(), 100);
    EXPECT_EQ(table.mu_end(), 200);
    EXPECT_DOUBLE_EQ(table.window_start(1), 50);
    EXPECT_DOUBLE_EQ(table.window_start(2), 70);
    EXPECT_EQ(table.ordinates(), (std::vector<float>{0, 20, 40, 0, 80, 50, 85, 865, 100, 200}));
    // The window beyond the gap takes no part in the total.
    EXPECT_NEAR(compute_chargeabilities(table, {99, 10, 8, 99, 99},
                                        ChargeabilityMethod::simple_sum).total,
                18, 1e-9);

    const WindowTable harmonics = WindowTable::from_ordinates({1, 3, 5, 7, 9}, false);
    EXPECT_EQ(harmonics.count(), 5);
    EXPECT_EQ(harmonics.last(), 4);
    EXPECT_TRUE(WindowTable::from_ordinates({}).empty());
}

TEST(WindowTable, RangeForTheMenus) {
    const WindowRange range = window_range(WindowTable::from_widths({0, 20, 40, 80}, 50, 100, 300, 85, 865));
    EXPECT_EQ(range.first, 1);
    EXPECT_EQ(range.last, 3);
    EXPECT_TRUE(range.mx_has_width);
    const WindowRange none = window_range(WindowTable{});
    EXPECT_LT(none.last, none.first);
}

}  // namespace
}  // namespace korvel
