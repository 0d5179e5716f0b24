#include "qc/pseudosection.h"

#include "database/schema.h"
#include "processing/geometry.h"
#include "qc/section_view.h"
#include "shell/number_text.h"
#include "shell/text_utils.h"
#include "shell/vocabulary.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace korvel {

namespace {

// Enough columns for a long line at half-station resolution, few enough
// that a line with one stray plot point does not ask for millions.
constexpr int kMaxGridColumns = 8192;
constexpr double kPercentile = 0.01;
constexpr double kFenceReach = 0.25;
constexpr std::size_t kRobustFrom = 20;

bool is_gradient(const LineLoadSurvey& s) { return s.array_type == kGradientArray; }

// Order statistics, not interpolation: interpolating toward a wild value
// would drag the limit most of the way to it.
double lower_quantile(const std::vector<double>& sorted, double q) {
    return sorted[static_cast<std::size_t>(std::ceil(q * static_cast<double>(sorted.size() - 1)))];
}
double upper_quantile(const std::vector<double>& sorted, double q) {
    return sorted[static_cast<std::size_t>(std::floor((1 - q) * static_cast<double>(sorted.size() - 1)))];
}

// The section's row headers without their "n=".
std::string row_label(const LineArrays& a, const LineLoadSurvey& s, int n) {
    if (is_rip(s.array_type) || is_gradient(s)) return section_row_header(a, SectionRequest{s}, n);
    if (trim_view(s.array_type) == kStatedPositionsArrayText) return stated_level_label(n);
    return std::to_string(n);
}

// The station's readings by what their codes on the variable's columns say.
void count_codes(const LineArrays& a, const std::vector<int>& columns, const LineCell& cell,
                 PseudosectionStation& st) {
    for (int i = cell.first_row; i < cell.first_row + cell.row_count; ++i) {
        const LineRow& row = a.row(i);
        bool failed = false, skipped = false;
        for (int c : columns) {
            const MaskCode& code = row.masks[static_cast<std::size_t>(c)];
            if (code == "SKPA" || code == "SKPB") failed = true;
            else if (!code.used()) skipped = true;
        }
        if (failed) ++st.failed;
        else if (skipped) ++st.skipped;
    }
}

// Measurements at stated positions reach levels far apart (a level names
// a quadripole's shape): a row for each level that holds a station, shallow
// to deep as the data section has them, instead of thin rows on an axis of
// empty levels.
void keep_levels_with_data(Pseudosection& s, const LineArrays& a, const LineLoadSurvey& survey) {
    const std::vector<int> levels = a.walk_levels(a.num_levels, true);
    std::unordered_map<int, int> row_of;
    s.row_labels.clear();
    for (int n : levels) {
        row_of.emplace(n, static_cast<int>(s.row_labels.size()));
        s.row_labels.push_back(row_label(a, survey, n));
    }
    for (auto& st : s.stations) st.row = row_of.at(st.n);
}

// Lays the stations on the painting grid (see the header).
void lay_out(Pseudosection& s, const LineArrays& a) {
    // Levels deeper than any station of this line are left off; the
    // levels are the survey's, so other lines may reach deeper.
    s.grid_rows = 0;
    for (const auto& st : s.stations) s.grid_rows = std::max(s.grid_rows, st.row + 1);
    s.row_labels.resize(static_cast<std::size_t>(s.grid_rows));
    if (s.stations.empty() || s.grid_rows <= 0) {
        s.grid_columns = 0;
        s.grid.clear();
        return;
    }
    // Plot points worked out from electrode positions differ by rounding
    // alone where two measurements share a place: such gaps are no gaps.
    double lo_x = s.stations.front().x, hi_x = lo_x;
    for (const auto& st : s.stations) {
        lo_x = std::min(lo_x, st.x);
        hi_x = std::max(hi_x, st.x);
    }
    const double same_place = 1e-6 * std::max(1.0, hi_x - lo_x);
    std::vector<double> xs;
    for (const auto& st : s.stations) xs.push_back(st.x);
    std::sort(xs.begin(), xs.end());
    const double span = xs.back() - xs.front();
    double h = std::numeric_limits<double>::infinity();
    for (std::size_t i = 1; i < xs.size(); ++i)
        if (xs[i] - xs[i - 1] > same_place) h = std::min(h, xs[i] - xs[i - 1]);
    if (!std::isfinite(h) || h <= 0) h = a.current.a_spacing > 0 ? a.current.a_spacing : 1.0;

    // Each row's station spacing: its smallest gap; rows of one station take
    // the smallest spacing any row shows.
    std::vector<std::vector<int>> by_row(static_cast<std::size_t>(s.grid_rows));
    for (int k = 0; k < static_cast<int>(s.stations.size()); ++k)
        by_row[static_cast<std::size_t>(s.stations[static_cast<std::size_t>(k)].row)].push_back(k);
    const auto x_of = [&s](int k) { return s.stations[static_cast<std::size_t>(k)].x; };
    std::vector<double> row_step(by_row.size(), 0.0);
    double common = std::numeric_limits<double>::infinity();
    for (std::size_t r = 0; r < by_row.size(); ++r) {
        auto& ks = by_row[r];
        std::sort(ks.begin(), ks.end(), [&](int l, int m) { return x_of(l) < x_of(m); });
        double step = std::numeric_limits<double>::infinity();
        for (std::size_t i = 1; i < ks.size(); ++i) {
            const double gap = x_of(ks[i]) - x_of(ks[i - 1]);
            if (gap > same_place) step = std::min(step, gap);
        }
        if (std::isfinite(step)) {
            row_step[r] = step;
            common = std::min(common, step);
        }
    }
    if (!std::isfinite(common)) common = h;
    // No cell is wider than the a spacing: stations far apart keep the gap
    // between them instead of stretching over ground that was not measured.
    const double cap = a.current.a_spacing > 0 ? a.current.a_spacing : h;
    for (double& step : row_step) {
        if (step <= 0) step = common;
        step = std::min(step, cap);
    }

    s.grid_step = h / 2;
    double max_half = 0;
    for (double step : row_step) max_half = std::max(max_half, step / 2);
    if ((span + 2 * max_half) / s.grid_step > kMaxGridColumns) s.grid_step = (span + 2 * max_half) / kMaxGridColumns;
    s.grid_left = xs.front() - max_half;
    s.grid_columns = std::max(1, static_cast<int>(std::lround((span + 2 * max_half) / s.grid_step)));
    s.grid.assign(static_cast<std::size_t>(s.grid_columns) * static_cast<std::size_t>(s.grid_rows), -1);

    // A station reaches halfway to its neighbour on each side, at most half
    // the a spacing, so unevenly spaced stations (forward and reverse
    // pole-dipole readings interleaved) still tile their row; a row's end
    // reaches as far as its spacing would.
    for (std::size_t r = 0; r < by_row.size(); ++r) {
        const auto& ks = by_row[r];
        const double half = row_step[r] / 2;
        for (std::size_t i = 0; i < ks.size(); ++i) {
            auto& st = s.stations[static_cast<std::size_t>(ks[i])];
            double left = half, right = half;
            for (std::size_t j = i; j-- > 0;)
                if (st.x - x_of(ks[j]) > same_place) {
                    left = (st.x - x_of(ks[j])) / 2;
                    break;
                }
            for (std::size_t j = i + 1; j < ks.size(); ++j)
                if (x_of(ks[j]) - st.x > same_place) {
                    right = (x_of(ks[j]) - st.x) / 2;
                    break;
                }
            left = std::min(left, cap / 2);
            right = std::min(right, cap / 2);
            st.left = st.x - left;
            st.right = st.x + right;
        }
    }
    for (int k = 0; k < static_cast<int>(s.stations.size()); ++k) {
        auto& st = s.stations[static_cast<std::size_t>(k)];
        int first = static_cast<int>(std::lround((st.left - s.grid_left) / s.grid_step));
        int last = static_cast<int>(std::lround((st.right - s.grid_left) / s.grid_step));
        first = std::clamp(first, 0, s.grid_columns - 1);
        last = std::clamp(std::max(last, first + 1), first + 1, s.grid_columns);
        for (int j = first; j < last; ++j) {
            int& slot = s.grid[static_cast<std::size_t>(st.row) * static_cast<std::size_t>(s.grid_columns) +
                               static_cast<std::size_t>(j)];
            if (slot < 0) slot = k;
        }
    }
}

}  // namespace

