// Zonge averaged-data files: the .avg file, its .sgc companion (one line
// per cell) and the .mde file of survey settings.
#include "output/current_walk.h"
#include "output/output_file.h"
#include "output/output_job.h"
#include "output/writers.h"

#include "database/engine.h"
#include "shell/date_time.h"
#include "shell/file_paths.h"
#include "shell/interaction.h"
#include "shell/null_value.h"
#include "shell/number_text.h"
#include "shell/text_utils.h"
#include "shell/vocabulary.h"

#include <cmath>
#include <optional>

namespace korvel {

namespace {

// b+w: a blank and the value right-aligned in w.
std::string bw(const std::string& text, int w) { return " " + align_right(text, w); }

std::string value_name(int code) {
    const EntryList values = output_value_list();
    return code >= 0 && code < static_cast<int>(values.size()) ? values[static_cast<std::size_t>(code)].text : "";
}

double relative_spread(const CellStatistics& s, double value, double floor) {
    if (is_null_value(s.std_dev) || is_null_value(value)) return 0;
    return 100.0 * s.std_dev / std::max(std::fabs(value), floor);
}

// What one cell's row starts with, and the plot point it names.
struct Prefix {
    std::string text;
    double plot_point = 0;
};

Prefix cell_prefix(const CurrentPass& pass, const CurrentCell& c, const LineArrays& arr, bool pole_dipole) {
    const double a = arr.current.a_spacing, e = pass.e, n = c.n;
    double rx, pp;
    if (pole_dipole) {
        rx = pass.s > 0 ? e + n * a : e - (n + 1) * a;
        pp = e + pass.s * (n + 0.5) * a / 2.0;
    } else {
        rx = arr.plot_point(c.p) + (n / 2.0) * a;
        pp = pass.h + pass.s * (n - 1) * a / 2.0;
    }
    return {" 2" + bw(format_number(e, "0.00"), 9) + bw(format_number(rx, "0.00"), 8) +
                bw(format_number(pp, "0.00"), 8) + bw(format_number(n, "0.0"), 5),
            pp};
}

// The line's bearing words: a line named for an easting runs north-south.
bool line_runs_north_south(const std::string& line) {
    const std::string name = to_upper(trim_text(line));
    if (name.empty()) return false;
    const char last = name.back();
    if (last == 'E' || last == 'W') return true;
    if (last == 'N' || last == 'S') return false;
    return name.find_first_of("EW") != std::string::npos;
}

}  // namespace

std::vector<std::string> zonge_mde_lines(const OutputSurvey& sv, const std::string& line, double stn_lo,
                                         double stn_hi, bool time_domain) {
    std::vector<std::string> out;
    out.push_back(time_domain ? "$ CLIENT= VARANTE PTY. LIMITED" : "$ CLIENT= VARANTE EXPLORATION PTY. LIMITED");
    out.push_back("$ PROJECT= " + trim_text(sv.header.survey_name));
    out.push_back("$ JOBNUMB= " + trim_text(sv.header.job_number));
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
    out.push_back("$ STNLO= " + format_number(stn_lo, "0.0"));
    out.push_back("$ STNHI= " + format_number(stn_hi, "0.0"));
    return out;
}

// The frequency field: every significant digit, so 0.0625 Hz is not cut.
std::string zonge_frequency(double f, int width) {
    std::string text = format_number(f, "0.0000");
    while (text.size() > static_cast<std::size_t>(width) && text.back() == '0') text.pop_back();
    return " " + align_right_min(text, width);
}

int write_zonge_output(OutputJob& job) {
    const OutputSettings& st = job.settings;
    const OutputSurvey& sv = job.survey;
    if (st.value_code > 3) {
        job.ui.message("Please select Mean, Median, Minimum or Maximum Output value");
        return -1;
    }
    const ArrayType array = array_type_from_text(sv.load.array_type);
    if (array == ArrayType::rip) {
        job.ui.message("Zonge output of RIP surveys is not available yet");
        return -1;
    }
    const bool time_domain = is_time_domain(sv.load.data_type);
    if (time_domain && st.ip_variable < 0) {
        job.ui.message("Please select which variable to output");
        return -1;
    }
    const bool whole_survey = array == ArrayType::gradient;
    const std::string line = whole_survey ? "ALL" : st.line;

    OutputPathRequest req;
    req.title = "Enter Name Output Data File";
    req.filter = output_filter("Output data File", "avg");
    req.default_path = output_default_path(st.folder, line_file_stem(st.line.empty() ? line : st.line), "avg");
    req.extension = "avg";
    req.companions = {"sgc", "mde"};
    const auto path = ask_output_path(job.ui, req);
    if (!path) return 0;
    if (!load_output_line(job, line)) return -1;
    const LineArrays& arr = job.arrays;
    const int limit = std::min(arr.num_levels, sv.max_n_level);
    const bool pole_dipole = array == ArrayType::pole_dipole;
    const int code = st.value_code;

    double base_frequency = arr.current.base_frequency;
    {
        Value v = job.db.scalar("SELECT BaseFrequency FROM [Readings Block Table] ORDER BY ID");
        if (!v.is_null()) base_frequency = v.as_double();
    }

    OutputFile avg(*path), sgc(companion_path(*path, "sgc")), mde(companion_path(*path, "mde"));
    if (!avg.is_open() || !sgc.is_open() || !mde.is_open()) {
        job.ui.message("An error occured while writing data to the output file");
        return -1;
    }
    const std::string aspace = "$ ASPACE=" + align_right(format_number(arr.current.a_spacing, "0.0"), 6) + "m";
    const double floor = time_domain ? 0.001 : 0.000001;
    double stn_lo = 0, stn_hi = 0;
    bool any = false;
    auto stats = [&](int variable, const CurrentCell& c) {
        VariableDescription d;
        describe_variable(variable, code, sv.load, d);
        return cell_statistics(arr, sv.load, code, c.p, c.n, variable, d.units);
    };

    if (time_domain) {
        avg.line("\\ TDAVG : " + file_name(sv.database_path) + " (KORVEL  V" + sv.version + ") " +
                 format_dd_mm_yyyy(sv.today) + " USING : " + value_name(code));
        avg.line(aspace);
        avg.line("skp     Tx       Rx    PltPt     NSp Freq  Amps  App.Resist.  Nwmnt-Chg MetalFactor  %V/Vp  Vp;V/Vp     Time   Decay");
    } else {
        avg.line("\\ CRAVG : KORVEL  V" + sv.version + " : " + file_name(sv.database_path) + " Created on : " +
                 format_dd_mm_yyyy(sv.today) + " USING : " + value_name(code) + " Survey Type : " + sv.load.array_type);
        avg.line(aspace);
        avg.line("skp     Tx       Rx    PltPt    NSp  Freq Cmp Amps Resistivity  Phase    Real       Imag      %Rho   sPhz ");
        avg.line("\\");
    }
    sgc.line("$PCIP Field Data File");
    sgc.line("Data=Dipole Dipole");

    const WindowTable& windows = sv.windows;
    for (const CurrentPass& pass : walk_current_positions(arr, array, sv.convention, limit)) {
        for (const CurrentCell& c : pass.cells) {
            const CellStatistics amps = stats(5, c), res = stats(2, c);
            const double amps_v = statistic_value(amps, code), res_v = statistic_value(res, code);
            if (is_null_value(amps_v) || is_null_value(res_v)) continue;
            const Prefix prefix = cell_prefix(pass, c, arr, pole_dipole);
            if (time_domain) {
                const CellStatistics chg = stats(st.ip_variable, c);
                const double chg_v = statistic_value(chg, code);
                std::string row = prefix.text + zonge_frequency(1000.0 / (4.0 * base_frequency), 5) +
                                  bw(format_number(amps_v, "0.0"), 4) + bw(format_number(res_v, "0.0000e+0"), 11) +
                                  bw(format_number(chg_v, "0.0"), 7) + "     100" +
                                  bw(format_number(relative_spread(res, res_v, floor), "0.0"), 6) +
                                  bw(format_number(is_null_value(chg.std_dev) ? 0.0 : chg.std_dev, "0.0"), 6);
                const int first = windows.first(), last = windows.last();
                double first_centre = 0, start = windows.first_delay();
                for (int w = 0; w <= last && w < windows.count(); ++w) {
                    const double centre = start + windows.width(w) / 2.0;
                    if (w == first) first_centre = centre;
                    if (w >= first) {
                        const CellStatistics win = stats(kFirstWindowSlot + (w - first), c);
                        const double dv = statistic_value(win, code);
                        avg.line(row + bw(format_number(centre - first_centre, "0.0"), 8) +
                                 (is_null_value(dv) ? std::string("       *") : bw(format_number(dv, "0.0"), 7)));
                    }
                    start += windows.width(w);
                }
                if (first > last) avg.line(row);
                sgc.line(format_number(prefix.plot_point, "0.00") + "\t" + std::to_string(c.n) + "\t" +
                         format_number(res_v, "0.0000e+0") + "\t" + format_number(chg_v, "0.0"));
            } else {
                const CellStatistics phase = stats(1, c);
                const double phase_v = statistic_value(phase, code);
                if (is_null_value(phase_v)) continue;
                avg.line(prefix.text + " 0.000 Ex" + bw(format_number(amps_v, "0.0"), 4) +
                         bw(format_number(res_v, "0.0000e+0"), 11) + bw(format_number(phase_v, "0.0"), 7) +
                         "  1.0000e+0  0.0000e+0" + bw(format_number(relative_spread(res, res_v, floor), "0.0"), 6) +
                         bw(format_number(is_null_value(phase.std_dev) ? 0.0 : phase.std_dev, "0.0"), 6));
                sgc.line(format_number(prefix.plot_point, "0.00") + "\t" + std::to_string(c.n) + "\t" +
                         format_number(res_v, "0.0000e+0") + "\t" + format_number(phase_v, "0.0"));
                double real1 = 0;
                for (int k = 1; k <= 5; ++k) {
                    const CellStatistics mag = stats(k == 1 ? 19 : 18 + k, c), phi = stats(23 + k, c);
                    const double m = statistic_value(mag, code), ph = statistic_value(phi, code);
                    if (is_null_value(m) || is_null_value(ph)) break;
                    const double re = m * std::cos(ph / 1000.0), im = m * std::sin(ph / 1000.0);
                    if (k == 1) real1 = re;
                    const double scale = real1 != 0 ? real1 : 1.0;
                    avg.line(prefix.text + zonge_frequency(base_frequency * (2 * k - 1), 5) + " Ex" +
                             bw(format_number(amps_v, "0.0"), 4) + bw(format_number(m, "0.0000e+0"), 11) +
                             bw(format_number(ph, "0.0"), 7) + bw(format_number(re / scale, "0.0000e+0"), 10) +
                             bw(format_number(im / scale, "0.0000e+0"), 10) +
                             bw(format_number(relative_spread(mag, m, floor), "0.0"), 6) +
                             bw(format_number(is_null_value(phi.std_dev) ? 0.0 : phi.std_dev, "0.0"), 6));
                }
            }
            if (!any || prefix.plot_point < stn_lo) stn_lo = prefix.plot_point;
            if (!any || prefix.plot_point > stn_hi) stn_hi = prefix.plot_point;
            any = true;
            ++job.counter;
        }
    }
    for (const std::string& l : zonge_mde_lines(sv, whole_survey ? line : st.line, stn_lo, stn_hi, time_domain))
        mde.line(l);
    if (!avg.commit() || !sgc.commit() || !mde.commit()) {
        job.ui.message("An error occured while writing data to the output file");
        return -1;
    }
    job.written = {*path, companion_path(*path, "sgc"), companion_path(*path, "mde")};
    return 3;
}

}  // namespace korvel
