// XYZ output: one row per pseudosection cell (or gradient point) with the
// statistics of the variable list.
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

#include <cmath>
#include <map>
#include <optional>

namespace korvel {

namespace {

// Indexed by the entry's value code, which is clamped to 0-10 first, so a code outside the table
// takes the suffix at the nearer end; code 6, for example, gives "_SD".
const char* const kSuffix[] = {"_Avg", "_Med", "_Min", "_Max", "_Max-Min", "_Avg-Med",
                               "_SD", "_SE", "_Num", "_NumRec", "_TotNum"};

// One output column, fixed before any row is written: the entry as chosen, the mask columns that
// decide which readings count for its variable, and the units its statistics are taken in.
struct EntryColumn {
    OutputEntry entry;
    std::vector<int> masks;
    std::string units;
};

struct MapPoint {
    double easting = 0, northing = 0, elevation = 0;
};

// Imported locations keyed by their coordinates at the stored 0.1 m.
class LocationLookup {
public:
    // Reads every row of the locations table in ID order. try_emplace keeps the first row for a
    // key, so when two locations round to the same 0.1 m the one with the lower ID is used.
    explicit LocationLookup(Database& db) {
        for (auto& r : db.query("SELECT LocalY, LocalX, Easting, Northing, Elevation FROM [Locations Table] ORDER BY ID")) {
            const auto key = make_key(r[0].as_double(), r[1].as_double());
            points_.try_emplace(key, MapPoint{r[2].as_double(), r[3].as_double(), r[4].as_double_or(kNullValue)});
        }
    }
    // Gives nullopt when no imported location rounds to the same tenth of a metre; callers then
    // compute the map position from the survey header's grid instead.
    std::optional<MapPoint> find(double local_y, double local_x) const {
        auto it = points_.find(make_key(local_y, local_x));
        if (it == points_.end()) return std::nullopt;
        return it->second;
    }

private:
    // Rounding to tenths lets small floating differences still match: 100.04 and 99.96 both give
    // the key 1000.
    static std::pair<long long, long long> make_key(double y, double x) {
        return {std::llround(y * 10.0), std::llround(x * 10.0)};
    }
    std::map<std::pair<long long, long long>, MapPoint> points_;
};

std::string coordinate(double v, int width) { return spaced_field(format_number(v, "0.0"), width); }

// Takes the statistics of the entry's variable over the rows first to first+count-1 and picks the
// one its value code names. A null result is written as "*" in the same 11-wide field, so the
// columns stay aligned.
std::string entry_field(const OutputJob& job, const EntryColumn& c, int first, int count) {
    CellStatistics s = row_statistics(job.arrays, job.survey.load, c.entry.value_code, first, count,
                                      c.entry.variable, c.units);
    const double v = statistic_value(s, c.entry.value_code);
    if (is_null_value(v)) return spaced_field("*", 11);
    return spaced_field(format_number(v, value_pattern(c.entry.value_code)), 11);
}

}  // namespace

// Returns 1 after writing and committing the file, 0 when the user cancels the path dialog, and -1
// after an error has been reported. The heading is built from the entries before anything is
// loaded, so the columns follow the order of the entries.
int write_xyz_output(OutputJob& job) {
    const OutputSurvey& sv = job.survey;
    const OutputSettings& st = job.settings;
    const bool gradient = array_type_from_text(sv.load.array_type) == ArrayType::gradient;
    const bool with_locations = gradient && st.use_locations;

    // Headings, each unique: the statistic suffix follows the variable's own label.
    std::string heading = "/   LocalX    LocalY";
    if (gradient) heading += "        East       North";
    if (with_locations) heading += "   Elevation";
    std::vector<EntryColumn> columns;
    for (const OutputEntry& e : st.entries) {
        VariableDescription d;
        describe_variable(e.variable, 0, sv.load, d);
        // The statistic suffix is appended to the variable's label, so the same variable picked
        // with two value codes still gets two distinct column names.
        std::string label = d.label + kSuffix[std::clamp(e.value_code, 0, 10)];
        heading += " " + align_right_min(label, 10);
        columns.push_back({e, mask_columns_for_variable(e.variable, sv.load.data_type, sv.load.array_type), d.units});
    }

    OutputPathRequest req;
    req.title = "Enter Name Output xyz Data File";
    req.filter = output_filter("Output data File", "xyz");
    req.default_path = output_default_path(st.folder, survey_file_stem(sv.database_path), "xyz");
    req.extension = "xyz";
    const auto path = ask_output_path(job.ui, req);
    if (!path) return 0;

    // The file is opened before the line is loaded, so an unwritable path is reported before any
    // loading work is done.
    OutputFile out(*path);
    if (!out.is_open()) {
        job.ui.message(write_failure("An error occured while writing data to the xyz output file", out));
        return -1;
    }
    std::vector<int> slots;
    for (const OutputEntry& e : st.entries) slots.push_back(e.variable);
    // Each entry's variable is a slot to load. Gradient surveys put every line in one file, so
    // "ALL" is loaded for them.
    if (!load_output_line(job, gradient ? "ALL" : st.line, "", slots)) return -1;
    const LineArrays& a = job.arrays;
    const double spacing = a.current.a_spacing;

    // Stated electrodes follow the coordinates: y only where the line's
    // electrodes lie across more than one y.
    const bool stated = !a.stated.empty();
    const bool across = stated && stated_electrodes_across(a);
    if (stated) {
        // Inserts right after the LocalX/LocalY headings, the same place where each row puts its
        // stated fields after the coordinates.
        const std::size_t after = std::string("/   LocalX    LocalY").size();
        heading.insert(after, stated_position_heading(across, 12));
    }
    // The heading opens the file, so readers that take the first comment
    // line as column names find it.
    out.line(heading);
    std::optional<LocationLookup> locations;
    if (with_locations) locations.emplace(job.db);
    // Counts gradient rows whose coordinates matched no imported location. It only grows when a
    // lookup exists, and it is reported after a successful write.
    long unmatched = 0;
    std::string previous_line;

    // A negative first means the whole cell's rows. Otherwise first and count give one run of rows
    // with the same stated electrodes.
    auto write_row = [&](int p, int n, double x, double y, const std::string& line_value, int first = -1,
                         int count = 0) {
        if (first < 0) {
            first = a.cell_first_row(n, p);
            count = a.cell_row_count(n, p);
        }
        // A LINE header, and for gradient surveys the transmitter lines, is written only when the
        // trimmed line value changes. Consecutive rows of one line therefore share a single
        // header.
        if (trim_text(line_value) != previous_line) {
            previous_line = trim_text(line_value);
            out.line("LINE " + line_value);
            if (gradient) {
                auto rows = job.db.query("SELECT FixedTxX, FixedTxX2, FixedTxY FROM [Line List Table] WHERE Line = ?",
                                         {previous_line});
                if (!rows.empty()) {
                    const double tx1 = rows[0][0].as_double_or(kNullValue), tx2 = rows[0][1].as_double_or(kNullValue),
                                 ty = rows[0][2].as_double_or(kNullValue);
                    out.line("/ Tx Line = " + align_right(format_number(ty, "0.00"), 12) + "  Tx Station 1 = " +
                             align_right(format_number(tx1, "0.00"), 12) + "  Tx Station 2 = " +
                             align_right(format_number(tx2, "0.00"), 12));
                    std::string tx_line = "/";
                    int electrode = 1;
                    for (double station : {tx1, tx2}) {
                        // line_is_local_y decides the orientation: the transmitter station runs
                        // along the line and the fixed Tx value lies across it.
                        const double lx = st.line_is_local_y ? station : ty;
                        const double ly = st.line_is_local_y ? ty : station;
                        double e = 0, nn = 0;
                        std::optional<MapPoint> m = locations ? locations->find(ly, lx) : std::nullopt;
                        if (m) { e = m->easting; nn = m->northing; } else grid::local_to_map(sv.header, lx, ly, e, nn, kPi);
                        tx_line += " Tx Y" + std::to_string(electrode) + " = " + align_right(format_number(nn, "0.00"), 12) +
                                   " Tx X" + std::to_string(electrode) + " = " + align_right(format_number(e, "0.00"), 12);
                        ++electrode;
                    }
                    out.line(tx_line);
                }
            }
        }
        std::string row = coordinate(x, 10) + coordinate(y, 10);
        if (const StatedPositions* positions = a.stated_of(a.row(first))) row += stated_position_fields(*positions, across, 12);
        if (gradient) {
            double e = 0, nn = 0, z = kNullValue;
            std::optional<MapPoint> m = locations ? locations->find(y, x) : std::nullopt;
            if (m) { e = m->easting; nn = m->northing; z = m->elevation; }
            else {
                // Without use_locations there is no lookup, so the grid transform is used silently
                // and nothing is counted.
                if (locations) ++unmatched;
                grid::local_to_map(sv.header, x, y, e, nn, kPi);
            }
            row += coordinate(e, 12) + coordinate(nn, 12);
            // The elevation is "*" when the matched location had none, or when no location
            // matched.
            if (with_locations) row += is_null_value(z) ? spaced_field("*", 12) : coordinate(z, 12);
        }
        for (const EntryColumn& c : columns) row += entry_field(job, c, first, count);
        out.line(row);
        ++job.counter;
    };

    // The order in which the levels are visited when the survey is not gradient.
    const std::vector<int> levels = a.walk_levels(a.num_levels, stated);
    OutputPace pace(job, "XYZ output: cells", static_cast<long long>(a.num_plot_points) * static_cast<long long>(levels.size()));
    long long cell = 0;
    if (gradient) {
        // For gradient surveys the level is the outer loop, and the level's value is written as
        // the LINE value, so each level's rows come together under one header.
        for (int n = 1; n <= a.num_levels; ++n) {
            const double level = a.level_values[static_cast<std::size_t>(n)];
            for (int p = 1; p <= a.num_plot_points; ++p) {
                pace.step(cell++);
                // Empty cells are skipped, but they still advance the progress count.
                if (a.cell_row_count(n, p) <= 0) continue;
                const double pp = a.plot_point(p);
                const double x = st.line_is_local_y ? pp : level;
                const double y = st.line_is_local_y ? level : pp;
                write_row(p, n, x, y, align_right(format_number(level, "0"), 12));
            }
        }
    } else {
        // One LINE header for the survey line the file holds, not one for
        // every change of level.
        const std::string line_value = align_right(trim_text(st.line), 10);
        for (int p = 1; p <= a.num_plot_points; ++p) {
            for (int n : levels) {
                pace.step(cell++);
                if (a.cell_row_count(n, p) <= 0) continue;
                const double pp = a.plot_point(p);
                // The depth is the level times the a-spacing: level 3 at spacing 10 stands at 30.
                const double depth = n * static_cast<double>(spacing);
                const double x = st.line_is_local_y ? pp : depth;
                const double y = st.line_is_local_y ? depth : pp;
                if (!stated) {
                    write_row(p, n, x, y, line_value);
                    continue;
                }
                // A row per set of electrodes the cell holds. A gradient
                // level is no count of spacings: its rows stand at their
                // pseudo-depth.
                for (const auto& [first, count] : a.electrode_runs(*a.find_cell(n, p))) {
                    const StatedPositions* at = a.stated_of(a.row(first));
                    // Only levels at or above kShapeLevelBase take the stated pseudo-depth, and
                    // only when the run's first row has one. Other rows keep n times the spacing.
                    const double z = n >= kShapeLevelBase && at && at->pseudo_depth != kNullValue ? at->pseudo_depth
                                                                                                    : depth;
                    write_row(p, n, st.line_is_local_y ? pp : z, st.line_is_local_y ? z : pp, line_value, first, count);
                }
            }
        }
    }
    // A failed commit returns -1 before the path is recorded in job.written.
    if (!out.commit()) {
        job.ui.message(write_failure("An error occured while writing data to the xyz output file", out));
        return -1;
    }
    job.written.push_back(*path);
    // The unmatched count is shown only after the file has been committed.
    if (unmatched > 0) job.ui.message("Number of points with no matching locations: " + std::to_string(unmatched));
    return 1;
}

}  // namespace korvel
