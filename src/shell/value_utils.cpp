/*
 * Sorts a float span in place with a Shell sort, picks a 1-2-5 axis step with limits on whole
 * steps around a data range, and maps a series index to one of 16 fixed colours. The three
 * functions share no state. The axis code builds each step from a small mantissa and a power of
 * ten, so limits computed from it stay exact to the last digit.
 */
#include "shell/value_utils.h"

#include <array>
#include <cmath>
#include <cstddef>

namespace korvel {

void sort_singles(std::span<float> values) {
    const std::size_t n = values.size();
    if (n < 2) return;
    // Grows the gap through 1, 4, 13, 40, … to the largest that fits; n = 10 stops at 4 because 13
    // > 10.
    std::size_t gap = 1;
    while (gap * 3 + 1 <= n) gap = gap * 3 + 1;
    for (;;) {
        for (std::size_t i = gap; i < n; ++i) {
            const float v = values[i];
            std::size_t j = i;
            // An insertion pass over elements gap apart; the strict < leaves an equal value where
            // it is.
            while (j >= gap && v < values[j - gap]) {
                values[j] = values[j - gap];
                j -= gap;
            }
            values[j] = v;
        }
        // The gap-1 pass is a plain insertion sort that finishes the order, so it must be the
        // last; dividing again would give gap 0, which never reaches this test and loops forever.
        if (gap == 1) break;
        gap /= 3;
    }
}

namespace {

// A step of the series: mantissa 1, 2 or 5 times ten to the power k. Kept
// apart so that 0.1 and 0.05 are computed by division and stay exact to
// the last digit instead of drifting through repeated multiplication.
struct Step {
    int mantissa = 1;
    int power = 0;

    double value() const {
        return power >= 0 ? mantissa * std::pow(10.0, power) : mantissa / std::pow(10.0, -power);
    }
    // Walks up the series 1 → 2 → 5 → 10, raising the power when the mantissa passes 5.
    Step larger() const {
        if (mantissa == 1) return {2, power};
        if (mantissa == 2) return {5, power};
        return {1, power + 1};
    }
    // Walks down the series, so {1, 0} becomes {5, -1}, that is 0.5, then 0.2, then 0.1.
    Step smaller() const {
        if (mantissa == 1) return {5, power - 1};
        if (mantissa == 5) return {2, power};
        return {1, power};
    }
    // q whole steps, computed the same exact way as value().
    double times(double q) const {
        return power >= 0 ? q * mantissa * std::pow(10.0, power)
                          : q * mantissa / std::pow(10.0, -power);
    }
};

}  // namespace

double nice_axis_limits(double minimum, double maximum, int max_intervals, double& lower,
                        double& upper) {
    // An empty, reversed, NaN or infinite range returns step 1 and leaves lower and upper
    // untouched.
    if (!(minimum < maximum) || !std::isfinite(minimum) || !std::isfinite(maximum)) return 1.0;
    // Fewer than one interval is treated as one.
    const double n = max_intervals < 1 ? 1.0 : static_cast<double>(max_intervals);
    const double range = maximum - minimum;
    Step step;
    while (range / step.value() > n && step.power < 308) step = step.larger();
    // Refines while fewer than n intervals are used, but never to a step that would exceed n. In
    // the 3.2 … 47 case, step 2 would give 21.9, so step 5 stays.
    while (range / step.value() < n && step.power > -308) {
        const Step finer = step.smaller();
        if (range / finer.value() > n) break;
        step = finer;
    }
    const double s = step.value();
    // Rounding can land above the minimum, so one step is taken down: round(3.2 / 5) = 1 gives 5,
    // which is above 3.2, so lo becomes 0.
    double lo = step.times(std::round(minimum / s));
    if (lo > minimum) lo = step.times(std::round(minimum / s) - 1.0);
    // The same on the top: round(47 / 5) = 9 gives 45, which is below 47, so hi becomes 50.
    double q = std::round(maximum / s);
    double hi = step.times(q);
    if (hi < maximum) hi = step.times(q + 1.0);
    lower = lo;
    upper = hi;
    return s;
}

Rgb colour_of_index(int index) {
    static constexpr std::array<Rgb, 16> kColours = {{
        {0, 127, 255}, {255, 0, 0},   {0, 255, 0},     {0, 0, 255},
        {255, 0, 255}, {255, 255, 0}, {0, 255, 255},   {51, 255, 178},
        {128, 128, 128}, {0, 0, 255}, {0, 255, 0},     {0, 255, 255},
        {255, 0, 0},   {255, 0, 255}, {255, 255, 0},   {255, 127, 0},
    }};
    // Folds any index, negatives included, into 0..15: -1 % 16 is -1, plus 16 is 15.
    return kColours[static_cast<std::size_t>(((index % 16) + 16) % 16)];
}

}  // namespace korvel
