// Zonge averaged-data files: the .avg file, its .sgc companion (one line
// per cell) and the .mde file of survey settings.
#include "output/current_walk.h"
#include "output/output_file.h"
#include "output/output_job.h"
#include "output/writers.h"

#include "database/server_address.h"
#include "database/engine.h"
#include "shell/date_time.h"
#include "shell/file_paths.h"
#include "shell/interaction.h"
#include "shell/null_value.h"
#include "shell/number_text.h"
#include "shell/text_utils.h"
#include "shell/vocabulary.h"

#include "database/line_store.h"
#include "database/server_address.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace korvel {

namespace {

// b+w: a blank and the value right-aligned in w.
std::string bw(const std::string& text, int w) { return " " + align_right(text, w); }

// Gives empty text for a code outside the value list, so the header's "USING :" ends blank instead
// of indexing past the list.
std::string value_name(int code) {
    const EntryList values = output_value_list();
    return code >= 0 && code < static_cast<int>(values.size()) ? values[static_cast<std::size_t>(code)].text : "";
}

// The spread is the standard deviation as a percentage of the value's size, with the size held at
// least at floor. A std_dev of 2 on a value of 50 gives 4. A value of 0 with floor 0.001 gives
// 100000 times std_dev. A null value or a null std_dev gives 0.
double relative_spread(const CellStatistics& s, double value, double floor) {
    if (is_null_value(s.std_dev) || is_null_value(value)) return 0;
    return 100.0 * s.std_dev / std::max(std::fabs(value), floor);
}

// What one cell's row starts with, and the plot point it names.
struct Prefix {
    std::string text;
    // The numeric plot point, used for the station range that .mde reports.
    double plot_point = 0;
    std::string plot_point_text;  // "0.00"
};

// Builds the " 2" skip flag, the Tx field, the receiver, the plot point and n. For pole-dipole
// with e=100, a=10, n=2: when s=1, rx=120 and pp=100+2.5*10/2=112.5; when s=-1, rx=100-30=70 and
// pp=87.5. Other arrays put the receiver n/2 spacings past the cell's plot point, and the plot
// point at h+s(n-1)a/2.
Prefix cell_prefix(const CurrentPass& pass, const CurrentCell& c, const LineArrays& arr, bool pole_dipole,
                   const std::string& tx_field) {
    const double a = arr.current.a_spacing, e = pass.e, n = c.n;
    double rx, pp;
    if (pole_dipole) {
        rx = pass.s > 0 ? e + n * a : e - (n + 1) * a;
        pp = e + pass.s * (n + 0.5) * a / 2.0;
    } else {
        rx = arr.plot_point(c.p) + (n / 2.0) * a;
        pp = pass.h + pass.s * (n - 1) * a / 2.0;
    }
    std::string pp_text = format_number(pp, "0.00");
    return {" 2" + tx_field + bw(format_number(rx, "0.00"), 8) + bw(pp_text, 8) + bw(format_number(n, "0.0"), 5),
            pp, pp_text};
}

// The line's bearing words: a line named for an easting runs north-south.
bool line_runs_north_south(const std::string& line) {
    // The last letter decides: "1200E" runs north-south and "300N" runs east-west. Any other
    // ending falls back to whether an E or a W appears anywhere, and an empty name runs east-west.
    const std::string name = to_upper(trim_text(line));
    if (name.empty()) return false;
    const char last = name.back();
    if (last == 'E' || last == 'W') return true;
    if (last == 'N' || last == 'S') return false;
    return name.find_first_of("EW") != std::string::npos;
}

}  // namespace

