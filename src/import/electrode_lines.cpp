#include "import/electrode_lines.h"

#include "shell/number_text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>

namespace korvel {

namespace {

// Coordinates on a 0.1 mm grid: positions a file writes alike compare alike
// after scaling, while two electrodes of one cable never come that close.
long long grid_of(double v) {
    if (!std::isfinite(v) || std::fabs(v) > 1e12) return std::numeric_limits<long long>::max();
    return std::llround(v * 1e4);
}
double from_grid(long long k) { return static_cast<double>(k) / 1e4; }

struct Placed {
    std::vector<const ElectrodePosition*> all, potential;
};

Placed placed_of(const ElectrodeMeasurement& m) {
    Placed p;
    for (const ElectrodePosition* e : {&m.a, &m.b, &m.m, &m.n}) {
        if (e->remote || !std::isfinite(e->x) || !std::isfinite(e->y)) continue;
        p.all.push_back(e);
        if (e == &m.m || e == &m.n) p.potential.push_back(e);
    }
    return p;
}

// The one y (or x) all the electrodes share, on the grid; none when they
// differ or there are none.
std::optional<long long> shared(const std::vector<const ElectrodePosition*>& es, double scale, bool y) {
    if (es.empty()) return std::nullopt;
    const long long first = grid_of((y ? es.front()->y : es.front()->x) * scale);
    for (const ElectrodePosition* e : es)
        if (grid_of((y ? e->y : e->x) * scale) != first) return std::nullopt;
    return first;
}

// The cable of `set` nearest to `at` (the lower one of two as near).
long long nearest(const std::set<long long>& set, double at) {
    long long best = *set.begin();
    double best_distance = std::numeric_limits<double>::infinity();
    for (long long k : set) {
        const double d = std::fabs(from_grid(k) - at);
        if (d < best_distance) {
            best = k;
            best_distance = d;
        }
    }
    return best;
}

// The y of a 2-D file's line: its first measurement's potential
// electrodes' mean, or its current electrodes' when both are remote.
double line_y(const ElectrodeMeasurement& m, double scale) {
    auto mean = [](const ElectrodePosition& p, const ElectrodePosition& q, double& y) {
        if (p.remote && q.remote) return false;
        y = p.remote ? q.y : q.remote ? p.y : (p.y + q.y) / 2.0;
        return true;
    };
    double y = 0;
    if (!mean(m.m, m.n, y)) mean(m.a, m.b, y);
    return y * scale;
}

}  // namespace

std::string line_name_of(double coordinate) {
    const double r = std::round(coordinate * 100.0) / 100.0;
    if (!std::isfinite(r) || std::fabs(r) > 1e9) return "0";
    std::string text = format_general(r == 0 ? 0.0 : r);
    std::replace(text.begin(), text.end(), '.', 'p');
    return text;
}

std::vector<ElectrodeLine> electrode_lines(const ElectrodeFile& file, double scale) {
    std::vector<ElectrodeLine> lines(file.measurements.size());
    if (file.measurements.empty()) return lines;
    if (!file.three_d) {
        const std::string name = line_name_of(line_y(file.measurements.front(), scale));
        for (std::size_t i = 0; i < lines.size(); ++i)
            lines[i].name = file.measurements[i].line.empty() ? name : file.measurements[i].line;
        return lines;
    }
    // The cables: a y (x) that holds every electrode of a measurement.
    std::set<long long> along_x, along_y;
    std::vector<Placed> placed;
    placed.reserve(file.measurements.size());
    for (const auto& m : file.measurements) {
        placed.push_back(placed_of(m));
        const Placed& p = placed.back();
        if (p.all.size() < 2) continue;
        if (const auto y = shared(p.all, scale, true)) along_x.insert(*y);
        else if (const auto x = shared(p.all, scale, false)) along_y.insert(*x);
    }
    auto on_x_cable = [&](long long y) { return ElectrodeLine{line_name_of(from_grid(y)), false}; };
    auto on_y_cable = [&](long long x) { return ElectrodeLine{"x" + line_name_of(from_grid(x)), true}; };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ElectrodeMeasurement& m = file.measurements[i];
        if (!m.line.empty()) {
            lines[i].name = m.line;
            continue;
        }
        const Placed& p = placed[i];
        const auto y = shared(p.all, scale, true), x = shared(p.all, scale, false);
        const auto mn_y = shared(p.potential, scale, true), mn_x = shared(p.potential, scale, false);
        if (y && along_x.count(*y)) lines[i] = on_x_cable(*y);
        else if (x && along_y.count(*x)) lines[i] = on_y_cable(*x);
        else if (mn_y && along_x.count(*mn_y)) lines[i] = on_x_cable(*mn_y);
        else if (mn_x && along_y.count(*mn_x)) lines[i] = on_y_cable(*mn_x);
        else if (!p.all.empty() && (!along_x.empty() || !along_y.empty())) {
            double sum_x = 0, sum_y = 0;
            for (const ElectrodePosition* e : p.all) {
                sum_x += e->x * scale;
                sum_y += e->y * scale;
            }
            const double n = static_cast<double>(p.all.size());
            lines[i] = !along_x.empty() ? on_x_cable(nearest(along_x, sum_y / n))
                                        : on_y_cable(nearest(along_y, sum_x / n));
        } else {
            lines[i].name = line_name_of(line_y(m, scale));
        }
    }
    return lines;
}

}  // namespace korvel
