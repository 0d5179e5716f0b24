// Inversion files of one line: the unified data format that pyGIMLi and
// BERT load (DataContainer), and the Res2dinv format (general array, or the
// classic dipole-dipole layout) laid out so that pyGIMLi's importRes2dInv
// and ResIPy's parser read it alike.
#include "output/inversion_data.h"
#include "output/output_file.h"
#include "output/output_job.h"
#include "output/writers.h"

#include "database/engine.h"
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
    return parse_error_floor(s.error_floor_percent, s.error_floor_absolute, floor);
}

// The settings ask for chargeability errors from the decay misfit, and the
// survey has decays to give them.
bool decay_errors(const OutputJob& job) {
    return job.settings.ip_error_from_decay && is_time_domain(job.survey.load.data_type);
}

// Loads the line and collects its data; nothing (the message shown) when
// the line cannot be written.
std::optional<InversionLine> collect(OutputJob& job, const ErrorFloor& floor) {
    const OutputSettings& st = job.settings;
    std::vector<int> slots = {kSlotResistivity, st.ip_variable, kSlotC1, kSlotC2, kSlotP1, kSlotP2};
    if (decay_errors(job)) slots.push_back(kSlotDecayMisfit);
    if (!load_output_line(job, st.line, "", slots)) return std::nullopt;
    InversionLine line = inversion_line(job, floor);
    if (line.several_receiver_lines) {
        job.ui.message("The line " + st.line + " holds readings of more than one receiver line; a 2D inversion file takes one");
        return std::nullopt;
    }
    if (line.data.empty()) {
        job.ui.message("No data to output for the line : " + st.line);
        return std::nullopt;
    }
    return line;
}

std::optional<std::string> ask_path(OutputJob& job, const std::string& title, const std::string& extension) {
    OutputPathRequest req;
    req.title = title;
    req.filter = output_filter("Output data File", extension);
    req.default_path = output_default_path(job.settings.folder, line_file_stem(job.settings.line), extension);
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
    // error of the mean is sd / sqrt(n - 1).
    const double se = s.std_dev / std::sqrt(static_cast<double>(s.count - 1));
    const double e = std::max(se, floor.absolute);
    return e > 0 ? e : single;
}

double decay_misfit_error(const LineArrays& arrays, const LineLoadSurvey& survey, int p, int n, double value) {
    const CellStatistics s = cell_statistics(arrays, survey, kValueMean, p, n, kSlotDecayMisfit, "%");
    if (s.count < 1 || is_null_value(s.value) || !(s.value > 0)) return 0;
    return std::fabs(value) * s.value / 100.0;
}

double geometric_factor(const std::array<Electrode, 4>& e) {
    auto inverse_distance = [&](int i, int j) {
        if (e[static_cast<std::size_t>(i)].remote || e[static_cast<std::size_t>(j)].remote) return 0.0;
        const double dx = e[static_cast<std::size_t>(i)].x - e[static_cast<std::size_t>(j)].x;
        const double dz = e[static_cast<std::size_t>(i)].z - e[static_cast<std::size_t>(j)].z;
        const double r = std::hypot(dx, dz);
        return r > 0 ? 1.0 / r : 0.0;
    };
    const double g = inverse_distance(0, 2) - inverse_distance(1, 2) - inverse_distance(0, 3) + inverse_distance(1, 3);
    return g != 0 ? 2.0 * std::numbers::pi / g : 0.0;
}