// The lines come in a fixed order and STNLO and STNHI are the last two; write_zonge_rip drops them
// by shrinking the vector by two.
std::vector<std::string> zonge_mde_lines(const OutputSurvey& sv, const std::string& line, double stn_lo,
                                         double stn_hi, bool time_domain) {
    std::vector<std::string> out;
    out.push_back(time_domain ? "$ CLIENT= VARANTE PTY. LIMITED" : "$ CLIENT= VARANTE EXPLORATION PTY. LIMITED");
    out.push_back("$ PROJECT= " + trim_text(sv.header.survey_name));
    out.push_back("$ JOBNUMB= " + trim_text(sv.header.job_number));
    // A start date of 0 counts as unset, and today's date is written instead.
    out.push_back("$ JOBDATE= " + format_dd_mm_yyyy(sv.header.start_date != 0 ? sv.header.start_date : sv.today));
    out.push_back("$ JOBLINE= " + line);
    if (line_runs_north_south(line)) {
        out.push_back("$ BRGLINE= NORTH");
        out.push_back("$ BRGBACK= SOUTH");
    } else {
        out.push_back("$ BRGLINE= EAST");
        out.push_back("$ BRGBACK= WEST");
    }
    out.push_back("$ ASPACE= " + format_general_single(sv.header.a_spacing));
    out.push_back("$ UNITS= metres");
    // As many decimals as the PltPt fields, so quarter stations agree.
    out.push_back("$ STNLO= " + format_number(stn_lo, "0.00"));
    out.push_back("$ STNHI= " + format_number(stn_hi, "0.00"));
    return out;
}

// The frequency field: every significant digit, so 0.0625 Hz is not cut.
// A survey without a base frequency has none: "*", the file's mark for a
// missing value, rather than "Inf" that no reader takes.
std::string zonge_frequency(double f, int width) {
    // A base frequency of 0 makes the time-domain value 1000/(4*0) infinite, and that lands here.
    if (!std::isfinite(f)) return " " + align_right_min("*", width);
    // Trailing zeros are dropped only while the text is longer than width. With width 5, 8 becomes
    // "8.0000" and then "8.000". 0.0625 keeps all six characters, because its last digit is not a
    // zero, and align_right_min does not cut it.
    std::string text = format_number(f, "0.0000");
    while (text.size() > static_cast<std::size_t>(width) && text.back() == '0') text.pop_back();
    return " " + align_right_min(text, width);
}

namespace {

// The values of one statistic of a cell, for the harmonic statistics.
struct Series {
    std::vector<double> v;
    // Codes other than median, minimum and maximum fall through to the mean. Sorting works on a
    // copy, so v keeps reading order for sd(). An even count takes the mean of the middle two:
    // {1,2,4,7} gives 3.
    double pick(int code) const {
        if (v.empty()) return kNullValue;
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        const std::size_t n = s.size();
        switch (code) {
            case kValueMedian: return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2.0;
            case kValueMinimum: return s.front();
            case kValueMaximum: return s.back();
            default: {
                double sum = 0;
                for (double x : s) sum += x;
                return sum / static_cast<double>(n);
            }
        }
    }
    // Sample standard deviation (n - 1); 0 below two values.
    double sd() const {
        const std::size_t n = v.size();
        if (n < 2) return 0;
        double mean = 0;
        for (double x : v) mean += x;
        mean /= static_cast<double>(n);
        double ss = 0;
        for (double x : v) ss += (x - mean) * (x - mean);
        return std::sqrt(ss / static_cast<double>(n - 1));
    }
};

// kTurn is a full turn in mrad. kHalfTurn is the gap beyond which a phase is moved by a turn.
constexpr double kTurn = 6283.2, kHalfTurn = 3141.1;

// For example, H1=10, H3=6, H5=4 gives (150-60+12)/8=12.75.
double three_point(double h1, double h3, double h5) { return (15.0 * h1 - 10.0 * h3 + 3.0 * h5) / 8.0; }

// The DC phase of three harmonic phases: harmonics 3 and 5 first brought
// within half a turn of the fundamental.
double three_point_phase(double p1, double p3, double p5) {
    // near() moves a phase that is more than half a turn from p1 by one turn toward p1's side.
    // With p1=3000 and p3=-3000 the gap is 6000, so p3 becomes 3283.2. The result is then lifted
    // by a turn if it falls below -1570.8.
    auto near = [&](double p) { return std::fabs(p - p1) > kHalfTurn ? p + (p1 >= 0 ? kTurn : -kTurn) : p; };
    double dc = three_point(p1, near(p3), near(p5));
    if (dc < -1570.8) dc += kTurn;
    return dc;
}

// The count is the number of magnitudes. The magnitude spread divides by at least 0.000001, so a
// zero magnitude cannot divide by zero.
HarmonicValue spreads_of(double magnitude, double phase, const Series& mags, const Series& phases) {
    HarmonicValue h;
    h.magnitude = magnitude;
    h.phase = phase;
    h.count = static_cast<long>(mags.v.size());
    h.magnitude_spread = 100.0 * mags.sd() / std::max(std::fabs(magnitude), 0.000001);
    h.phase_sd = phases.sd();
    return h;
}

}  // namespace

