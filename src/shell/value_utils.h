#pragma once
// Small numeric helpers of the plots and lists:
//   larger_of(a, b), smaller_of(a, b)   a when a > b (a < b), else b
//   sort_singles(values)                ascending in place (Shell sort, gaps 1, 4, 13, 40, …)
//   nice_axis_limits(min, max, n, lower, upper) -> step
//                                       the smallest step of 1, 2, 5 × 10^k giving at most
//                                       n intervals, and the limits on whole steps around
//                                       min and max (3.2 … 47, n 10 -> step 5, 0 … 50);
//                                       with min >= max the limits are left as they were
//                                       and the step is 1
//   colour_of_index(i)                  the plot colour of series i (16 colours, repeating)

#include <span>

namespace korvel {

template <class T>
constexpr T larger_of(T a, T b) { return a > b ? a : b; }

template <class T>
constexpr T smaller_of(T a, T b) { return a < b ? a : b; }

void sort_singles(std::span<float> values);

double nice_axis_limits(double minimum, double maximum, int max_intervals, double& lower,
                        double& upper);

struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

Rgb colour_of_index(int index);

}  // namespace korvel