ScaleLimits colour_scale_limits(std::vector<double> values, bool log_scale, bool counts) {
    ScaleLimits out;
    if (log_scale && std::any_of(values.begin(), values.end(), [](double v) { return v > 0; })) {
        std::erase_if(values, [](double v) { return !(v > 0); });
        out.log_scale = true;
    }
    if (values.empty()) return out;
    std::sort(values.begin(), values.end());
    out.low = values.front();
    out.high = values.back();
    if (!counts && values.size() >= kRobustFrom) {
        // Fences a quarter of the central spread beyond the 1st and 99th
        // percentiles (in decades on a log scale): a wild value is cut off,
        // an anomaly that merely stands out stays inside.
        const auto t = [&](double v) { return out.log_scale ? std::log10(v) : v; };
        const auto back = [&](double v) { return out.log_scale ? std::pow(10.0, v) : v; };
        const double lo = t(lower_quantile(values, kPercentile)), hi = t(upper_quantile(values, kPercentile));
        const double reach = (hi - lo) * kFenceReach;
        out.low = std::max(out.low, back(lo - reach));
        out.high = std::min(out.high, back(hi + reach));
    }
    if (out.low >= out.high) {
        // One value everywhere: a narrow band around it keeps the scale drawable.
        if (out.log_scale) {
            out.low /= 1.25;
            out.high *= 1.25;
        } else {
            const double pad = std::max(std::abs(out.low) * 0.05, counts ? 1.0 : 0.5);
            out.low -= pad;
            out.high += pad;
        }
    }
    return out;
}

