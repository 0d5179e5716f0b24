#pragma once
// The walk over current-electrode positions that the UBC and Zonge writers
// share: every distinct current position of the loaded line in ascending
// order, and for each the pseudosection cells its receivers fall on.

#include "database/line_loader.h"
#include "processing/geometry.h"

#include <functional>
#include <vector>

namespace korvel {

struct CurrentCell {
    int n = 0;  // level index
    int p = 0;  // plot-point index
};

// One pass of receivers from one current position in one direction.
struct CurrentPass {
    double e = 0;  // the current electrode position
    int s = 1;     // +1 receivers after the current, -1 before
    double h = 0;  // expected plot point of level 1
    std::vector<CurrentCell> cells;  // in level order; only cells with readings
};

// Positions come from C1 for pole-dipole lines and from the smaller of C1
// and P1 otherwise; the expected plot point of level n is h + s(n-1)a/2,
// matched to the line's plot points within 0.1. A pole-dipole position
// with readings on both sides gives a second pass in the other direction,
// whose h is measured from the position the same way as the first.
// row_walked, when given, hears of each row slot read (a writer's count).
std::vector<CurrentPass> walk_current_positions(const LineArrays& arrays, ArrayType array,
                                                PlotPointConvention convention, int level_limit,
                                                const std::function<void(long long)>& row_walked = {});

}  // namespace korvel