// The re<0 branch adds or subtracts half a turn to reach the left quadrants. re=-1, im=1 gives
// -785.4+3141.6=2356.2. re=-1, im=-1 gives 785.4-3141.6=-2356.2, which the last step lifts to
// 3927.0. re=-1, im=0 gives 3141.6.
void magnitude_and_phase(double re, double im, double& magnitude, double& phase) {
    magnitude = std::sqrt(re * re + im * im);
    if (re > 0) phase = 1000.0 * std::atan(im / re);
    else if (re < 0) phase = 1000.0 * std::atan(im / re) + (im < 0 ? -3141.6 : 3141.6);
    else phase = im > 0 ? 1570.8 : im < 0 ? -1570.8 : 0.0;  // no signal: no angle
    if (phase < -1570.8) phase += kTurn;
}

HarmonicStatistics harmonic_cell_statistics(const LineArrays& arrays, int first_row, int row_count,
                                            int value_code, bool real_imaginary, bool per_ampere) {
    // Each harmonic keeps its own magnitude, unwrapped phase, real and imaginary series. reference
    // holds the first phase that harmonic held in the cell.
    std::array<Series, 5> mag, phase, re, im;
    std::array<double, 5> reference{};
    std::array<bool, 5> referenced{};
    Series dc_mag, dc_phase;
    for (int i = first_row; i < first_row + row_count; ++i) {
        const LineRow& row = arrays.row(i);
        // A reading that Mask_C (mask index 3) rejects is left out of every harmonic and out of
        // the DC series alike.
        if (!row.masks[3].used()) continue;
        const double amps = row.values[5];
        // A magnitude per ampere needs a current the reading holds.
        if (per_ampere && !(amps > 0)) continue;
        std::array<double, 5> m{}, p{};
        std::array<bool, 5> held{};
        for (std::size_t k = 0; k < 5; ++k) {
            // Slots 19-23 are the magnitudes and 24-28 the phases of harmonics 1, 3, 5, 7 and 9. A
            // harmonic counts only when both of its values are present.
            const double mk = row.values[19 + k], pk = row.values[24 + k];
            if (is_null_value(mk) || is_null_value(pk)) continue;
            m[k] = per_ampere ? mk / amps / 1000.0 : mk;
            p[k] = pk;
            // Unwrapping: with a reference of 3100, a later -3100 is 6200 below it, so it becomes
            // 3183.2. A phase within half a turn of the reference is kept as read.
            if (!referenced[k]) {
                reference[k] = pk;
                referenced[k] = true;
            } else if (p[k] - reference[k] > kHalfTurn) {
                p[k] -= kTurn;
            } else if (reference[k] - p[k] > kHalfTurn) {
                p[k] += kTurn;
            }
            held[k] = true;
            mag[k].v.push_back(m[k]);
            phase[k].v.push_back(p[k]);
            re[k].v.push_back(m[k] * std::cos(p[k] / 1000.0));
            im[k].v.push_back(m[k] * std::sin(p[k] / 1000.0));
        }
        // A per-reading DC value needs H1, H3 and H5 all held in that same reading, so the DC
        // series can be shorter than any single harmonic's series.
        if (held[0] && held[1] && held[2]) {
            dc_mag.v.push_back(three_point(m[0], m[1], m[2]));
            dc_phase.v.push_back(three_point_phase(p[0], p[1], p[2]));
        }
    }
    HarmonicStatistics out;
    std::array<double, 5> re_v{}, im_v{};
    for (std::size_t k = 0; k < 5; ++k) {
        // A harmonic with no readings keeps its null magnitude and phase and a count of 0.
        if (mag[k].v.empty()) continue;
        double m = mag[k].pick(value_code), p = phase[k].pick(value_code);
        if (real_imaginary) {
            re_v[k] = re[k].pick(value_code);
            im_v[k] = im[k].pick(value_code);
            // In real/imaginary mode the real and imaginary parts are picked on their own, for
            // example as medians, and then converted. This overwrites the picked magnitude and
            // phase.
            magnitude_and_phase(re_v[k], im_v[k], m, p);
        }
        // The spreads always come from the magnitude and phase series, even in real/imaginary
        // mode.
        out.harmonics[k] = spreads_of(m, p, mag[k], phase[k]);
    }
    const auto& h = out.harmonics;
    // Without readings of H1, H3 and H5 the DC value stays null; callers test that to skip the
    // cell.
    if (h[0].count == 0 || h[1].count == 0 || h[2].count == 0) return out;
    double m, p;
    if (real_imaginary) {
        magnitude_and_phase(three_point(re_v[0], re_v[1], re_v[2]), three_point(im_v[0], im_v[1], im_v[2]), m, p);
    } else {
        m = three_point(h[0].magnitude, h[1].magnitude, h[2].magnitude);
        p = three_point_phase(h[0].phase, h[1].phase, h[2].phase);
    }
    // The DC spreads come from the per-reading DC series, not from the picked harmonics.
    out.dc = spreads_of(m, p, dc_mag, dc_phase);
    return out;
}