InversionLine inversion_line(OutputJob& job, const ErrorFloor& floor) {
    const LineArrays& arr = job.arrays;
    const OutputSurvey& sv = job.survey;
    const OutputSettings& st = job.settings;
    InversionLine out;
    out.array = array_type_from_text(sv.load.array_type);
    out.a_spacing = arr.current.a_spacing;
    const bool gradient = out.array == ArrayType::gradient;
    HeightLookup heights(job.db, st.line_is_local_y);
    const double line_value = line_coordinate(st.line);
    if (out.array == ArrayType::pole_dipole && !is_null_value(arr.current.fixed_tx_x)) {
        out.remote_current.x = arr.current.fixed_tx_x;
        out.remote_current.z = heights.find(is_null_value(arr.current.fixed_tx_y) ? line_value : arr.current.fixed_tx_y,
                                            arr.current.fixed_tx_x);
    } else {
        out.remote_current.remote = true;
    }
    VariableDescription ip_d;
    describe_variable(st.ip_variable, st.value_code, sv.load, ip_d);
    int gradient_level = 0;
    OutputPace pace(job, "Inversion data: plot points", arr.num_plot_points);
    for (int p = 1; p <= arr.num_plot_points; ++p) {
        pace.step(p - 1);
        for (int n = 1; n <= arr.num_levels; ++n) {
            const int first = arr.cell_first_row(n, p);
            if (first < 0) continue;
            const CellStatistics res = cell_statistics(arr, sv.load, st.value_code, p, n, kSlotResistivity, "ohm-m");
            const CellStatistics ip = cell_statistics(arr, sv.load, st.value_code, p, n, st.ip_variable, ip_d.units);
            const double rhoa = statistic_value(res, st.value_code), m = statistic_value(ip, st.value_code);
            // Inversions work on the logarithm of rhoa: a cell without a
            // positive value, or without its chargeability, is not a datum.
            if (is_null_value(rhoa) || is_null_value(m) || rhoa <= 0) continue;
            if (gradient) {
                if (gradient_level != 0 && gradient_level != n) out.several_receiver_lines = true;
                gradient_level = n;
            }
            const LineRow& row = arr.row(first);
            const int slots[4] = {kSlotC1, kSlotC2, kSlotP1, kSlotP2};
            InversionDatum d;
            bool complete = true;
            for (int i = 0; i < 4; ++i) {
                const double v = row.values[static_cast<std::size_t>(slots[i])];
                Electrode& e = d.e[static_cast<std::size_t>(i)];
                if (is_null_value(v)) {
                    // Only the second current electrode of a pole is remote.
                    if (i != 1) complete = false;
                    e.remote = true;
                    continue;
                }
                e.x = v;
                const double on_line = gradient && i < 2
                                           ? static_cast<double>(arr.current.fixed_tx_y)
                                           : (gradient ? arr.level_values[static_cast<std::size_t>(n)] : line_value);
                e.z = heights.find(on_line, v);
            }
            if (!complete) continue;
            d.k = geometric_factor(d.e);
            // The potential electrodes in the order that makes k positive, so
            // that the resistance rhoa / k keeps the sign of rhoa.
            if (d.k < 0) {
                std::swap(d.e[2], d.e[3]);
                d.k = -d.k;
            }
            d.rhoa = rhoa;
            d.ip = m;
            d.error = repeat_error(res, rhoa, floor) / rhoa;
            if (decay_errors(job))
                d.ip_error = std::max(repeat_error(ip, m, ErrorFloor{floor.percent, 0}),
                                      decay_misfit_error(arr, sv.load, p, n, m));
            out.data.push_back(d);
        }
    }
    return out;
}

