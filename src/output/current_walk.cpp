#include "output/current_walk.h"

#include <algorithm>
#include <map>

namespace korvel {

namespace {

// Index of the first plot point not below x - 0.1 when it lies within 0.1
// of x; 0 when none.
int match_plot_point(const LineArrays& a, double x) {
    auto begin = a.plot_points.begin() + 1;
    auto end = a.plot_points.begin() + 1 + a.num_plot_points;
    auto it = std::lower_bound(begin, end, x - 0.1);
    if (it == end || *it > x + 0.1) return 0;
    return static_cast<int>(it - a.plot_points.begin());
}

}  // namespace

std::vector<CurrentPass> walk_current_positions(const LineArrays& a, ArrayType array,
                                                PlotPointConvention convention, int level_limit,
                                                const std::function<void(long long)>& row_walked) {
    const bool pole_dipole = array == ArrayType::pole_dipole;
    const double spacing = a.current.a_spacing;
    // Each position once, with the first row (slot order) that has it and
    // which sides of it hold receivers.
    struct Sides {
        int first_row = 0;
        bool before = false, after = false;
    };
    std::map<float, Sides> positions;
    for (int i = 1; i <= a.num_rows(); ++i) {
        if (row_walked) row_walked(i);
        const auto& v = a.row(i).values;
        const float c1 = v[10], p1 = v[12];
        const float e = pole_dipole ? c1 : std::min(c1, p1);
        auto [it, fresh] = positions.try_emplace(e, Sides{i});
        if (pole_dipole && c1 == e) {
            if (c1 < p1) it->second.after = true; else it->second.before = true;
        }
        (void)fresh;
    }

    auto start_of = [&](double e, int s) {
        if (!pole_dipole) return e + 3.0 * spacing / 2.0;
        return convention == PlotPointConvention::zonge ? e + s * 3.0 * spacing / 4.0 : e + s * spacing / 2.0;
    };
    auto pass = [&](double e, int s) {
        CurrentPass out{e, s, start_of(e, s), {}};
        for (int n = 1; n <= level_limit; ++n) {
            const int p = match_plot_point(a, out.h + s * (n - 1) * spacing / 2.0);
            if (p == 0 || a.cell_row_count(n, p) <= 0) continue;
            out.cells.push_back({n, p});
        }
        return out;
    };

    std::vector<CurrentPass> passes;
    for (const auto& [e, sides] : positions) {
        const auto& v = a.row(sides.first_row).values;
        const int s = pole_dipole ? (v[10] < v[12] ? 1 : -1) : 1;
        passes.push_back(pass(e, s));
        if (pole_dipole && sides.before && sides.after) passes.push_back(pass(e, -s));
    }
    return passes;
}

}  // namespace korvel