namespace {

// The complex-resistivity rows of one cell after its prefix: the DC line
// and the harmonic lines. Empty when the cell has no phase.
struct CrCell {
    double amps = 0;
    HarmonicValue dc;                      // magnitude: resistivity (RIP: magnitude per ampere)
    std::array<HarmonicValue, 5> harmonics;
};

// The first line is the DC line at frequency 0.000, with real and imaginary fixed at 1 and 0.
// After it comes one line per harmonic k at (2k-1) times the base frequency, stopping at the first
// harmonic without a value. Real and imaginary are divided by H1's real part: an H1 of magnitude 2
// at phase 0 turns an H3 real part of 0.5 into 0.25. A zero H1 real part divides by 1.
std::vector<std::string> cr_cell_lines(const std::string& prefix, const CrCell& c, double base_frequency,
                                       const std::string& component) {
    std::vector<std::string> out;
    const std::string amps = bw(format_number(c.amps, "0.0"), 4);
    const std::string cmp = " " + align_right(component, 2);
    out.push_back(prefix + " 0.000" + cmp + amps + bw(format_number(c.dc.magnitude, "0.0000e+0"), 11) +
                  bw(format_number(c.dc.phase, "0.0"), 7) + "  1.0000e+0  0.0000e+0" +
                  bw(format_number(c.dc.magnitude_spread, "0.0"), 6) + bw(format_number(c.dc.phase_sd, "0.0"), 6));
    double real1 = 0;
    for (int k = 1; k <= 5; ++k) {
        const HarmonicValue& h = c.harmonics[static_cast<std::size_t>(k - 1)];
        if (is_null_value(h.magnitude) || is_null_value(h.phase)) break;
        const double re = h.magnitude * std::cos(h.phase / 1000.0), im = h.magnitude * std::sin(h.phase / 1000.0);
        if (k == 1) real1 = re;
        const double scale = real1 != 0 ? real1 : 1.0;
        out.push_back(prefix + zonge_frequency(base_frequency * (2 * k - 1), 5) + cmp + amps +
                      bw(format_number(h.magnitude, "0.0000e+0"), 11) + bw(format_number(h.phase, "0.0"), 7) +
                      bw(format_number(re / scale, "0.0000e+0"), 10) + bw(format_number(im / scale, "0.0000e+0"), 10) +
                      bw(format_number(h.magnitude_spread, "0.0"), 6) + bw(format_number(h.phase_sd, "0.0"), 6));
    }
    return out;
}

// The survey's base frequency: that of its first block, else the line's.
double survey_base_frequency(OutputJob& job) {
    // Takes the BaseFrequency of the first row in ID order. If that is null, it falls back to the
    // loaded line's own base frequency.
    Value v = job.db.scalar("SELECT BaseFrequency FROM [Readings Block Table] ORDER BY ID");
    return v.is_null() ? job.arrays.current.base_frequency : v.as_double();
}

// An a-spacing of 25, for example, gives "$ ASPACE=  25.0m".
std::string aspace_line(const LineArrays& arr) {
    return "$ ASPACE=" + align_right(format_number(arr.current.a_spacing, "0.0"), 6) + "m";
}

// RIP surveys: every transmitter with every receiver channel, the cells
// (one per receiver) grouped by receiver in the .avg.
int write_zonge_rip(OutputJob& job, const std::string& path) {
    // Walks every transmitter-channel pair through a single index. With 3 channels, k=4 is
    // transmitter 1 with channel 1 (counting from 0).
    const OutputSettings& st = job.settings;
    const OutputSurvey& sv = job.survey;
    const int code = st.value_code;
    const RipLists rip = load_rip_lists(job.db);
    std::map<long long, std::vector<std::string>> by_receiver;
    double base_frequency = 0;
    bool loaded = false;
    const std::size_t combinations = rip.transmitters.size() * rip.channels.size();
    OutputPace pace(job, "Zonge output: transmitters and channels", static_cast<long long>(combinations));
    for (std::size_t k = 0; k < combinations; ++k) {
        pace.check(static_cast<long long>(k));
        const std::string& tx = rip.transmitters[k / rip.channels.size()];
        const std::string& channel = rip.channels[k % rip.channels.size()];
        // A transmitter that never read on a channel loads nothing, silently.
        if (!load_output_line(job, channel, tx, {5, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30})) continue;
        const LineArrays& arr = job.arrays;
        // The base frequency is read once, after the first successful load, because its fallback
        // uses the loaded line.
        if (!loaded) base_frequency = survey_base_frequency(job);
        loaded = true;
        // The channel's component (its descriptor's first field) fills Cmp.
        std::string component = split_tokens(channel)[1].substr(0, 2);
        if (component.empty()) component = "Ex";
        for (int n = 1; n <= arr.num_levels; ++n) {
            pace.step(static_cast<long long>(k));
            // Every RIP cell sits at plot point 1, so each level is one cell and its station is
            // level_values[n].
            const int first = arr.cell_first_row(n, 1), count = arr.cell_row_count(n, 1);
            if (count <= 0) continue;
            VariableDescription d;
            describe_variable(5, code, sv.load, d);
            const CellStatistics amps = cell_statistics(arr, sv.load, code, 1, n, 5, d.units);
            CrCell cell;
            cell.amps = statistic_value(amps, code);
            const HarmonicStatistics h =
                harmonic_cell_statistics(arr, first, count, code, st.decouple_real_imaginary, true);
            if (is_null_value(cell.amps) || is_null_value(h.dc.magnitude)) continue;
            cell.dc = h.dc;
            cell.harmonics = h.harmonics;
            const LineRow& row = arr.row(first);
            // The rounded slot-29 value groups the cells. The map writes the groups in ascending
            // order, with the cells of a group in walk order.
            const long long rx = std::llround(row.values[29]);
            const double station = arr.level_values[static_cast<std::size_t>(n)];
            const std::string prefix = " 2" + bw(format_number(row.values[30], "0"), 9) +
                                       bw(format_number(row.values[29], "0"), 8) +
                                       bw(format_number(station, "0.00"), 8) + bw(format_number(n, "0.0"), 5);
            auto lines = cr_cell_lines(prefix, cell, base_frequency, component);
            auto& group = by_receiver[rx];
            group.insert(group.end(), lines.begin(), lines.end());
            ++job.counter;
        }
    }
    // A survey where no pair loaded at all reports an error and returns -1. If pairs loaded but no
    // cell had a current and a DC value, 0 is returned. No file is opened in either case.
    if (!loaded) {
        job.ui.message("No points are defined to display");
        return -1;
    }
    if (by_receiver.empty()) {
        job.ui.message("No data to output for the line : ALL");
        return 0;
    }
    OutputFile avg(path), mde(companion_path(path, "mde"));
    if (OutputFile* bad = first_unopened({&avg, &mde})) {
        job.ui.message(write_failure("An error occured while writing data to the output file", *bad));
        return -1;
    }
    avg.line("\\ CRAVG : " + survey_file_name(sv.database_path) + " (KORVEL  V" + sv.version + ") " +
             format_dd_mm_yyyy(sv.today) + " USING : " + value_name(code));
    avg.line(aspace_line(job.arrays));
    avg.line("skp     Tx       Rx    PltPt    NSp  Freq Cmp Amps Magnitude  Phase    Real       Imag      %Mag   sPhz ");
    avg.line("\\");
    for (const auto& [rx, lines] : by_receiver)
        for (const std::string& l : lines) avg.line(l);
    // "ALL" has no E or W, so the bearing written is EAST.
    auto settings = zonge_mde_lines(sv, "ALL", 0, 0, false);
    settings.resize(settings.size() - 2);  // no station range: RIP stations are receivers
    for (const std::string& l : settings) mde.line(l);
    if (OutputFile* bad = commit_all({&avg, &mde})) {
        job.ui.message(write_failure("An error occured while writing data to the output file", *bad));
        return -1;
    }
    // Replaces job.written rather than appending to it; the 2 returned is the count of files.
    job.written = {path, companion_path(path, "mde")};
    return 2;
}

}  // namespace