int Pseudosection::station_at(double x, double y) const {
    if (grid_columns <= 0 || grid_rows <= 0) return -1;
    const double j = std::floor((x - grid_left) / grid_step);
    const double r = std::round(y) - 1;
    if (j < 0 || j >= grid_columns || r < 0 || r >= grid_rows) return -1;
    return grid_station(static_cast<int>(j), static_cast<int>(r));
}

Pseudosection build_pseudosection(const LineArrays& a, const PseudosectionRequest& r,
                                  const std::function<void()>& keep_alive) {
    Pseudosection s;
    VariableDescription d;
    describe_variable(r.variable, r.value_code, r.survey, d);
    s.units = d.units;
    s.counts = r.value_code >= kValueCount;
    const EntryList values = output_value_list();
    const std::string value_name =
        r.value_code >= 0 && r.value_code < static_cast<int>(values.size())
            ? values[static_cast<std::size_t>(r.value_code)].text : std::string();
    const std::string name = !r.variable_name.empty() ? r.variable_name
                             : d.units.empty()        ? d.field
                                                      : d.field + " (" + d.units + ")";
    s.scale_label = name + "\n" + value_name;
    const bool gradient = is_gradient(r.survey), rip = is_rip(r.survey.array_type);
    const std::string where = gradient ? "All receiver lines" : rip ? "Receivers" : "Line " + a.current.line;
    s.title = where + ": " + name + ", " + value_name;
    s.y_label = gradient ? "Receiver line" : rip ? "Receiver" : "N level";
    s.x_label = "Plot point (m)";
    const bool stated = trim_view(r.survey.array_type) == kStatedPositionsArrayText;
    // A stated survey's rows are its levels with data, labelled at the end.
    for (int n = 1; n <= a.num_levels && !stated; ++n) s.row_labels.push_back(row_label(a, r.survey, n));

    std::vector<int> columns;
    if (!(r.survey.override_app_res && r.variable == 2))
        columns = mask_columns_for_variable(r.variable, r.survey.data_type, r.survey.array_type);
    std::vector<double> plotted;
    std::size_t walked = 0;
    for (const LineCell& cell : a.cells()) {
        if (keep_alive && (++walked & 255) == 0) keep_alive();
        if (cell.n < 1 || cell.n > a.num_levels || cell.p < 1 || cell.p > a.num_plot_points) continue;
        PseudosectionStation st;
        st.p = cell.p;
        st.n = cell.n;
        st.x = a.plot_point(cell.p);
        st.row = cell.n - 1;
        st.readings = cell.row_count;
        const CellStatistics stats = cell_statistics(a, r.survey, r.value_code, cell.p, cell.n, r.variable, d.units);
        if (s.counts) {
            st.has_value = true;
            st.value = static_cast<double>(stats.count);
        } else if (stats.value != kNullValue) {
            st.has_value = true;
            st.value = stats.value;
        }
        count_codes(a, columns, cell, st);
        if (st.has_value) {
            plotted.push_back(st.value);
            if (!s.have_values) s.minimum = s.maximum = st.value;
            s.minimum = std::min(s.minimum, st.value);
            s.maximum = std::max(s.maximum, st.value);
            s.have_values = true;
        }
        s.stations.push_back(st);
    }
    const bool log = r.variable == 2 && r.value_code <= kValueMaximum;
    const ScaleLimits limits = colour_scale_limits(std::move(plotted), log, s.counts);
    s.low = limits.low;
    s.high = limits.high;
    s.log_scale = limits.log_scale;
    for (const auto& st : s.stations) s.off_scale += s.is_off_scale(st);
    if (stated) keep_levels_with_data(s, a, r.survey);
    lay_out(s, a);
    return s;
}

std::string describe_station(const Pseudosection& s, int k) {
    if (k < 0 || k >= static_cast<int>(s.stations.size())) return {};
    const auto& st = s.stations[static_cast<std::size_t>(k)];
    const std::string& level = s.row_labels[static_cast<std::size_t>(st.row)];
    // A level named by its shape ("AB 9 +1", "n 3 a 2") says what it is itself.
    const std::string n = level.find_first_not_of("0123456789") == std::string::npos ? ", n=" : ", ";
    std::string text = s.y_label == "N level" ? "Plot point " + format_number(st.x, "0.0") + n + level
                       : s.y_label == "Receiver" ? "Receiver " + level
                                                 : "Plot point " + format_number(st.x, "0.0") + ", line " + level;
    text += ": ";
    if (!st.has_value) text += "no used reading";
    else text += format_number(st.value, s.counts ? "0" : "0.00") + (s.counts || s.units.empty() ? "" : " " + s.units);
    text += " (" + std::to_string(st.readings) + (st.readings == 1 ? " reading" : " readings");
    if (st.failed > 0) text += ", " + std::to_string(st.failed) + " failed a threshold";
    if (st.skipped > 0) text += ", " + std::to_string(st.skipped) + " skipped";
    return text + ")";
}

}  // namespace korvel