std::vector<Electrode> electrode_positions(const std::vector<InversionDatum>& data) {
    std::map<long long, Electrode> by_x;
    for (const InversionDatum& d : data)
        for (const Electrode& e : d.e)
            if (!e.remote) by_x.try_emplace(position_key(e.x), e);
    std::vector<Electrode> out;
    out.reserve(by_x.size());
    for (const auto& [key, e] : by_x) out.push_back(e);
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
    const std::optional<std::string> path = ask_path(job, "Enter Name Output Unified Data File", "ohm");
    if (!path) return 0;
    const std::optional<InversionLine> line = collect(job, floor);
    if (!line) return -1;
    const std::vector<Electrode> electrodes = electrode_positions(line->data);
    std::map<long long, int> number;
    for (std::size_t i = 0; i < electrodes.size(); ++i) number[position_key(electrodes[i].x)] = static_cast<int>(i) + 1;
    auto electrode_number = [&](const Electrode& e) { return e.remote ? 0 : number.at(position_key(e.x)); };

    const OutputSurvey& sv = job.survey;
    const OutputSettings& st = job.settings;
    OutputFile out(*path);
    if (!out.is_open()) {
        job.ui.message(write_failure("An error occured while writing data to the unified data file", out));
        return -1;
    }
    // pyGIMLi and BERT skip lines that begin with #, except the two column
    // headers, which must follow their counts directly.
    std::string text;
    text += "# " + output_title(sv) + " LINE : " + trim_text(st.line) + "\n";
    text += "# ip: " + ip_name(sv, st.ip_variable) + " in " + ip_unit(sv) +
            (is_time_domain(sv.load.data_type) ? " (chargeability, as pyGIMLi's IP tools take it)\n"
                                               : " (phase, as pyGIMLi's IP tools take it)\n");
    text += "# err: relative error of rhoa, the standard error of the mean of the repeats; single readings " +
            general(floor.percent) + "% + " + general(floor.absolute) + " ohm-m\n";
    text += std::to_string(electrodes.size()) + "\n# x z\n";
    for (const Electrode& e : electrodes) text += fixed(e.x, 2) + "\t" + fixed(e.z, 2) + "\n";
    const bool ip_errors = decay_errors(job);
    if (ip_errors)
        text += "# iperr: absolute error of ip in " + ip_unit(sv) + ", the larger of its repeats' error (single readings " +
                general(floor.percent) + "%) and the value times the cell's mean decay misfit\n";
    text += std::to_string(line->data.size()) + (ip_errors ? "\n# a b m n rhoa k ip err iperr\n" : "\n# a b m n rhoa k ip err\n");
    OutputPace pace(job, "Unified data output: data", static_cast<long long>(line->data.size()));
    for (const InversionDatum& d : line->data) {
        pace.step(job.counter);
        fmt::format_to(std::back_inserter(text), "{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}", electrode_number(d.e[0]),
                       electrode_number(d.e[1]), electrode_number(d.e[2]), electrode_number(d.e[3]), general(d.rhoa),
                       general(d.k), general(d.ip), fixed(d.error, 5));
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
    return 1;
}

int write_res2dinv_output(OutputJob& job) {
    ErrorFloor floor;
    if (auto refusal = check_inversion_settings(job.settings, floor, false)) {
        job.ui.message(*refusal);
        return -1;
    }
    const OutputSurvey& sv = job.survey;
    const OutputSettings& st = job.settings;
    const ArrayType array = array_type_from_text(sv.load.array_type);
    if (st.res2dinv_classic && array != ArrayType::dipole_dipole) {
        job.ui.message("The classic dipole-dipole layout is for dipole-dipole lines; write the general array layout");
        return -1;
    }
    const std::optional<std::string> path = ask_path(job, "Enter Name Output Res2dinv Data File", "dat");
    if (!path) return 0;
    const std::optional<InversionLine> line = collect(job, floor);
    if (!line) return -1;
    // Both readers take four electrodes on every general-array row: a pole's
    // remote electrode is written where the line header puts it.
    if (array == ArrayType::pole_dipole && line->remote_current.remote) {
        job.ui.message("The line " + st.line +
                       " has no position for its remote current electrode; a Res2dinv file needs one");
        return -1;
    }
    const double a = line->a_spacing;
    struct Classic { double x, n; };
    std::vector<Classic> classic;
    if (st.res2dinv_classic) {
        for (const InversionDatum& d : line->data) {
            const double a1 = std::fabs(d.e[1].x - d.e[0].x), a2 = std::fabs(d.e[3].x - d.e[2].x);
            const double lo_c = std::min(d.e[0].x, d.e[1].x), hi_c = std::max(d.e[0].x, d.e[1].x);
            const double lo_p = std::min(d.e[2].x, d.e[3].x), hi_p = std::max(d.e[2].x, d.e[3].x);
            const double gap = lo_p >= hi_c ? lo_p - hi_c : hi_p <= lo_c ? lo_c - hi_p : -1;
            if (a <= 0 || std::fabs(a1 - a) > 0.01 || std::fabs(a2 - a) > 0.01 || gap <= 0) {
                job.ui.message("The line " + st.line +
                               " has data that the classic dipole-dipole layout cannot hold; write the general array layout");
                return -1;
            }
            classic.push_back({std::min(lo_c, lo_p), gap / a});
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
    out.line(title);
    out.line(fixed(a, 2));
    if (st.res2dinv_classic) {
        out.line("3");
    } else {
        out.line("11");
        out.line(array == ArrayType::gradient ? "15" : array == ArrayType::pole_dipole ? "6" : "3");
        out.line("Type of measurement (0=app. resistivity,1=resistance)");
        out.line("0");
    }
    out.line(std::to_string(line->data.size()));
    out.line("0");  // x-locations of the first electrode
    out.line("1");  // IP data present
    if (is_time_domain(sv.load.data_type)) {
        const auto [delay, integration] = chargeability_times(sv.windows, sv.load.windows, st.ip_variable);
        out.line("Chargeability");
        out.line("mV/V");
        out.line(general(delay) + "," + general(integration));
    } else {
        out.line("Phase Angle");
        out.line("mrad");
        out.line("0," + general(job.arrays.current.base_frequency));
    }
    // Numbers in plain decimals: ResIPy reads neither exponents nor the sign
    // of a number without a decimal point.
    std::string text;
    OutputPace pace(job, "Res2dinv output: data", static_cast<long long>(line->data.size()));
    for (std::size_t i = 0; i < line->data.size(); ++i) {
        pace.step(static_cast<long long>(i));
        const InversionDatum& d = line->data[i];
        if (st.res2dinv_classic) {
            text += fixed(classic[i].x, 2) + " " + fixed(a, 2) + " " + fixed(classic[i].n, 2) + " " + fixed(d.rhoa, 3) +
                    " " + fixed(d.ip, 3) + "\r\n";
        } else {
            text += "4";
            for (std::size_t j = 0; j < 4; ++j) {
                const Electrode& e = d.e[j].remote ? line->remote_current : d.e[j];
                text += " " + fixed(e.x, 2) + " " + fixed(e.z, 2);
            }
            text += " " + fixed(d.rhoa, 3) + " " + fixed(d.ip, 3) + "\r\n";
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