// Checks the value code and the IP variable, asks for the path, and hands RIP surveys to
// write_zonge_rip. Otherwise it loads the line, walks the current positions, writes the .avg rows
// and .sgc lines cell by cell while tracking the station range, then writes the .mde and commits
// all three files.
int write_zonge_output(OutputJob& job) {
    const OutputSettings& st = job.settings;
    const OutputSurvey& sv = job.survey;
    // Codes above 3 are the spread and count statistics. They are refused before any dialog opens.
    if (st.value_code > 3) {
        job.ui.message("Please select Mean, Median, Minimum or Maximum Output value");
        return -1;
    }
    const ArrayType array = array_type_from_text(sv.load.array_type);
    const bool rip = array == ArrayType::rip;
    const bool time_domain = is_time_domain(sv.load.data_type);
    if (time_domain && st.ip_variable < 0) {
        job.ui.message("Please select which variable to output");
        return -1;
    }
    // Gradient and RIP surveys cover the whole survey. The file stem still uses the chosen line
    // when one is set.
    const bool whole_survey = array == ArrayType::gradient || rip;
    const std::string line = whole_survey ? "ALL" : st.line;

    OutputPathRequest req;
    req.title = "Enter Name Output Data File";
    req.filter = output_filter("Output data File", "avg");
    req.default_path = output_default_path(st.folder, line_file_stem(st.line.empty() ? line : st.line), "avg");
    req.extension = "avg";
    // RIP writes no .sgc, so its request lists only the .mde companion.
    req.companions = rip ? std::vector<std::string>{"mde"} : std::vector<std::string>{"sgc", "mde"};
    const auto path = ask_output_path(job.ui, req);
    if (!path) return 0;
    if (rip) return write_zonge_rip(job, *path);
    // Current, resistivity, the walk's electrodes, and the chargeability with
    // its windows or the phases with the harmonics.
    std::vector<int> slots = {5, 2, kSlotC1, kSlotP1};
    if (time_domain) {
        slots.push_back(st.ip_variable);
        for (int k = kFirstWindowSlot; k < kWindowSlotEnd; ++k) slots.push_back(k);
    } else {
        for (int k = 19; k <= 28; ++k) slots.push_back(k);
        slots.push_back(1);
    }
    if (!load_output_line(job, line, "", slots)) return -1;
    const LineArrays& arr = job.arrays;
    // The survey's max_n_level caps the levels walked.
    const int limit = std::min(arr.num_levels, sv.max_n_level);
    const bool pole_dipole = array == ArrayType::pole_dipole;
    const int code = st.value_code;
    const double base_frequency = survey_base_frequency(job);

    OutputFile avg(*path), sgc(companion_path(*path, "sgc")), mde(companion_path(*path, "mde"));
    if (OutputFile* bad = first_unopened({&avg, &sgc, &mde})) {
        job.ui.message(write_failure("An error occured while writing data to the output file", *bad));
        return -1;
    }
    const std::string aspace = aspace_line(arr);
    // The floor for each relative spread: 0.001 for time-domain data and 0.000001 for phase data.
    const double floor = time_domain ? 0.001 : 0.000001;
    double stn_lo = 0, stn_hi = 0;
    bool any = false;
    // Each variable's units, looked up once rather than per cell.
    std::array<std::string, kRowValueCount> units;
    for (int v = 0; v < kRowValueCount; ++v) {
        VariableDescription d;
        describe_variable(v, code, sv.load, d);
        units[static_cast<std::size_t>(v)] = d.units;
    }
    auto stats = [&](int variable, const CurrentCell& c) {
        return cell_statistics(arr, sv.load, code, c.p, c.n, variable, units[static_cast<std::size_t>(variable)]);
    };
    // The current has no mask column of its own: every reading's current counts.
    auto current_stats = [&](const CurrentCell& c) {
        return cell_statistics_masked(arr, sv.load, code, c.p, c.n, 5, units[5], {});
    };
    // A window's decay is the chosen chargeability's decay: the readings its
    // mask columns reject leave the windows too.
    const std::vector<int> chargeability_masks =
        time_domain ? mask_columns_for_variable(st.ip_variable, sv.load.data_type, sv.load.array_type)
                    : std::vector<int>{};
    auto window_stats = [&](int slot, const CurrentCell& c) {
        return cell_statistics_masked(arr, sv.load, code, c.p, c.n, slot, units[static_cast<std::size_t>(slot)],
                                      chargeability_masks);
    };
    // The harmonics are governed by Mask_C, whatever their variable's own columns.
    const std::vector<int> mask_c = {3};
    auto harmonic_stats = [&](int variable, const CurrentCell& c) {
        return cell_statistics_masked(arr, sv.load, code, c.p, c.n, variable, units[static_cast<std::size_t>(variable)],
                                      mask_c);
    };
    if (time_domain) {
        avg.line("\\ TDAVG : " + survey_file_name(sv.database_path) + " (KORVEL  V" + sv.version + ") " +
                 format_dd_mm_yyyy(sv.today) + " USING : " + value_name(code));
        avg.line(aspace);
        avg.line("skp     Tx       Rx    PltPt     NSp Freq  Amps  App.Resist.  Nwmnt-Chg MetalFactor  %V/Vp  Vp;V/Vp     Time   Decay");
    } else {
        avg.line("\\ CRAVG : KORVEL  V" + sv.version + " : " + survey_file_name(sv.database_path) + " Created on : " +
                 format_dd_mm_yyyy(sv.today) + " USING : " + value_name(code) + " Survey Type : " + sv.load.array_type);
        avg.line(aspace);
        avg.line("skp     Tx       Rx    PltPt    NSp  Freq Cmp Amps Resistivity  Phase    Real       Imag      %Rho   sPhz ");
        avg.line("\\");
    }
    sgc.line("$PCIP Field Data File");
    sgc.line("Data=Dipole Dipole");

    // The Time column of each used window, measured from the first one's
    // centre: the same for every cell.
    struct WindowField {
        int slot;
        std::string time;
    };
    std::vector<WindowField> window_fields;
    const WindowTable& windows = sv.windows;
    {
        const int first = windows.first(), last = windows.last();
        double first_centre = 0, start = windows.first_delay();
        // Window centres accumulate from the first delay. With a delay of 20, widths 10, 20 and
        // 40, and first=1, the centres are 25, 40 and 70, and windows 1 and 2 get the times 0.0
        // and 30.0. Each used window maps to the slot kFirstWindowSlot+(w-first).
        for (int w = 0; w <= last && w < windows.count(); ++w) {
            const double centre = start + windows.width(w) / 2.0;
            if (w == first) first_centre = centre;
            if (w >= first)
                window_fields.push_back({kFirstWindowSlot + (w - first), bw(format_number(centre - first_centre, "0.0"), 8)});
            start += windows.width(w);
        }
    }
    // A base frequency of 2.5 gives 100. A base of 0 gives infinity, which zonge_frequency writes
    // as "*".
    const std::string td_frequency = zonge_frequency(1000.0 / (4.0 * base_frequency), 5);
    OutputPace walk(job, "Zonge output: readings", arr.num_rows());
    const std::vector<CurrentPass> passes =
        walk_current_positions(arr, array, sv.convention, limit, [&walk](long long row) { walk.step(row); });
    OutputPace pace(job, "Zonge output: current positions", static_cast<long long>(passes.size()));
    long long done = 0;
    for (const CurrentPass& pass : passes) {
        pace.step(done++);
        const std::string tx_field = bw(format_number(pass.e, "0.00"), 9);  // the pass's current position
        for (const CurrentCell& c : pass.cells) {
            const CellStatistics amps = current_stats(c), res = stats(2, c);
            const double amps_v = statistic_value(amps, code), res_v = statistic_value(res, code);
            // A cell without a current or a resistivity writes nothing to any file and does not
            // widen the station range.
            if (is_null_value(amps_v) || is_null_value(res_v)) continue;
            const Prefix prefix = cell_prefix(pass, c, arr, pole_dipole, tx_field);
            if (time_domain) {
                const CellStatistics chg = stats(st.ip_variable, c);
                const double chg_v = statistic_value(chg, code);
                // A cell whose chargeability was rejected has "*", the file's missing mark.
                const std::string res_text = format_number(res_v, "0.0000e+0"),
                                  chg_text = is_null_value(chg_v) ? "*" : format_number(chg_v, "0.0");
                std::string row = prefix.text + td_frequency + bw(format_number(amps_v, "0.0"), 4) +
                                  bw(res_text, 11) + bw(chg_text, 7) + "     100" +
                                  bw(format_number(relative_spread(res, res_v, floor), "0.0"), 6) +
                                  bw(format_number(is_null_value(chg.std_dev) ? 0.0 : chg.std_dev, "0.0"), 6);
                // The .avg gets one line per window, each repeating the cell's row; with no
                // windows it gets the row once.
                for (const WindowField& w : window_fields) {
                    const double dv = statistic_value(window_stats(w.slot, c), code);
                    avg.line(row + w.time + (is_null_value(dv) ? std::string("       *") : bw(format_number(dv, "0.0"), 7)));
                }
                if (window_fields.empty()) avg.line(row);
                sgc.line(prefix.plot_point_text + "\t" + std::to_string(c.n) + "\t" + res_text + "\t" + chg_text);
            } else {
                CrCell cell;
                cell.amps = amps_v;
                // Decoupled mode takes the harmonics and the DC phase from the averaged complex
                // values. The DC magnitude and its spread are replaced below by the resistivity,
                // so from the DC only its phase and phase spread remain.
                if (st.decouple_real_imaginary) {
                    // The DC phase and the harmonics from the averaged complex values.
                    const int first = arr.cell_first_row(c.n, c.p), count = arr.cell_row_count(c.n, c.p);
                    const HarmonicStatistics h = harmonic_cell_statistics(arr, first, count, code, true, false);
                    cell.dc = h.dc;
                    cell.harmonics = h.harmonics;
                } else {
                    const CellStatistics phase = stats(1, c);
                    cell.dc.phase = statistic_value(phase, code);
                    cell.dc.phase_sd = is_null_value(phase.std_dev) ? 0.0 : phase.std_dev;
                    for (std::size_t k = 0; k < 5; ++k) {
                        const CellStatistics mag = harmonic_stats(19 + static_cast<int>(k), c),
                                             phi = harmonic_stats(24 + static_cast<int>(k), c);
                        HarmonicValue& h = cell.harmonics[k];
                        h.magnitude = statistic_value(mag, code);
                        h.phase = statistic_value(phi, code);
                        h.magnitude_spread = relative_spread(mag, h.magnitude, floor);
                        h.phase_sd = is_null_value(phi.std_dev) ? 0.0 : phi.std_dev;
                    }
                }
                // A cell without a DC phase is dropped before any line is written and does not
                // count.
                if (is_null_value(cell.dc.phase)) continue;
                cell.dc.magnitude = res_v;
                cell.dc.magnitude_spread = relative_spread(res, res_v, floor);
                for (const std::string& l : cr_cell_lines(prefix.text, cell, base_frequency, "Ex")) avg.line(l);
                sgc.line(prefix.plot_point_text + "\t" + std::to_string(c.n) + "\t" +
                         format_number(res_v, "0.0000e+0") + "\t" + format_number(cell.dc.phase, "0.0"));
            }
            // The first written cell sets both ends of the range; later cells only widen it.
            if (!any || prefix.plot_point < stn_lo) stn_lo = prefix.plot_point;
            if (!any || prefix.plot_point > stn_hi) stn_hi = prefix.plot_point;
            any = true;
            ++job.counter;
        }
    }
    const std::string& written_line = whole_survey ? line : st.line;
    // A line without a cell to write leaves no header-only files behind.
    if (!any) {
        job.ui.message("No data to output for the line : " + written_line);
        return 0;
    }
    // The .mde is written last because it needs the station range gathered over the walk.
    for (const std::string& l : zonge_mde_lines(sv, written_line, stn_lo, stn_hi, time_domain))
        mde.line(l);
    if (OutputFile* bad = commit_all({&avg, &sgc, &mde})) {
        job.ui.message(write_failure("An error occured while writing data to the output file", *bad));
        return -1;
    }
    // The 3 returned is the count of files in job.written.
    job.written = {*path, companion_path(*path, "sgc"), companion_path(*path, "mde")};
    return 3;
}

}  // namespace korvel
