// Geosoft IP text files: DAT layouts (one row per cell, or per reading) and
// the pseudosection matrix, one file per variable.
#include "output/inversion_data.h"
#include "output/output_file.h"
#include "output/output_job.h"
#include "output/writers.h"

#include "database/server_address.h"
#include "database/engine.h"
#include "database/server_address.h"
#include "processing/geometry.h"
#include "shell/file_paths.h"
#include "shell/interaction.h"
#include "shell/null_value.h"
#include "shell/number_text.h"
#include "shell/text_utils.h"
#include "shell/vocabulary.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <optional>
#include <unordered_map>

namespace korvel {

namespace {

// The level numbers a stated line's file shows: its levels' own where each
// is a dipole-dipole's n, otherwise their places shallow to deep (1, 2, ...),
// since a level beyond the n's names a shape, not a count of spacings.
std::unordered_map<int, int> shown_levels(const std::vector<int>& levels, bool stated) {
    std::unordered_map<int, int> shown;
    // Renumbering applies only to a stated line with a level at or beyond kShapeLevelBase, and
    // then every level takes its place: levels {1, 2, kShapeLevelBase + 3} show as 1, 2, 3. Any
    // other line shows each level as itself.
    const bool places = stated && std::any_of(levels.begin(), levels.end(), [](int n) { return n >= kShapeLevelBase; });
    // The map is keyed by level, and emplace keeps the first place if a level repeats; k counts
    // from 0, so the shallowest level shows as 1.
    for (std::size_t k = 0; k < levels.size(); ++k) shown.emplace(levels[k], places ? static_cast<int>(k) + 1 : levels[k]);
    return shown;
}

// A ten-character field ending in "*". It is written where a field has no value: pole-dipole's
// second current electrode, the pseudosection's filt column, and cells without readings.
const std::string kMissing = "         *";

std::string pad(const std::string& text, int w) { return spaced_field(text, w); }

// The mask clause of the title line. It returns " MASK : None" when no variable is chosen
// (negative) or the variable has no mask columns for this data and array type. Otherwise it names
// the survey's mask file. The leading space is stripped where the pseudosection reuses it.
std::string mask_text(const OutputJob& job) {
    const auto& load = job.survey.load;
    if (job.settings.variable < 0 ||
        mask_columns_for_variable(job.settings.variable, load.data_type, load.array_type).empty())
        return " MASK : None";
    return " MASK:" + file_name(job.survey.mask_file_name);
}

// Existing file: Yes overwrites, No offers the dialog, Cancel ends.
std::optional<std::string> confirm_path(OutputJob& job, const std::string& path, const std::string& ext,
                                        const std::string& title) {
    // A path not yet on disk is taken as given, without a question.
    if (!file_exists(path)) return path;
    const Answer a = job.ui.ask_overwrite("The output file " + path + " already exists, overwrite?", true);
    if (a == Answer::yes) return path;
    // Cancel yields no path, which the caller treats as the user ending the output.
    if (a == Answer::cancel) return std::nullopt;
    // No: the save dialog opens at the same path, and its answer, or no path, is returned without
    // checking again whether that file exists.
    OutputPathRequest req;
    req.title = title;
    req.filter = output_filter("Output data File", ext);
    req.default_path = path;
    req.extension = ext;
    return ask_output_path(job.ui, req);
}

// A variable as the output-variable list names it ("Apparent Resistivity (ohm.m)").
std::string variable_list_text(const OutputSurvey& sv, int variable, const std::string& otherwise) {
    // Time-domain data list their variables by mask channel label, receiver model and windows;
    // other data use the complex-domain list.
    const EntryList vars =
        is_time_domain(sv.load.data_type)
            ? time_output_variables(mask_channel_label(sv.load.mask_channel, sv.receiver_model), sv.receiver_model,
                                    sv.load.windows, false)
            : complex_output_variables(false);
    // The first entry with the variable's code gives the text; when there is none, the caller's
    // fallback is used.
    for (const ListEntry& e : vars)
        if (e.code == variable) return e.text;
    return otherwise;
}

// One selected output entry, with the mask columns its variable is checked against and the units
// and label from describe_variable. The label heads the DAT column and is the extension of the
// pseudosection file.
struct Column {
    OutputEntry entry;
    std::vector<int> masks;
    std::string units, label;
};

// The decoupled Mu of one reading at level n: each window's chargeability
// less the electromagnetic coupling estimate, then the Mu rule.
double decoupled_mu(const OutputJob& job, const LineRow& row, int n) {
    const WindowTable& w = job.survey.windows;
    const double a = job.arrays.current.a_spacing;
    const bool dd = array_type_from_text(job.survey.load.array_type) == ArrayType::dipole_dipole;
    // The coupling coefficient grows with a³·n(n+1), times (n+2) for dipole-dipole and π for the
    // other arrays.
    const double k = dd ? 6.623058844e-11 * a * a * a * n * (n + 1.0) * (n + 2.0) * 500.0
                        : 6.623058844e-11 * a * a * a * n * (n + 1.0) * kPi * 500.0;
    // Slot 2 holds the reading's apparent resistivity; write_dat loads it for this purpose.
    const double rho = row.values[2];
    // Indexed by window number, so windows not filled below stay null for compute_chargeabilities.
    // A negative window count gives an empty vector.
    std::vector<float> m(static_cast<std::size_t>(std::max(w.count(), 0)), static_cast<float>(kNullValue));
    // Bounded by both last() and count(), so j never indexes past m.
    for (int j = w.first(); j <= w.last() && j < w.count(); ++j) {
        // Window first() is read from kFirstWindowSlot, and each later window from the next slot.
        const float mj = row.values[static_cast<std::size_t>(kFirstWindowSlot + (j - w.first()))];
        if (is_null_value(mj)) continue;
        // t is the window's centre; a window starting at 100 with width 40 gives t = 120.
        const double t = w.window_start(j) + w.width(j) / 2.0;
        const double base = rho * t / 1000.0;
        // The correction is k / base^1.5. For example, rho 100 and t 1000 give base 100, so the
        // subtraction is k / 1000. When base is not positive, the reading is kept uncorrected
        // rather than taking a power of it.
        m[static_cast<std::size_t>(j)] = base > 0 ? static_cast<float>(mj - k / std::pow(base, 1.5)) : mj;
    }
    return compute_chargeabilities(w, m, job.survey.chargeability_method).mu;
}

// A row passes only when every listed mask column is used; an empty list passes any row.
bool used(const LineRow& row, const std::vector<int>& masks) {
    for (int k : masks)
        if (!row.masks[static_cast<std::size_t>(k)].used()) return false;
    return true;
}

// Electrode and plot-point fields of a cell's first row.
std::string electrode_fields(const OutputJob& job, const LineRow& r) {
    const ArrayType array = array_type_from_text(job.survey.load.array_type);
    // Slots 10–13 hold C1, C2, P1 and P2, loaded by write_dat's slot list.
    const double c1 = r.values[10], c2 = r.values[11], p1 = r.values[12], p2 = r.values[13];
    std::string s;
    // Each branch matches its heading: pole-dipole gives C1 then "*", gradient gives the fixed
    // transmitter y then C1 and C2, and other arrays give C1 and C2. P1 and P2 follow, each ten
    // wide to one decimal.
    if (array == ArrayType::pole_dipole) s = pad(format_number(c1, "0.0"), 10) + kMissing;
    else if (array == ArrayType::gradient)
        s = pad(format_number(job.arrays.current.fixed_tx_y, "0.0"), 10) + pad(format_number(c1, "0.0"), 10) +
            pad(format_number(c2, "0.0"), 10);
    else s = pad(format_number(c1, "0.0"), 10) + pad(format_number(c2, "0.0"), 10);
    return s + pad(format_number(p1, "0.0"), 10) + pad(format_number(p2, "0.0"), 10);
}

double geosoft_plot_point(const OutputJob& job, const LineRow& r, double cell_plot_point) {
    // Only pole-dipole recomputes the plot point from the row's own C1, P1 and P2 under the
    // survey's convention. Other arrays keep the cell's shared plot point.
    if (array_type_from_text(job.survey.load.array_type) != ArrayType::pole_dipole) return cell_plot_point;
    return pole_dipole_plot_point(job.survey.convention, r.values[10], r.values[12], r.values[13]);
}

// "L10.5E" offers "10.5E": the name from its first digit on.
std::string offered_line_number(const std::string& line) {
    std::string t = trim_text(line);
    std::size_t i = 0;
    while (i < t.size() && !std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
    return t.substr(i);
}

// One DAT file for all the lines. It returns 1 when written, 0 when cancelled or when no line
// reached the file, and -1 when the file cannot be opened or committed.
int write_dat(OutputJob& job, const std::vector<Column>& columns, const std::vector<std::string>& lines,
              bool gradient, bool time_domain) {
    const OutputSettings& st = job.settings;
    const OutputSurvey& sv = job.survey;
    const ArrayType array = array_type_from_text(sv.load.array_type);
    // A single non-gradient line names the file after the line; several lines, or a gradient
    // survey, take the database's stem.
    const std::string stem = !gradient && lines.size() == 1 ? line_file_stem(lines.front()) : survey_file_stem(sv.database_path);
    const std::string proposed = st.path.empty() ? output_default_path(st.folder, stem, "dat") : st.path;
    // The window always shows the file dialog, as XYZ output does; a path
    // given to korvel-batch is only confirmed when it exists.
    std::optional<std::string> path;
    if (st.path.empty()) {
        OutputPathRequest req;
        req.title = "Enter Name Output Geosoft Data File";
        req.filter = output_filter("Output data File", "dat");
        req.default_path = proposed;
        req.extension = "dat";
        path = ask_output_path(job.ui, req);
    } else {
        path = confirm_path(job, proposed, "dat", "Enter Name Output Geosoft Data File");
    }
    // A cancelled dialog ends here, before any file is opened.
    if (!path) return 0;

    // Stated electrodes: their positions as stated (y where the line's
    // electrodes lie across more than one y) in place of the stations along
    // the line; no MX_DC, whose coupling estimate is a dipole array's.
    const bool stated = array == ArrayType::stated_positions;
    const bool with_mx_dc = time_domain && !stated;
    // The heading is built per line because whether stated electrodes spread across y is known
    // only once that line is loaded.
    auto heading_for = [&](bool across) {
        std::string heading = stated     ? stated_position_heading(across, 10)
                              : gradient ? "        CY       C1X       C2X        M1        M2"
                                         : "        F1        F2        M1        M2";
        heading += "     PltPt    Nlevel";
        // Eight spaces plus a label of at least three characters make an eleven-wide heading over
        // eleven-wide values.
        for (const Column& c : columns) heading += "        " + align_right_min(c.label, 3);
        if (with_mx_dc) heading += "     MX_DC";
        return heading;
    };

    OutputFile out(*path);
    if (!out.is_open()) {
        job.ui.message(write_failure("An error occured while writing data to the geosoft output file", out));
        return -1;
    }
    out.line(output_title(sv) + mask_text(job));
    // The level cap is sv.max_n_level. Gradient and stated lines ignore it in walk_levels below,
    // so the 0 for gradient is never used as a cap.
    const int limit = gradient ? 0 : sv.max_n_level;
    int lines_written = 0;
    // The columns, the electrodes, and resistivity with the windows for MX_DC.
    std::vector<int> slots = {2, 10, 11, 12, 13};
    for (const Column& c : columns) slots.push_back(c.entry.variable);
    for (int k = kFirstWindowSlot; k < kWindowSlotEnd; ++k) slots.push_back(k);
    // One question per line, unless the user took the proposals for every line.
    bool ask = st.ask_line_numbers;
    std::vector<std::string> left_out;  // each line not written, and why
    const int count = static_cast<int>(lines.size());
    int index = 0;
    OutputPace pace(job, "", count);
    for (const std::string& line : lines) {
        ++index;
        const LinePosition where{line, index, count};
        pace.report(index - 1, "Geosoft output: " + line_position_text(where));
        // A line that fails to load is recorded with its reason, and the file goes on with the
        // next line.
        if (!load_output_line(job, line, "", slots)) {
            left_out.push_back(line + " (its readings could not be loaded)");
            continue;
        }
        const LineArrays& a = job.arrays;
        std::string header;
        if (gradient) {
            // The single gradient pass ("ALL") names the survey's first line in its header, or
            // nothing when the survey lists no lines.
            const std::string first = sv.lines.empty() ? "" : sv.lines.front();
            header = "LINE:" + first + " ARRAY:GRAD DIPOLE:";
        } else {
            std::string number = offered_line_number(line);
            if (ask) {
                const PerLineInput answer = job.ui.input_box_per_line("Specify line number to write in header",
                                                                      "Geosoft Line number", number, where);
                // Cancel ends the whole output: the file is not written.
                if (!answer.text) {
                    // Any partly written content is discarded, so no file is written and 0 is
                    // returned.
                    out.discard();
                    job.ui.message("Geosoft output cancelled at " + line_position_text(where) +
                                   "; no file was written");
                    return 0;
                }
                if (answer.every_line) ask = false;
                // A blank answer leaves only this line out; its header is never written, so it
                // does not count toward lines_written.
                if (trim_text(*answer.text).empty()) {
                    left_out.push_back(line + " (no line number was given)");
                    continue;
                }
                number = trim_text(*answer.text);
            }
            header = "LINE:" + number + (array == ArrayType::pole_dipole ? " ARRAY:PLDP DIPOLE:"
                                         : stated                    ? " ARRAY:STATED DIPOLE:"
                                                                     : " ARRAY:DPDP DIPOLE:");
        }
        header += format_general_single(a.current.a_spacing) + " UNITS:M ";
        // Appends the name and value only when the value is not null. The pattern's trailing space
        // separates it from the next item.
        auto fixed = [&](const char* name, float v) {
            if (!is_null_value(v)) header += std::string(name) + format_number(v, "0.0 ");
        };
        if (array == ArrayType::pole_dipole) { fixed("F2X:", a.current.fixed_tx_x); fixed("F2Y:", a.current.fixed_tx_y); }
        if (gradient) { fixed("F2Y:", a.current.fixed_tx_y); fixed("F2X1:", a.current.fixed_tx_x); fixed("F2X2:", a.current.fixed_tx_x2); }
        // T= is followed by the first delay and then each window's width from first() to last(),
        // held within count().
        if (time_domain && !sv.windows.empty()) {
            header += "T=" + format_general_single(sv.windows.first_delay());
            for (int w = sv.windows.first(); w <= sv.windows.last() && w < sv.windows.count(); ++w)
                header += "," + format_number(sv.windows.width(w), "0");
        }
        // Computed per line, so consecutive lines in one file can carry different headings.
        const bool across = stated && stated_electrodes_across(a);
        auto electrodes = [&](const LineRow& r) {
            // Rows without stated positions fall back to the array's own electrode fields.
            const StatedPositions* p = a.stated_of(r);
            return p ? stated_position_fields(*p, across, 10) : electrode_fields(job, r);
        };
        out.line(header);
        out.line(heading_for(across));
        // Counts a line once its header is written, even if no cell row follows.
        ++lines_written;
        // A stated survey's levels come from its electrodes, not from an
        // array's n the survey limits: every one is written.
        const std::vector<int> levels =
            a.walk_levels(gradient || stated ? a.num_levels : std::min(a.num_levels, limit), stated);
        const std::unordered_map<int, int> shown = shown_levels(levels, stated);
        // Plot points ascend in the outer loop and levels in the inner one, so rows run by plot
        // point, then level.
        for (int p = 1; p <= a.num_plot_points; ++p) {
            pace.step(index - 1);
            for (int n : levels) {
                const int cell_first = a.cell_first_row(n, p), cell_count = a.cell_row_count(n, p);
                // An empty cell writes no row at all.
                if (cell_count <= 0) continue;
                // A row per set of electrodes a stated cell holds.
                const std::vector<std::pair<int, int>> runs =
                    stated ? a.electrode_runs(*a.find_cell(n, p)) : std::vector<std::pair<int, int>>{{cell_first, cell_count}};
                for (const auto& [first, count] : runs) {
                    // The run's first row supplies the electrodes, plot point and shown level for
                    // the whole row.
                    const LineRow& r0 = a.row(first);
                    const std::string lead = electrodes(r0) +
                                             pad(format_number(geosoft_plot_point(job, r0, a.plot_point(p)), "0.0"), 10) +
                                             pad(format_number(shown.at(n), "0"), 10);
                    // Format 0 writes one row per run from statistics. Any other format reaching
                    // here (2 goes to write_pseudosection) writes one row per reading.
                    if (st.geosoft_format == 0) {
                        std::string row = lead;
                        for (const Column& c : columns) {
                            CellStatistics s =
                                row_statistics(a, sv.load, c.entry.value_code, first, count, c.entry.variable, c.units);
                            const double v = statistic_value(s, c.entry.value_code);
                            row += is_null_value(v) ? spaced_field("*", 11)
                                                    : pad(format_number(v, c.entry.value_code <= 7 ? "0.000" : "0"), 11);
                        }
                        if (with_mx_dc) {
                            double sum = 0;
                            int used_count = 0;
                            // MX_DC is the mean decoupled Mu of the readings passing mask column
                            // 4, skipping null Mu. Mu values of 10, 12 and null give 11.000.
                            for (int i = first; i < first + count; ++i) {
                                const LineRow& r = a.row(i);
                                if (!r.masks[4].used()) continue;
                                const double mu = decoupled_mu(job, r, n);
                                if (is_null_value(mu)) continue;
                                sum += mu;
                                ++used_count;
                            }
                            // One dummy for every column: a cell without a value is "*".
                            row += used_count ? pad(format_number(sum / used_count, "0.000"), 11) : spaced_field("*", 11);
                        }
                        out.line(row);
                    } else {
                        for (int i = first; i < first + count; ++i) {
                            const LineRow& r = a.row(i);
                            std::string row = electrodes(r) +
                                              pad(format_number(geosoft_plot_point(job, r, a.plot_point(p)), "0.0"), 10) +
                                              pad(format_number(shown.at(n), "0"), 10);
                            for (const Column& c : columns) {
                                const double v = r.values[static_cast<std::size_t>(c.entry.variable)];
                                // Apparent resistivity (variable 2) ignores the masks when
                                // override_app_res is set; every other variable needs all its mask
                                // columns used. Null or masked values write "*".
                                const bool masked = !(sv.load.override_app_res && c.entry.variable == 2) && !used(r, c.masks);
                                row += is_null_value(v) || masked ? spaced_field("*", 11)
                                                                  : pad(format_number(v, value_pattern(c.entry.value_code)), 11);
                            }
                            if (with_mx_dc) {
                                // Mask column 4 gates MX_DC reading by reading, as in the cell
                                // format.
                                const double mu = r.masks[4].used() ? decoupled_mu(job, r, n) : kNullValue;
                                row += is_null_value(mu) ? spaced_field("*", 11) : pad(format_number(mu, "0.000"), 11);
                            }
                            out.line(row);
                        }
                    }
                    // Counts runs written, in both formats, not readings.
                    ++job.counter;
                }
            }
        }
    }
    job.ui.progress(count, count, "Geosoft output");
    auto left_out_text = [&]() {
        std::string text;
        for (const std::string& l : left_out) text += "\n" + l;
        return text;
    };
    // When no line reached the file, it is discarded. A message follows only if lines were left
    // out, and 0 is returned.
    if (lines_written == 0) {
        out.discard();
        if (!left_out.empty()) job.ui.message("No line was written to the Geosoft output file; left out:" + left_out_text());
        return 0;
    }
    if (!out.commit()) {
        job.ui.message(write_failure("An error occured while writing data to the geosoft output file", out));
        return -1;
    }
    // The path is recorded as written only after the commit succeeds.
    job.written.push_back(*path);
    if (!left_out.empty())
        job.ui.message(std::to_string(left_out.size()) + " of " + std::to_string(count) + " lines were left out of " +
                       *path + ":" + left_out_text());
    return 1;
}

// Writes one file per loaded line and column (one per column for gradient). It returns the number
// of files committed, 0 when the user cancels a path, and -1 when a commit fails.
int write_pseudosection(OutputJob& job, const std::vector<Column>& columns, const std::vector<std::string>& lines,
                        bool gradient) {
    const OutputSettings& st = job.settings;
    const OutputSurvey& sv = job.survey;
    const ArrayType array = array_type_from_text(sv.load.array_type);
    // Indexed by value code, clamped into 0..10 before use.
    const EntryList values = output_value_list();
    // Every file is committed at the end: Esc part way leaves none of them.
    std::vector<std::unique_ptr<OutputFile>> outs;
    std::vector<std::string> paths;
    // commit_all hands back the first file that failed, or null. On success every path goes to
    // job.written, and the count of files is returned.
    auto commit_files = [&]() {
        std::vector<OutputFile*> files;
        for (const auto& out : outs) files.push_back(out.get());
        if (OutputFile* bad = commit_all(files)) {
            job.ui.message(write_failure("An error occured while writing data to the geosoft output file", *bad));
            return -1;
        }
        job.written.insert(job.written.end(), paths.begin(), paths.end());
        return static_cast<int>(outs.size());
    };
    std::vector<int> slots;
    for (const Column& c : columns) slots.push_back(c.entry.variable);
    // The progress total is lines × columns, one step per file.
    OutputPace pace(job, "Geosoft output: files", static_cast<long long>(lines.size() * columns.size()));
    for (const std::string& line : lines) {
        // A line that fails to load is skipped without a message.
        if (!load_output_line(job, line, "", slots)) continue;
        const LineArrays& a = job.arrays;
        const bool stated = array == ArrayType::stated_positions;
        const std::vector<int> levels =
            a.walk_levels(gradient || stated ? a.num_levels : std::min(a.num_levels, sv.max_n_level), stated);
        for (const Column& c : columns) {
            const std::string stem = gradient ? survey_file_stem(sv.database_path) : line_file_stem(line);
            VariableDescription d;
            // Value code 0 here is used only for the variable's units and field name.
            describe_variable(c.entry.variable, 0, sv.load, d);
            const std::string value_name = values[static_cast<std::size_t>(std::clamp(c.entry.value_code, 0, 10))].text;
            OutputPathRequest req;
            const std::string variable_name = variable_list_text(sv, c.entry.variable, d.field);
            req.title = "Enter Name Output Geosoft Data File for " + value_name + " " + variable_name;
            req.filter = output_filter("Output data File", c.label);
            req.default_path = output_default_path(st.folder, stem, c.label);
            req.extension = c.label;
            auto path = ask_output_path(job.ui, req);
            // Cancel ends the output as a cancel, whatever files came before.
            if (!path) return commit_files() < 0 ? -1 : 0;
            // A name chosen again replaces the file written under it before.
            for (std::size_t i = 0; i < paths.size(); ++i) {
                if (paths[i] != *path) continue;
                outs[i]->discard();
                outs.erase(outs.begin() + static_cast<long>(i));
                paths.erase(paths.begin() + static_cast<long>(i));
                break;
            }
            pace.report(static_cast<long long>(outs.size()), "Geosoft output: files");
            // unique_ptr keeps each OutputFile at a fixed address while the vector grows, so the
            // reference stays valid.
            OutputFile& out = *outs.emplace_back(std::make_unique<OutputFile>(*path));
            paths.push_back(*path);
            out.line(output_title(sv) + " DATA : " + value_name + " " + variable_name + " UNITS : " + align_right(d.units, 5));
            std::string l2 = gradient ? "LINE: All" : "LINE:" + line;
            l2 += gradient ? " ARRAY:GRAD DIPOLE:" : array == ArrayType::pole_dipole ? " ARRAY:PLDP DIPOLE:" : " ARRAY:DPDP DIPOLE:";
            // substr(1) drops mask_text's leading space.
            l2 += format_general_single(a.current.a_spacing) + " UNITS:M " + mask_text(job).substr(1);
            out.line(l2);
            std::string l3 = "       stn      filt";
            const std::unordered_map<int, int> shown = shown_levels(levels, stated);
            // Gradient levels show their level values. Stated levels above 99 show "n="
            // right-aligned in nine characters. Others fill ten characters: n=3 gives "       n=3"
            // and n=12 gives "      n=12".
            for (int level : levels) {
                const int n = shown.at(level);
                if (gradient) l3 += " " + align_right(format_number(a.level_values[static_cast<std::size_t>(n)], "0"), 9);
                else if (stated && n > 99) l3 += " " + align_right("n=" + std::to_string(n), 9);
                else l3 += n <= 9 ? "       n=" + std::to_string(n) : "      n=" + format_number(n, "00");
            }
            out.line(l3);
            // Rows run from the last plot point down to the first, the reverse of the DAT order.
            for (int p = a.num_plot_points; p >= 1; --p) {
                pace.step(static_cast<long long>(outs.size()) - 1);
                std::string row = pad(format_number(a.plot_point(p), "0.0"), 10) + kMissing;
                for (int n : levels) {
                    // A cell without readings shows "*"; a cell whose statistic is null shows "TN"
                    // instead.
                    if (a.cell_row_count(n, p) <= 0) { row += kMissing; continue; }
                    CellStatistics s = cell_statistics(a, sv.load, c.entry.value_code, p, n, c.entry.variable, c.units);
                    const double v = statistic_value(s, c.entry.value_code);
                    const int code = c.entry.value_code;
                    // Codes 4–7 take three decimals, 8 and 9 are integers, and the rest take two.
                    const char* pattern = code >= 4 && code <= 7 ? "0.000" : code == 8 || code == 9 ? "0" : "0.00";
                    row += is_null_value(v) ? std::string("        TN") : pad(format_number(v, pattern), 10);
                    // Counts only values actually written.
                    if (!is_null_value(v)) ++job.counter;
                }
                out.line(row);
            }
            // Closed now but committed only in commit_files, together with the other files.
            out.close();
        }
    }
    return commit_files();
}

}  // namespace

// Rejects an empty selection with -1. It builds one Column per entry, then picks the lines:
// gradient gets one "ALL" pass; "ALL" takes the chosen lines, or every survey line when none are
// chosen; otherwise just the named line. Format 2 writes pseudosections, and every other format
// writes a DAT file.
int write_geosoft_output(OutputJob& job) {
    const OutputSettings& st = job.settings;
    const OutputSurvey& sv = job.survey;
    const bool gradient = array_type_from_text(sv.load.array_type) == ArrayType::gradient;
    const bool time_domain = is_time_domain(sv.load.data_type);
    if (st.entries.empty()) {
        job.ui.message("No data variables have been selected");
        return -1;
    }
    std::vector<Column> columns;
    for (const OutputEntry& e : st.entries) {
        VariableDescription d;
        describe_variable(e.variable, e.value_code, sv.load, d);
        columns.push_back({e, mask_columns_for_variable(e.variable, sv.load.data_type, sv.load.array_type), d.units, d.label});
    }
    std::vector<std::string> lines;
    if (gradient) lines = {"ALL"};
    else if (st.line == "ALL") lines = st.lines.empty() ? sv.lines : st.lines;
    else lines = {st.line};
    if (st.geosoft_format == 2) return write_pseudosection(job, columns, lines, gradient);
    return write_dat(job, columns, lines, gradient, time_domain);
}

}  // namespace korvel
