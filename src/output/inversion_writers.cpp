// Inversion files of one line: the unified data format that pyGIMLi and
// BERT load (DataContainer), and the Res2dinv format (general array, or the
// classic dipole-dipole and pole-dipole layouts) laid out so that pyGIMLi's
// importRes2dInv and ResIPy's parser read it alike.
#include "output/inversion_data.h"
#include "output/output_file.h"
#include "output/output_job.h"
#include "output/reciprocal_errors.h"
#include "output/writers.h"

#include "database/engine.h"
#include "database/server_address.h"
#include "shell/file_paths.h"
#include "shell/interaction.h"
#include "shell/null_value.h"
#include "shell/number_text.h"
#include "shell/text_utils.h"
#include "shell/vocabulary.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <tuple>

namespace korvel {

namespace {

inline constexpr int kSlotC2 = 11, kSlotP2 = 13, kSlotResistivity = 2;

// Heights of the imported locations, keyed by (line, station) at the stored 0.1 m.
class HeightLookup {
public:
    HeightLookup(Database& db, bool line_is_local_y) : line_is_local_y_(line_is_local_y) {
        if (!db.table_exists("Locations Table")) return;
        for (auto& r : db.query("SELECT LocalY, LocalX, Elevation FROM [Locations Table] ORDER BY ID")) {
            if (r[2].is_null()) continue;
            heights_.try_emplace(key(r[0].as_double(), r[1].as_double()), r[2].as_double());
        }
    }
    double find(double line, double station) const {
        if (heights_.empty() || is_null_value(line)) return 0;
        const double y = line_is_local_y_ ? line : station, x = line_is_local_y_ ? station : line;
        auto it = heights_.find(key(y, x));
        return it == heights_.end() ? 0 : it->second;
    }

private:
    static std::pair<long long, long long> key(double y, double x) { return {std::llround(y * 10.0), std::llround(x * 10.0)}; }
    bool line_is_local_y_;
    std::map<std::pair<long long, long long>, double> heights_;
};

long long position_key(double x) { return std::llround(x * 100.0); }
std::tuple<long long, long long, long long> electrode_key(const Electrode& e) {
    return {position_key(e.x), position_key(e.y), position_key(e.z)};
}

// Fixed decimals without a sign on a value that rounds to zero, so that
// equal files stay equal byte for byte.
std::string fixed(double v, int decimals) {
    std::string s = fmt::format("{:.{}f}", v, decimals);
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}
std::string general(double v) {
    std::string s = fmt::format("{:.6g}", v);
    if (s == "-0") s = "0";
    return s;
}

// Six significant digits in plain decimals, for the layouts whose readers
// take no exponent: a small error keeps its digits instead of reading 0.
std::string plain(double v) {
    const double magnitude = std::fabs(v);
    const int digits = magnitude > 0 ? static_cast<int>(std::floor(std::log10(magnitude))) : 0;
    return fixed(v, std::clamp(5 - digits, 3, 12));
}

// The lines of a file, as its title and messages name them.
std::string line_names(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += (text.empty() ? "" : ", ") + trim_text(l);
    return text;
}

std::string ip_unit(const OutputSurvey& sv) { return is_time_domain(sv.load.data_type) ? "mV/V" : "mrad"; }

std::string ip_name(const OutputSurvey& sv, int variable) {
    VariableDescription d;
    describe_variable(variable, 0, sv.load, d);
    if (!is_time_domain(sv.load.data_type)) return variable == 0 ? "Raw Phase" : "Decoupled Phase";
    return d.field.empty() ? "Chargeability" : d.field;
}

// The checks every inversion file makes before its dialog; the error floor
// only for a file that writes errors.
std::optional<std::string> check_inversion_settings(const OutputSettings& s, ErrorFloor& floor, bool with_errors) {
    if (s.ip_variable < 0) return "Please select which chargeability to output";
    if (s.value_code < 0 || s.value_code > kValueMaximum)
        return "Please select the Mean, Median, Minimum or Maximum as the value to output";
    if (!with_errors) return std::nullopt;
    if (auto refusal = parse_error_floor(s.error_floor_percent, s.error_floor_absolute, floor)) return refusal;
    // A chargeability's floor is the percentage alone (the absolute part is
    // in ohm-m): without one a single reading's chargeability error is 0.
    if (s.kind == OutputKind::unified && s.ip_error_from_decay && floor.percent <= 0)
        return "Please specify a percentage greater than 0 for the error floor, so that no chargeability has a zero "
               "error";
    return std::nullopt;
}

// The settings ask for chargeability errors from the decay misfit, and the
// survey has decays to give them.
bool decay_errors(const OutputJob& job) {
    return job.settings.ip_error_from_decay && is_time_domain(job.survey.load.data_type);
}

// The file writes errors of each chargeability.
bool chargeability_errors(const OutputJob& job) { return decay_errors(job) || job.settings.errors_from_reciprocals; }

// Loads the line and collects its data as the file places them; nothing
// (the messages shown) when nothing can be written.
// with_ip: whether the file holds chargeabilities. A survey at stated
// electrode positions whose line holds none (a resistivity-only receiver
// file) is written without them rather than not at all.
// with_negative: negative apparent resistivities are data (unified file).
// one_of_several: the line is one of a file's several lines, which says
// only once, for the whole file, that nothing is left to write and where
// the errors come from. each_reading: a datum per reading of stated
// electrodes, repeats not merged (unified).
std::optional<std::vector<InversionDatum>> collect(OutputJob& job, const std::string& line_name, const ErrorFloor& floor,
                                                   const Placement& placement, double& a_spacing, bool& with_ip,
                                                   bool with_negative = false, bool one_of_several = false,
                                                   bool each_reading = false) {
    const OutputSettings& st = job.settings;
    std::vector<int> slots = inversion_slots(job);
    if (!slots.empty()) slots.push_back(st.ip_variable);
    if (!load_output_line(job, line_name, "", slots)) return std::nullopt;
    const bool stated = array_type_from_text(job.survey.load.array_type) == ArrayType::stated_positions;
    InversionLine line = inversion_line(job, floor, !stated, with_negative, stated && each_reading);
    with_ip = true;
    if (stated) {
        auto no_ip = [](const InversionDatum& d) { return is_null_value(d.ip); };
        with_ip = !std::all_of(line.data.begin(), line.data.end(), no_ip);
        if (with_ip) line.data.erase(std::remove_if(line.data.begin(), line.data.end(), no_ip), line.data.end());
    }
    a_spacing = line.a_spacing;
    LeftOut left;
    std::vector<InversionDatum> data = written_data(line, placement, left);
    if (!report_left_out(job, line_name, left, data.empty() && !one_of_several)) return std::nullopt;
    if (st.errors_from_reciprocals && !one_of_several) take_reciprocal_errors(job, data, floor);
    return data;
}

std::optional<std::string> ask_path(OutputJob& job, const std::string& title, const std::string& extension,
                                    const std::string& stem) {
    OutputPathRequest req;
    req.title = title;
    req.filter = output_filter("Output data File", extension);
    req.default_path = output_default_path(job.settings.folder, stem, extension);
    req.extension = extension;
    return ask_output_path(job.ui, req);
}

}  // namespace

std::optional<std::string> parse_error_floor(const std::string& percent, const std::string& absolute, ErrorFloor& floor) {
    if (!parse_number(trim_text(percent), floor.percent) || floor.percent < 0)
        return "Please specify a numeric value for the percentage of the error floor";
    if (!parse_number(trim_text(absolute), floor.absolute) || floor.absolute < 0)
        return "Please specify a numeric value for the absolute part of the error floor";
    if (floor.percent <= 0 && floor.absolute <= 0)
        return "Please specify an error floor greater than 0, so that no datum has a zero error";
    return std::nullopt;
}

double repeat_error(const CellStatistics& s, double value, const ErrorFloor& floor) {
    const double single = std::fabs(value) * floor.percent / 100.0 + floor.absolute;
    if (s.count < 2 || is_null_value(s.std_dev)) return single;
    // The cell's spread is the population standard deviation: the standard
    // error of the mean is sd / sqrt(n - 1). Repeats that agree closely
    // still carry the floor's error, never less.
    const double se = s.std_dev / std::sqrt(static_cast<double>(s.count - 1));
    return std::max(se, single);
}

double decay_misfit_error(const LineArrays& arrays, const LineLoadSurvey& survey, int first_row, int row_count,
                          double value) {
    const CellStatistics s = row_statistics(arrays, survey, kValueMean, first_row, row_count, kSlotDecayMisfit, "%");
    if (s.count < 1 || is_null_value(s.value) || !(s.value > 0)) return 0;
    return std::fabs(value) * s.value / 100.0;
}

bool factor_agrees(double written, double survey) {
    return survey > 0 && std::isfinite(written) && std::fabs(written - survey) <= kFactorTolerance * survey;
}

namespace {

inline constexpr int kSlotCurrent = 5, kSlotPrimaryVoltage = 15, kSlotMagnitude = 19;

// The survey's geometric factor of a cell: rhoa I / V of its first reading
// used for the resistivity that holds all three (V the primary voltage, or
// in complex resistivity the first harmonic's magnitude times pi/4, as the
// apparent resistivity was formed); else what the array's formula gives
// (from the positions stored, for a gradient array), 0 when none.
double survey_factor(const LineArrays& arr, const LineLoadSurvey& load, int first_row, int row_count, int n,
                     const std::vector<int>& mask_columns, ArrayType array, double a, double receiver_line,
                     double transmitter_line) {
    // Stated electrodes: the import formed rhoa from the factor it stored.
    if (array == ArrayType::stated_positions)
        if (const StatedPositions* stated = arr.stated_of(arr.row(first_row)))
            return is_null_value(stated->geometric_factor) ? 0.0 : std::fabs(stated->geometric_factor);
    const bool complex = is_complex_resistivity(load.data_type);
    for (int i = first_row; i < first_row + row_count; ++i) {
        const LineRow& row = arr.row(i);
        if (!(load.override_app_res))
            if (std::any_of(mask_columns.begin(), mask_columns.end(),
                            [&](int k) { return !row.masks[static_cast<std::size_t>(k)].used(); }))
                continue;
        const double rho = row.values[kSlotResistivity], current = row.values[kSlotCurrent];
        const double v = row.values[complex ? kSlotMagnitude : kSlotPrimaryVoltage];
        if (is_null_value(rho) || is_null_value(current) || is_null_value(v) || current == 0 || v == 0 || !(rho > 0))
            continue;
        const double voltage = std::fabs(v) * (complex ? std::numbers::pi / 4.0 : 1.0) / 1000.0;
        return rho * std::fabs(current) / voltage;
    }
    const auto& v = arr.row(first_row).values;
    if (array == ArrayType::gradient) {
        const double g = surface_gradient_factor(v[kSlotC1], v[kSlotC2], v[kSlotP1], v[kSlotP2], receiver_line,
                                                 transmitter_line);
        return g > 0 && std::isfinite(g) ? kTwoPi / g : 0.0;
    }
    if (array == ArrayType::rip) return 0;
    return dipole_geometric_factor(array, a, n);
}

double text_number(const std::string& text, double otherwise) {
    double v = 0;
    return !text.empty() && parse_number(text, v) ? v : otherwise;
}

}  // namespace

std::vector<int> inversion_slots(const OutputJob& job) {
    std::vector<int> slots = {kSlotResistivity, kSlotC1, kSlotC2, kSlotP1, kSlotP2, kSlotCurrent,
                              is_complex_resistivity(job.survey.load.data_type) ? kSlotMagnitude : kSlotPrimaryVoltage};
    if (decay_errors(job)) slots.push_back(kSlotDecayMisfit);
    // A gradient array's lines are read from every reading's BaseLine and
    // TransmitterLine, which come with the whole row only.
    if (array_type_from_text(job.survey.load.array_type) == ArrayType::gradient) slots.clear();
    return slots;
}

InversionLine inversion_line(OutputJob& job, const ErrorFloor& floor, bool with_ip_only, bool with_negative,
                             bool each_reading) {
    const LineArrays& arr = job.arrays;
    const OutputSurvey& sv = job.survey;
    const OutputSettings& st = job.settings;
    InversionLine out;
    out.array = array_type_from_text(sv.load.array_type);
    out.a_spacing = arr.current.a_spacing;
    const bool gradient = out.array == ArrayType::gradient;
    HeightLookup heights(job.db, st.line_is_local_y);
    const double line_value = line_coordinate(st.line);
    // A pole's remote electrode where the line header places it: across the
    // line by the difference of its line from this one.
    std::optional<Electrode> remote;
    if (!gradient && !is_null_value(arr.current.fixed_tx_x)) {
        Electrode r;
        r.x = arr.current.fixed_tx_x;
        const double remote_line = is_null_value(arr.current.fixed_tx_y) ? line_value : arr.current.fixed_tx_y;
        r.y = remote_line - line_value;
        r.z = heights.find(remote_line, r.x);
        remote = r;
    }
    const std::vector<int> res_masks = mask_columns_for_variable(kSlotResistivity, sv.load.data_type, sv.load.array_type);
    VariableDescription ip_d;
    // A datum per reading is the reading's own value.
    const int value_code = each_reading ? kValueMean : st.value_code;
    describe_variable(st.ip_variable, value_code, sv.load, ip_d);
    const bool decay = decay_errors(job);
    // The datum of rows first..first+count-1 of a (rows of one geometry).
    auto add_datum = [&](const LineArrays& a, int first, int count, int n) {
        const CellStatistics res = row_statistics(a, sv.load, value_code, first, count, kSlotResistivity, "ohm-m");
        const CellStatistics ip = row_statistics(a, sv.load, value_code, first, count, st.ip_variable, ip_d.units);
        const double rhoa = statistic_value(res, value_code), m = statistic_value(ip, value_code);
        // Inversions on the logarithm of rhoa take positive values only; a
        // file that keeps the sign (unified) still has no use for a zero.
        if (is_null_value(rhoa) || rhoa == 0 || (!with_negative && rhoa < 0) || (with_ip_only && is_null_value(m)))
            return;
        const LineRow& row = a.row(first);
        const auto& v = row.values;
        const StatedPositions* stated = a.stated_of(row);
        if (!stated && (is_null_value(v[kSlotC1]) || is_null_value(v[kSlotP1]) || (!gradient && is_null_value(v[kSlotP2]))))
            return;
        // Gradient lines: the receiver line from the reading, else its
        // level; the transmitter line from the reading, else the line header.
        const double rx_line = gradient ? text_number(row.texts[4], arr.level_values[static_cast<std::size_t>(n)]) : 0.0;
        const double tx_line = gradient ? text_number(row.texts[5], arr.current.fixed_tx_y) : 0.0;
        InversionDatum d;
        d.e = reading_electrodes(out.array, v[kSlotC1], v[kSlotC2], v[kSlotP1], v[kSlotP2], rx_line, tx_line, remote,
                                 stated);
        for (Electrode& e : d.e) {
            if (e.remote) continue;
            if (is_null_value(e.x)) return;
            // Stated electrodes carry their own heights.
            if (!stated) e.z = heights.find(gradient ? e.y : line_value, e.x);
        }
        d.k_survey = survey_factor(a, sv.load, first, count, n, res_masks, out.array, out.a_spacing, rx_line, tx_line);
        d.rhoa = rhoa;
        d.ip = m;
        d.res_stats = res;
        d.ip_stats = ip;
        d.error = repeat_error(res, rhoa, floor) / std::fabs(rhoa);
        if ((decay || st.errors_from_reciprocals) && !is_null_value(m)) {
            if (decay) d.ip_decay_error = decay_misfit_error(a, sv.load, first, count, m);
            d.ip_error = std::max(repeat_error(ip, m, ErrorFloor{floor.percent, 0}), d.ip_decay_error);
        }
        out.data.push_back(d);
    };
    // The electrodes (and, for a gradient array, the lines) a row was read on.
    auto geometry = [](const LineRow& r) {
        return std::array<long long, 6>{std::llround(r.values[kSlotC1] * 100.0), std::llround(r.values[kSlotC2] * 100.0),
                                        std::llround(r.values[kSlotP1] * 100.0), std::llround(r.values[kSlotP2] * 100.0),
                                        static_cast<long long>(std::hash<std::string>{}(r.texts[4])),
                                        static_cast<long long>(std::hash<std::string>{}(r.texts[5]))};
    };
    OutputPace pace(job, "Inversion data: plot points", arr.num_plot_points);
    const std::vector<int> levels = arr.walk_levels(arr.num_levels, !arr.stated.empty());
    for (int p = 1; p <= arr.num_plot_points; ++p) {
        pace.step(p - 1);
        for (int n : levels) {
            const LineCell* cell = arr.find_cell(n, p);
            if (!cell) continue;
            // Stated electrodes: a datum per set of electrodes the cell holds.
            if (!arr.stated.empty()) {
                if (each_reading)
                    for (int i = cell->first_row; i < cell->first_row + cell->row_count; ++i) add_datum(arr, i, 1, n);
                else
                    for (const auto& [first, count] : arr.electrode_runs(*cell)) add_datum(arr, first, count, n);
                continue;
            }
            // A station read from electrodes of two places (a pole on either
            // side at the same plot point and level) is a datum per place.
            std::map<std::array<long long, 6>, std::vector<int>> places;
            for (int i = cell->first_row; i < cell->first_row + cell->row_count; ++i) places[geometry(arr.row(i))].push_back(i);
            if (places.size() == 1) {
                add_datum(arr, cell->first_row, cell->row_count, n);
                continue;
            }
            std::vector<std::pair<int, const std::vector<int>*>> in_order;
            for (const auto& [key, rows] : places) in_order.push_back({rows.front(), &rows});
            std::sort(in_order.begin(), in_order.end());
            for (const auto& [front, rows] : in_order) {
                LineArrays place;
                place.current = arr.current;
                place.level_values = arr.level_values;
                place.rows.assign(1, LineRow{});
                for (int i : *rows) place.rows.push_back(arr.row(i));
                add_datum(place, 1, static_cast<int>(rows->size()), n);
            }
        }
    }
    return out;
}

std::vector<std::string> left_out_messages(const LeftOut& left) {
    std::vector<std::string> out;
    if (left.off_line > 0)
        out.push_back(std::to_string(left.off_line) +
                      " data were left out: their electrodes do not lie on the one line a 2D file holds "
                      "(a receiver line off the transmitter line)");
    if (left.factor > 0)
        out.push_back(std::to_string(left.factor) +
                      " data were left out: the geometric factor of their electrode positions differs by more than "
                      "0.5 % from the survey's apparent resistivity x I / V");
    return out;
}

bool report_left_out(OutputJob& job, const std::string& line, const LeftOut& left, bool empty) {
    for (const std::string& m : left_out_messages(left)) job.ui.message("The line " + trim_text(line) + " : " + m);
    if (empty) job.ui.message("No data to output for the line : " + line);
    return !empty;
}

std::vector<InversionDatum> written_data(const InversionLine& line, const Placement& placement, LeftOut& left) {
    // A 2-D file: the line across which most data have all their electrodes.
    auto on_one_y = [](const InversionDatum& d, double& y) {
        bool first = true;
        for (const Electrode& e : d.e) {
            if (e.remote) continue;
            if (first) y = e.y, first = false;
            else if (std::fabs(e.y - y) > 0.005) return false;
        }
        return !first;
    };
    // A line laid along y (a cable across the others of a 3-D layout) is
    // written along its own axis: its y becomes the file's x.
    auto along_y = [](InversionDatum d) {
        for (Electrode& e : d.e) std::swap(e.x, e.y);
        return d;
    };
    double file_y = 0;
    bool across = false;
    if (!placement.three_d) {
        std::map<long long, long> count, count_x;
        for (const InversionDatum& d : line.data) {
            double y = 0;
            if (on_one_y(d, y)) ++count[position_key(y)];
            if (on_one_y(along_y(d), y)) ++count_x[position_key(y)];
        }
        long best = 0, best_x = 0;
        for (const auto& [key, c] : count)
            if (c > best) best = c, file_y = static_cast<double>(key) / 100.0;
        for (const auto& [key, c] : count_x) best_x = std::max(best_x, c);
        if (best_x > best) {
            across = true;
            best = 0;
            for (const auto& [key, c] : count_x)
                if (c > best) best = c, file_y = static_cast<double>(key) / 100.0;
        }
    }
    // Stated electrodes are written as stated: the factor check then holds
    // whatever their spacing.
    const bool exact = line.array == ArrayType::stated_positions || !(placement.precision > 0);
    auto rounded = [&](double v) { return exact ? v : std::round(v / placement.precision) * placement.precision; };
    std::vector<InversionDatum> out;
    out.reserve(line.data.size());
    for (InversionDatum d : line.data) {
        if (across) d = along_y(d);
        if (!placement.three_d) {
            double y = 0;
            if (!on_one_y(d, y) || position_key(y) != position_key(file_y)) {
                ++left.off_line;
                continue;
            }
            for (Electrode& e : d.e) {
                // A known remote off the file's line is written as remote.
                if (e.remote && e.placed && position_key(e.y) != position_key(y)) e.placed = false;
                e.y = 0;
            }
        }
        for (Electrode& e : d.e) {
            if (!placement.place_remotes && e.remote) e.placed = false;
            e.x = rounded(e.x);
            e.y = rounded(e.y);
            e.z = placement.heights ? rounded(e.z) : 0.0;
        }
        // A remote electrode goes second of its pair, as the layouts with
        // fewer electrodes name the others first; the pair whose second is
        // placed turns to make k positive (rhoa stays: k and V turn together).
        if (!d.e[0].counts() && d.e[1].counts()) std::swap(d.e[0], d.e[1]);
        if (!d.e[2].counts() && d.e[3].counts()) std::swap(d.e[2], d.e[3]);
        d.k = geometric_factor(d.e);
        if (d.k < 0) {
            if (d.e[3].counts()) std::swap(d.e[2], d.e[3]);
            else std::swap(d.e[0], d.e[1]);
            d.k = -d.k;
        }
        if (!factor_agrees(d.k, d.k_survey)) {
            ++left.factor;
            continue;
        }
        out.push_back(d);
    }
    return out;
}

std::string written_position(double v, int decimals, bool exact) {
    if (!exact) return fixed(v, decimals);
    std::string s = fixed(v, 6);
    while (s.size() > 1 && s.back() == '0' && s[s.size() - 2] != '.') s.pop_back();
    return s;
}

bool stated_electrodes_across(const LineArrays& a) {
    bool first = true;
    double y0 = 0;
    for (std::size_t i = 1; i < a.stated.size(); ++i)
        for (int e = 0; e < 4; ++e) {
            if (a.stated[i].is_remote(e)) continue;
            const double y = a.stated[i].y[static_cast<std::size_t>(e)];
            if (first) y0 = y, first = false;
            else if (std::fabs(y - y0) >= 0.0005) return true;
        }
    return false;
}

std::string stated_position_heading(bool across, int width) {
    std::string h;
    for (const char* e : {"A", "B", "M", "N"})
        for (const char* axis : {"X", "Y", "Z"})
            if (across || axis[0] != 'Y') h += " " + align_right_min(std::string(e) + axis, width - 1);
    return h + " " + align_right_min("Depth", width - 1);
}

std::string stated_position_fields(const StatedPositions& p, bool across, int width) {
    auto field = [&](bool given, double v) {
        return spaced_field(given && !is_null_value(v) ? written_position(v, 2, true) : "*", width);
    };
    std::string s;
    for (std::size_t e = 0; e < 4; ++e) {
        const bool placed = !p.is_remote(static_cast<int>(e));
        s += field(placed, p.x[e]);
        if (across) s += field(placed, p.y[e]);
        s += field(placed, p.z[e]);
    }
    return s + field(true, p.pseudo_depth);
}

std::vector<Electrode> electrode_positions(const std::vector<InversionDatum>& data) {
    std::map<std::tuple<long long, long long, long long>, Electrode> by_position;
    for (const InversionDatum& d : data)
        for (const Electrode& e : d.e)
            if (e.counts()) by_position.try_emplace(electrode_key(e), e);
    std::vector<Electrode> out;
    out.reserve(by_position.size());
    for (const auto& [key, e] : by_position) out.push_back(e);
    return out;
}

std::pair<double, double> chargeability_times(const WindowTable& w, const WindowRange& range, int variable) {
    if (w.empty()) return {0, 0};
    if (variable == 1) {
        double sum = 0;
        for (int j = w.first(); j <= w.last() && j < w.count(); ++j) sum += w.width(j);
        return {w.window_start(w.first()) / 1000.0, sum / 1000.0};
    }
    if (variable == 17) return {w.mx_start() / 1000.0, (w.mx_end() - w.mx_start()) / 1000.0};
    if (variable == 18) return {w.mu_start() / 1000.0, (w.mu_end() - w.mu_start()) / 1000.0};
    if (variable >= kFirstWindowSlot) {
        const int j = range.first + (variable - kFirstWindowSlot);
        if (j >= 0 && j < w.count()) return {w.window_start(j) / 1000.0, w.width(j) / 1000.0};
    }
    return {0, 0};
}

int write_unified_output(OutputJob& job) {
    ErrorFloor floor;
    if (auto refusal = check_inversion_settings(job.settings, floor, true)) {
        job.ui.message(*refusal);
        return -1;
    }
    const OutputSurvey& sv = job.survey;
    const OutputSettings& st = job.settings;
    const bool exact = array_type_from_text(sv.load.array_type) == ArrayType::stated_positions;
    // Several lines (or "ALL", every line) go into one file only where each
    // electrode stands at its own stated place; other arrays' positions
    // are along their line.
    const bool several = to_upper(trim_text(st.line)) == "ALL";
    if (several && !exact) {
        job.ui.message("The unified data file of this survey holds one line: please select which survey line to output");
        return -1;
    }
    const std::vector<std::string> lines =
        several ? (st.lines.empty() ? sv.lines : st.lines) : std::vector<std::string>{st.line};
    const std::optional<std::string> path =
        ask_path(job, "Enter Name Output Unified Data File", "ohm",
                 several && st.lines.size() != 1 ? survey_file_stem(sv.database_path) : line_file_stem(lines.front()));
    if (!path) return 0;
    // Every datum keeps its sign: a negative apparent resistivity is a
    // measurement (its r tells the polarity), left out only when asked.
    // Stated electrodes: every measurement is a datum of its own, repeats
    // too (each with the floor's error), as the receiver file holds them.
    std::vector<InversionDatum> data;
    bool with_ip = false, some_without_ip = false;
    for (const std::string& line : lines) {
        double a_spacing = 0;
        bool line_ip = true;
        std::optional<std::vector<InversionDatum>> collected =
            collect(job, line, floor, Placement{}, a_spacing, line_ip, true, several, exact);
        if (!collected) return -1;
        with_ip = with_ip || line_ip;
        some_without_ip = some_without_ip || !line_ip;
        data.insert(data.end(), collected->begin(), collected->end());
    }
    // A file with chargeabilities holds only data that have one.
    if (with_ip && some_without_ip)
        data.erase(std::remove_if(data.begin(), data.end(), [](const InversionDatum& d) { return is_null_value(d.ip); }),
                   data.end());
    if (st.drop_negative_rhoa) {
        const auto negative = std::remove_if(data.begin(), data.end(), [](const InversionDatum& d) { return d.rhoa < 0; });
        job.negative_left_out = static_cast<long>(data.end() - negative);
        data.erase(negative, data.end());
    }
    if (several && data.empty()) {
        job.ui.message("No data to output for the lines : " + line_names(lines));
        return -1;
    }
    if (several && st.errors_from_reciprocals) take_reciprocal_errors(job, data, floor);
    const std::vector<Electrode> electrodes = electrode_positions(data);
    std::map<std::tuple<long long, long long, long long>, int> number;
    bool across = false;  // electrodes on more than one line: y is written
    for (std::size_t i = 0; i < electrodes.size(); ++i) {
        number[electrode_key(electrodes[i])] = static_cast<int>(i) + 1;
        if (position_key(electrodes[i].y) != position_key(electrodes[0].y)) across = true;
    }
    auto electrode_number = [&](const Electrode& e) { return e.counts() ? number.at(electrode_key(e)) : 0; };

    OutputFile out(*path);
    if (!out.is_open()) {
        job.ui.message(write_failure("An error occured while writing data to the unified data file", out));
        return -1;
    }
    // pyGIMLi and BERT skip lines that begin with #, except the two column
    // headers, which must follow their counts directly.
    std::string text;
    text += "# " + output_title(sv) + (lines.size() > 1 ? " LINES : " : " LINE : ") + line_names(lines) + "\n";
    text += "# r: resistance V/I in ohm with its sign, rhoa / k\n";
    if (st.drop_negative_rhoa)
        text += "# " + std::to_string(job.negative_left_out) + " data with a negative rhoa left out\n";
    if (with_ip)
        text += "# ip: " + ip_name(sv, st.ip_variable) + " in " + ip_unit(sv) +
                (is_time_domain(sv.load.data_type) ? " (chargeability, as pyGIMLi's IP tools take it)\n"
                                                   : " (phase, as pyGIMLi's IP tools take it)\n");
    if (st.errors_from_reciprocals)
        text += "# err: relative error of rhoa from the survey's reciprocal error model at |r| = |rhoa| / k, never "
                "below " +
                general(floor.percent) + "% + " + general(floor.absolute) + " ohm-m\n";
    else
        text += "# err: relative error of rhoa, the larger of the standard error of the mean of the repeats and " +
                general(floor.percent) + "% + " + general(floor.absolute) + " ohm-m\n";
    text += std::to_string(electrodes.size()) + (across ? "\n# x y z\n" : "\n# x z\n");
    for (const Electrode& e : electrodes)
        text += written_position(e.x, 2, exact) + "\t" + (across ? written_position(e.y, 2, exact) + "\t" : std::string()) +
                written_position(e.z, 2, exact) + "\n";
    const bool ip_errors = with_ip && chargeability_errors(job);
    if (ip_errors && st.errors_from_reciprocals)
        text += "# iperr: absolute error of ip in " + ip_unit(sv) + " from the survey's reciprocal error model at |r|, "
                "never below " + general(floor.percent) + "% of ip\n";
    else if (ip_errors)
        text += "# iperr: absolute error of ip in " + ip_unit(sv) + ", the larger of its repeats' error (single readings " +
                general(floor.percent) + "%) and the value times the cell's mean decay misfit\n";
    text += std::to_string(data.size()) + (ip_errors ? "\n# a b m n r rhoa k ip err iperr\n"
                                           : with_ip ? "\n# a b m n r rhoa k ip err\n"
                                                     : "\n# a b m n r rhoa k err\n");
    OutputPace pace(job, "Unified data output: data", static_cast<long long>(data.size()));
    for (const InversionDatum& d : data) {
        pace.step(job.counter);
        fmt::format_to(std::back_inserter(text), "{}\t{}\t{}\t{}\t{}\t{}\t{}", electrode_number(d.e[0]),
                       electrode_number(d.e[1]), electrode_number(d.e[2]), electrode_number(d.e[3]),
                       general(d.rhoa / d.k), general(d.rhoa), general(d.k));
        if (with_ip) text += "\t" + general(d.ip);
        text += "\t" + general(d.error);
        if (ip_errors) text += "\t" + general(d.ip_error);
        text += "\n";
        ++job.counter;
    }
    text += "0\n";  // no topography points
    out.stream() << text;
    if (!out.commit()) {
        job.ui.message(write_failure("An error occured while writing data to the unified data file", out));
        return -1;
    }
    job.written.push_back(*path);
    if (job.negative_left_out > 0)
        job.ui.message(std::to_string(job.negative_left_out) +
                       (job.negative_left_out == 1 ? " datum" : " data") +
                       " with a negative apparent resistivity left out of the unified data file");
    return 1;
}

int write_res2dinv_output(OutputJob& job) {
    ErrorFloor floor;
    if (auto refusal = check_inversion_settings(job.settings, floor, job.settings.errors_from_reciprocals)) {
        job.ui.message(*refusal);
        return -1;
    }
    const OutputSurvey& sv = job.survey;
    const OutputSettings& st = job.settings;
    const ArrayType array = array_type_from_text(sv.load.array_type);
    const bool pole = array == ArrayType::pole_dipole;
    if (st.res2dinv_classic && array != ArrayType::dipole_dipole && !pole) {
        job.ui.message("The classic layout is for dipole-dipole and pole-dipole lines; write the general array layout");
        return -1;
    }
    const std::optional<std::string> path = ask_path(job, "Enter Name Output Res2dinv Data File", "dat", line_file_stem(job.settings.line));
    if (!path) return 0;
    // A 2-D file: the data on one line; the classic layouts hold no heights.
    Placement placement;
    placement.three_d = false;
    placement.heights = !st.res2dinv_classic;
    placement.place_remotes = !st.res2dinv_classic;
    double a = 0;
    bool with_ip = true;
    const std::optional<std::vector<InversionDatum>> data = collect(job, job.settings.line, floor, placement, a, with_ip);
    if (!data) return -1;
    // The classic rows: the leftmost electrode, the dipole length and the
    // separation n (pole-dipole: negative with the receivers before the pole).
    struct Classic { double x, n; };
    std::vector<Classic> classic;
    if (st.res2dinv_classic) {
        auto multiple = [&](double d) { return a > 0 && d > 0 && std::fabs(d / a - std::round(d / a)) * a <= 0.01; };
        for (const InversionDatum& d : *data) {
            const double a2 = std::fabs(d.e[3].x - d.e[2].x);
            const double lo_p = std::min(d.e[2].x, d.e[3].x), hi_p = std::max(d.e[2].x, d.e[3].x);
            bool fits = std::fabs(a2 - a) <= 0.01;
            if (pole) {
                // M is the potential electrode nearer the pole (k positive).
                const double gap = std::fabs(d.e[2].x - d.e[0].x);
                fits = fits && d.e[3].counts() && multiple(gap);
                if (fits) {
                    const double n = std::round(gap / a);
                    classic.push_back(d.e[2].x > d.e[0].x ? Classic{d.e[0].x, n} : Classic{lo_p, -n});
                }
            } else {
                const double a1 = std::fabs(d.e[1].x - d.e[0].x);
                const double lo_c = std::min(d.e[0].x, d.e[1].x), hi_c = std::max(d.e[0].x, d.e[1].x);
                const double gap = lo_p >= hi_c ? lo_p - hi_c : hi_p <= lo_c ? lo_c - hi_p : -1;
                fits = fits && std::fabs(a1 - a) <= 0.01 && gap > 0;
                if (fits) classic.push_back({std::min(lo_c, lo_p), gap / a});
            }
            if (!fits) {
                job.ui.message("The line " + st.line +
                               " has data that the classic layout cannot hold; write the general array layout");
                return -1;
            }
        }
    }
    OutputFile out(*path);
    if (!out.is_open()) {
        job.ui.message(write_failure("An error occured while writing data to the Res2dinv file", out));
        return -1;
    }
    // ResIPy takes the line after any line holding "Type" as the type of
    // measurement, so the title must not hold it.
    std::string title = output_title(sv) + " LINE : " + trim_text(st.line);
    for (std::size_t at; (at = title.find("Type")) != std::string::npos;) title[at] = 't';
    const bool exact = array == ArrayType::stated_positions;
    out.line(title);
    out.line(written_position(a, 2, exact));
    if (st.res2dinv_classic) {
        out.line(pole ? "6" : "3");
    } else {
        out.line("11");
        // Electrodes at stated positions follow no one array: the
        // non-conventional sub-array.
        out.line(array == ArrayType::gradient           ? "15"
                 : pole                                 ? "6"
                 : array == ArrayType::pole_pole        ? "2"
                 : array == ArrayType::stated_positions ? "0"
                                                        : "3");
        out.line("Type of measurement (0=app. resistivity,1=resistance)");
        out.line("0");
    }
    out.line(std::to_string(data->size()));
    out.line("0");  // x-locations of the first electrode
    out.line(with_ip ? "1" : "0");  // IP data present
    if (with_ip && is_time_domain(sv.load.data_type)) {
        const auto [delay, integration] = chargeability_times(sv.windows, sv.load.windows, st.ip_variable);
        out.line("Chargeability");
        out.line("mV/V");
        out.line(general(delay) + "," + general(integration));
    } else if (with_ip) {
        out.line("Phase Angle");
        out.line("mrad");
        out.line("0," + general(job.arrays.current.base_frequency));
    }
    // Errors in the data's own units: each row's value, its error, its
    // chargeability and the chargeability's error.
    const bool errors = st.errors_from_reciprocals;
    if (errors) {
        out.line("Error estimate for data present");
        out.line("Type of error estimate (0=same unit as data)");
        out.line("0");
    }
    auto values = [&](const InversionDatum& d) {
        std::string v = fixed(d.rhoa, 3);
        if (errors) v += " " + plain(d.error * d.rhoa);
        if (with_ip) v += " " + fixed(d.ip, 3) + (errors ? " " + plain(d.ip_error) : std::string());
        return v;
    };
    // Numbers in plain decimals: ResIPy reads neither exponents nor the sign
    // of a number without a decimal point.
    std::string text;
    OutputPace pace(job, "Res2dinv output: data", static_cast<long long>(data->size()));
    for (std::size_t i = 0; i < data->size(); ++i) {
        pace.step(static_cast<long long>(i));
        const InversionDatum& d = (*data)[i];
        if (st.res2dinv_classic) {
            text += fixed(classic[i].x, 2) + " " + fixed(a, 2) + " " + fixed(classic[i].n, 2) + " " + values(d) + "\r\n";
        } else {
            // A general-array row names the electrodes it has: four, three
            // (a pole's remote current electrode left out) or two.
            std::string row;
            int count = 0;
            for (const Electrode& e : d.e) {
                if (!e.counts()) continue;
                ++count;
                row += " " + written_position(e.x, 2, exact) + " " + written_position(e.z, 2, exact);
            }
            text += std::to_string(count) + row + " " + values(d) + "\r\n";
        }
        ++job.counter;
    }
    out.stream() << text;
    for (int i = 0; i < 4; ++i) out.line("0");  // no topography, no fixed regions, end of file
    if (!out.commit()) {
        job.ui.message(write_failure("An error occured while writing data to the Res2dinv file", out));
        return -1;
    }
    job.written.push_back(*path);
    return 1;
}

}  // namespace korvel
