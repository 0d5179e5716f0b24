/*
 * Builds the section grid: one row per level and one column per plot point, where each cell holds
 * a right-aligned text of one statistic of the readings at that station, plus a numeric value when
 * it can be coloured. build_section_table walks the loaded cells and asks section_cell_text for
 * each one, and that call also keeps the running minimum and maximum. compute_colour_classes then
 * bins the numeric cells into a histogram and cuts them into classes with equal counts. RIP
 * surveys use three columns (east, north, value), and stated-position surveys order their rows by
 * walking the levels. The gradient-position functions show, check and save the electrode positions
 * of one reading, then mark the arrays stale.
 */
#include "qc/section_view.h"

#include "database/engine.h"
#include "processing/geometry.h"
#include "shell/null_value.h"
#include "shell/number_text.h"
#include "shell/text_utils.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace korvel {

namespace {

// Every cell text is padded on the left to this width.
constexpr int kCellWidth = 8;

bool is_rip(const LineLoadSurvey& s) { return trim_text(s.array_type) == "RIP"; }

// The station and transmitter IDs of a RIP survey: shown as counts. In
// other surveys these slots hold time windows or harmonics.
bool rip_id_variable(const SectionRequest& r) {
    // Only variables 29 and 30 of a RIP survey are shown as counts.
    return is_rip(r.survey) && (r.variable == 29 || r.variable == 30);
}

bool is_gradient(const LineLoadSurvey& s) { return trim_text(s.array_type) == "Gradient Array"; }
bool is_stated(const LineLoadSurvey& s) { return trim_text(s.array_type) == kStatedPositionsArray; }
bool time_domain(const LineLoadSurvey& s) { return trim_text(s.data_type) == "Time Domain"; }

// A null count is shown as 0; any other count is shown without decimals.
std::string count_text(double v) { return is_null_value(v) ? "0" : format_number(v, "0"); }

// The name a count caption gives variables 0 and 1.
std::string variable_name(const SectionRequest& r) {
    const bool td = time_domain(r.survey);
    if (r.variable == 0) return td ? r.channel_label : "Raw Phase";
    return td ? "Total Chargeability" : "Decoupled Phase";
}

}  // namespace

// 1-based: a value goes into the first class whose limit is at or above it, so a value equal to a
// limit stays in that limit's class. A value above every limit falls into the last class.
int ColourClasses::class_of(double v) const {
    for (int c = 0; c < kSectionClasses; ++c)
        if (v <= limits[static_cast<std::size_t>(c)]) return c + 1;
    return kSectionClasses;
}

// The share of the counted values that bin i holds, as a percentage; 0 when nothing was counted.
double ColourClasses::bar_percent(int i) const {
    return counted > 0 ? 100.0 * static_cast<double>(bins[static_cast<std::size_t>(i)]) / static_cast<double>(counted)
                       : 0.0;
}

// In RIP tables only the last column maps to a station, always plot point 1, because columns 0 and
// 1 hold East and North. In other tables column c maps to plot point c+1. The level number comes
// from levels when the rows were walked, else from row+1.
bool SectionTable::station_at(int row, int column, int& n, int& p) const {
    if (row < 0 || row >= rows || column < 0 || column >= columns) return false;
    if (rip) {
        if (column != columns - 1) return false;
        p = 1;
    } else {
        p = column + 1;
    }
    n = levels.empty() ? row + 1 : levels[static_cast<std::size_t>(row)];
    return true;
}

// The reverse of station_at's level mapping; -1 for a level that has no row.
int SectionTable::row_of(int n) const {
    if (levels.empty()) return n >= 1 && n <= rows ? n - 1 : -1;
    // The rows go by depth, not by level number.
    const auto at = std::find(levels.begin(), levels.end(), n);
    return at != levels.end() ? static_cast<int>(at - levels.begin()) : -1;
}

// The branch is chosen by value code. A reciprocal count asks for forward and reverse counts by
// the code's sign. A total, or a RIP ID variable, gives a plain count. Any other code gives a
// statistic, and only a non-null statistic updates minimum and maximum; the first one sets both
// through have_values.
CellText section_cell_text(const LineArrays& arrays, const SectionRequest& r, int p, int n, bool& have_values,
                           double& minimum, double& maximum) {
    VariableDescription d;
    describe_variable(r.variable, r.value_code, r.survey, d);
    const int code = r.value_code;
    CellText out;
    std::string text;
    if (code == kValueReciprocalCount) {
        const CellStatistics forward = cell_statistics(arrays, r.survey, kValueReciprocalCount, p, n, r.variable, d.units);
        const CellStatistics reverse = cell_statistics(arrays, r.survey, -kValueReciprocalCount, p, n, r.variable, d.units);
        text = count_text(forward.value) + "/" + count_text(reverse.value);
    } else if (code == kValueTotal || rip_id_variable(r)) {
        const CellStatistics st = cell_statistics(arrays, r.survey, code, p, n, r.variable, d.units);
        text = count_text(st.value);
        out.numeric = true;
        out.value = is_null_value(st.value) ? 0.0 : st.value;
    } else {
        const CellStatistics st = cell_statistics(arrays, r.survey, code, p, n, r.variable, d.units);
        // A count with thresholds is shown as failed/total and is never numeric, so such cells are
        // never coloured.
        const bool failed_count = code == kValueCount && r.thresholds_applied;
        if (is_null_value(st.value)) {
            if (failed_count) {
                const long total = cell_statistics(arrays, r.survey, kValueTotal, p, n, r.variable, d.units).count;
                // With no passing value, every reading of the station failed, e.g. 4 readings give
                // "4/4". N/A means the station has no reading of this variable.
                text = total > 0 ? std::to_string(total) + "/" + std::to_string(total) : "N/A";
            } else {
                text = "      TN";
            }
        } else {
            if (!have_values) {
                minimum = maximum = st.value;
                have_values = true;
            } else {
                minimum = std::min(minimum, st.value);
                maximum = std::max(maximum, st.value);
            }
            if (failed_count) {
                const long total = cell_statistics(arrays, r.survey, kValueTotal, p, n, r.variable, d.units).count;
                // Failures are the readings that did not pass out of all readings: a total of 5
                // with 3 passing gives "2/5".
                text = std::to_string(total - st.count) + "/" + std::to_string(total);
            } else {
                // A count is shown truncated to a whole number; every other statistic is shown
                // with two decimals.
                text = code == kValueCount ? std::to_string(static_cast<long long>(std::trunc(st.value)))
                                           : format_number(st.value, "0.00");
                out.numeric = true;
                out.value = st.value;
            }
        }
    }
    out.text = align_right(text, kCellWidth);
    return out;
}

// Classes separate only when every limit is strictly above the one before it; a heavy bin that
// repeats a limit fails this test, and so does a NaN limit.
bool ColourClasses::separates() const {
    if (!valid) return false;
    for (int k = 1; k < kSectionClasses; ++k)
        if (!(limits[static_cast<std::size_t>(k)] > limits[static_cast<std::size_t>(k - 1)])) return false;
    return true;
}

// The bin width spreads kHistogramBins bin centres from minimum to maximum, so the minimum falls
// in bin 1 and the maximum in bin kHistogramBins. A value is placed by rounding
// (v-minimum)/width+1, with ties going to the even bin. A range with no width, or with NaN in it,
// returns classes that are not valid.
ColourClasses compute_colour_classes(const std::vector<SectionCell>& cells, double minimum, double maximum) {
    ColourClasses c;
    if (!(minimum < maximum)) return c;
    c.minimum = minimum;
    c.maximum = maximum;
    c.width = (maximum - minimum) / (kHistogramBins - 1);
    for (const SectionCell& cell : cells) {
        if (!cell.numeric || cell.value < minimum || cell.value > maximum) continue;
        const long long bin = round_half_even((cell.value - minimum) / c.width + 1);
        if (bin < 1 || bin > kHistogramBins) continue;
        ++c.bins[static_cast<std::size_t>(bin - 1)];
        ++c.counted;
    }
    // Too few counted values leave the classes invalid, and the cells stay uncoloured.
    if (c.counted < kMinimumClassValues) return c;
    // Each class is meant to hold an equal share of the counted values.
    const double quarter = static_cast<double>(c.counted) / kSectionClasses;
    double assigned = 0;
    long cumulative = 0;
    int next = 0;
    for (int bin = 1; bin <= kHistogramBins && next < kSectionClasses; ++bin) {
        cumulative += c.bins[static_cast<std::size_t>(bin - 1)];
        // A bin holding more than a quarter closes several classes at once.
        while (next < kSectionClasses && static_cast<double>(cumulative) - assigned >= quarter) {
            // The limit is the centre of the bin where the running count first reaches the next
            // share. For example, with a share of 2 and bins holding 1 and then 3, bin 2 brings
            // the count to 4. That closes two classes at once, and both get the same limit.
            c.limits[static_cast<std::size_t>(next++)] = minimum + (bin - 1) * c.width;
            assigned += quarter;
        }
    }
    c.valid = true;
    return c;
}

// Only count codes get caption text. Any other code gives an empty caption, apart from the RIP
// suffix, and an empty caption hides its label.
std::string section_caption(const SectionRequest& r) {
    std::string caption;
    const int code = r.value_code;
    if (code == kValueCount || code == kValueReciprocalCount) {
        const bool eight = code == kValueCount;
        if (!r.thresholds_applied) {
            caption = eight ? "Number Skipped / Total Number (No Thresholds applied)"
                            : "Number Tx<Rx / Number Tx>Rx with No Thresholds applied";
        } else if (r.variable == 0 || r.variable == 1) {
            const std::string name = variable_name(r);
            if (eight) caption = "Number Failed Type B " + name + " Thresholds / Total Number";
            else if (r.variable == 0) caption = "Number Tx<Rx / Number Tx>Rx with  Type B " + name + " Thresholds Applied";
            else caption = "Number Tx<Rx / Number Tx>Rx with Type B " + name + " Thresholds Applied";
        } else if (r.variable == 2) {
            caption = eight ? "Number Failed Type B Apparent Resistivity Thresholds / Total Number"
                            : "Number Tx<Rx / Number Tx>Rx with  Type B Apparent Resistivity Thresholds Applied";
        } else {
            caption = eight ? "Number Failed Type A Thresholds / Total Number"
                            : "Number Tx<Rx / Number Tx>Rx with  Type A Thresholds Applied";
        }
    }
    if (is_rip(r.survey)) caption += " Transmitter ID : " + r.rip_transmitter + " Channel : " + r.rip_channel;
    return caption;
}

// RIP rows show the level's value as a whole number. Stated-position rows show "n=" below
// kShapeLevelBase and their shape label from there up. Gradient rows show a coordinate: on a line
// named "L5E", level -120 becomes "120W".
std::string section_row_header(const LineArrays& a, const SectionRequest& r, int n) {
    if (is_rip(r.survey)) return format_number(a.level_values[static_cast<std::size_t>(n)], "0");
    if (is_stated(r.survey)) return n < kShapeLevelBase ? "n=" + std::to_string(n) : stated_level_label(n);
    if (!is_gradient(r.survey)) return "n=" + std::to_string(n);
    // A gradient level is the line's coordinate: the sign gives the letter, the
    // current line's name whether the lines run east-west or north-south.
    const std::string upper = to_upper(a.current.line);
    const bool east_west = upper.find_first_of("EW") != std::string::npos;
    const double level = a.level_values[static_cast<std::size_t>(n)];
    const char* letter = level < 0 ? (east_west ? "W" : "S") : (east_west ? "E" : "N");
    return format_number(std::fabs(level), "0") + letter;
}

// cell_first_row returns 0 when the station has no rows, so nothing is checked then. Each row is
// described by its rounded block (when not null), its date (when not zero) and its mask texts; the
// first row that row_marked accepts makes the station marked.
bool station_marked(const LineArrays& a, const SectionSelection& marks, int n, int p) {
    const int first = a.cell_first_row(n, p), count = a.cell_row_count(n, p);
    for (int i = first; first > 0 && i < first + count; ++i) {
        const LineRow& row = a.row(i);
        MarkedRow m;
        if (!is_null_value(row.values[kBlockSlot])) m.block = std::llround(row.values[kBlockSlot]);
        if (row.time != 0) m.date = row.time;
        for (int k = 0; k < kMaskSlotCount; ++k) m.masks[static_cast<std::size_t>(k)] = row.masks[static_cast<std::size_t>(k)].text();
        if (row_marked(marks, m)) return true;
    }
    return false;
}

// The same order of branches as section_cell_text, so the legend always matches the cell texts.
std::string section_cell_legend(const SectionRequest& r) {
    const char* const blank = "A blank cell: no reading at that station.";
    const char* const no_value =
        "TN: the station has readings but none with a value that passes the mask.";
    const int code = r.value_code;
    if (code == kValueReciprocalCount)
        return std::string("a/b: readings with Tx<Rx / readings with Tx>Rx passing the mask. ") + blank;
    if (code == kValueTotal || rip_id_variable(r)) return std::string("Each cell: the number of readings. ") + blank;
    if (code == kValueCount && r.thresholds_applied)
        return std::string("a/b: readings failing the thresholds / all readings of the station. "
                           "N/A: the station has no reading of this variable. ") + blank;
    if (code == kValueCount) return std::string("Each cell: the number of readings passing the mask. ") + no_value + " " + blank;
    return std::string(no_value) + " " + blank;
}

SectionTable build_section_table(const LineArrays& a, const SectionRequest& r,
                                 const std::function<void()>& keep_alive) {
    SectionTable t;
    t.cell_legend = section_cell_legend(r);
    t.rip = is_rip(r.survey);
    t.gradient = is_gradient(r.survey);
    // Rows are the line's level count, unless stated positions replace them with the walked
    // levels, in walk order.
    t.rows = a.num_levels;
    if (is_stated(r.survey)) {
        t.levels = a.walk_levels(a.num_levels, true);
        t.rows = static_cast<int>(t.levels.size());
    }
    if (t.rip) {
        t.corner = "RxID";
        t.column_headers = {"East", "North", ""};
    } else {
        for (int p = 1; p <= a.num_plot_points; ++p) t.column_headers.push_back(format_number(a.plot_point(p), "0.0"));
    }
    t.columns = static_cast<int>(t.column_headers.size());
    // Row-major, with one default cell per row and column slot.
    t.cells.assign(static_cast<std::size_t>(t.rows) * static_cast<std::size_t>(t.columns), SectionCell{});
    // Outside RIP and gradient surveys, rows start hidden and are shown once a cell lands in them.
    t.row_hidden.assign(static_cast<std::size_t>(t.rows), !t.rip && !t.gradient);
    for (int row = 0; row < t.rows; ++row)
        t.row_headers.push_back(section_row_header(a, r, t.levels.empty() ? row + 1 : t.levels[static_cast<std::size_t>(row)]));
    t.caption = section_caption(r);

    const bool marking = r.marks && r.marks->marking_active;
    std::size_t walked = 0;
    std::unordered_map<int, int> row_of_level;
    for (std::size_t k = 0; k < t.levels.size(); ++k) row_of_level.emplace(t.levels[k], static_cast<int>(k));
    for (const LineCell& c : a.cells()) {
        // The callback runs once every 256 cells.
        if (keep_alive && (++walked & 255) == 0) keep_alive();
        const auto found = row_of_level.find(c.n);
        const int row = t.levels.empty() ? t.row_of(c.n) : found == row_of_level.end() ? -1 : found->second;
        // Cells with no row, or with a plot point outside the loaded range, are skipped.
        if (row < 0 || c.p < 1 || c.p > a.num_plot_points) continue;
        const CellText ct = section_cell_text(a, r, c.p, c.n, t.have_values, t.minimum, t.maximum);
        SectionCell& cell = t.cell(row, t.value_column(c.p));
        cell.text = ct.text;
        cell.value = ct.value;
        cell.numeric = ct.numeric;
        cell.marked = marking && station_marked(a, *r.marks, c.n, c.p);
        t.row_hidden[static_cast<std::size_t>(row)] = false;
        if (t.rip) {
            const LineRow& first = a.row(c.first_row);
            // RIP rows take their East and North texts from slots 12 and 13 of the station's first
            // row.
            t.cell(row, 0).text = format_number(first.values[12], "0.0");
            t.cell(row, 1).text = format_number(first.values[13], "0.0");
        }
    }

    VariableDescription d;
    describe_variable(r.variable, r.value_code, r.survey, d);
    // The caption the user chose the variable by; its field name only when there is none.
    t.histogram_title = "Histogram for " + (r.variable_caption.empty() ? d.field : r.variable_caption);
    t.histogram_units = d.units;
    // Failed/total counts carry no numeric value, so no classes are built for these codes.
    const bool count_code = r.value_code >= kValueCount && r.thresholds_applied;
    if (t.have_values && t.maximum > t.minimum && !count_code) {
        t.classes = compute_colour_classes(t.cells, t.minimum, t.maximum);
        if (t.classes.valid)
            for (SectionCell& cell : t.cells)
                if (cell.numeric) cell.colour_class = t.classes.class_of(cell.value);
    }
    return t;
}

// One entry per reading at the station, numbered from 1. A reading whose mask text, in any mask
// column of the variable, does not start with 'R' gets '*' before its value.
std::vector<StationReading> station_readings(const LineArrays& a, const SectionRequest& r, int n, int p) {
    std::vector<StationReading> out;
    const std::vector<int> columns = mask_columns_for_variable(r.variable, r.survey.data_type, r.survey.array_type);
    const int first = a.cell_first_row(n, p), count = a.cell_row_count(n, p);
    for (int i = 0; first > 0 && i < count; ++i) {
        const LineRow& row = a.row(first + i);
        bool fails = false;
        for (int k : columns) fails = fails || row.masks[static_cast<std::size_t>(k)].text().rfind('R', 0) != 0;
        StationReading s;
        s.number = std::to_string(i + 1);
        s.direction = row.sense < 0 ? "Tx>Rx" : "Tx<Rx";
        s.value = (fails ? "*" : "") + format_general_single(row.values[static_cast<std::size_t>(r.variable)]);
        out.push_back(std::move(s));
    }
    return out;
}

// ---------------------------------------------------------------- gradient positions

GradientPositions gradient_positions_of(const LineRow& row) {
    // Slots 10 to 13 hold C1, C2, P1 and P2, and texts 5 and 4 hold the transmitter and receiver
    // Y; save_gradient_positions writes to the same slots.
    GradientPositions g;
    g.tx_c1 = format_number(row.values[10], "0.0");
    g.tx_c2 = format_number(row.values[11], "0.0");
    g.rx_p1 = format_number(row.values[12], "0.0");
    g.rx_p2 = format_number(row.values[13], "0.0");
    g.tx_y = trim_text(row.texts[5]);
    g.rx_y = trim_text(row.texts[4]);
    return g;
}

// Returns the first problem found as its message, or an empty text when there is none. The boxes
// are checked for numbers in the order listed. Receiver and transmitter electrodes must be apart
// in the plane: with Tx Y 0 and Rx Y 50, P1 may equal C1.
std::string check_gradient_positions(const GradientPositions& b) {
    const std::pair<const std::string*, const char*> boxes[] = {
        {&b.tx_c1, "The Tx C1 location is invalid"}, {&b.tx_c2, "The Tx C2 location is invalid"},
        {&b.tx_y, "The Tx Y location is invalid"},   {&b.rx_p1, "The Rx P1 location is invalid"},
        {&b.rx_p2, "The Rx P2 location is invalid"}, {&b.rx_y, "The Rx Y location is invalid"}};
    for (const auto& [text, message] : boxes)
        if (!is_numeric(*text)) return message;
    const double c1 = to_double(b.tx_c1), c2 = to_double(b.tx_c2), p1 = to_double(b.rx_p1), p2 = to_double(b.rx_p2);
    if (c1 == c2) return "The Tx C1 location cannot be the same as the C2 location";
    const double dy = to_double(b.rx_y) - to_double(b.tx_y);
    const auto apart = [dy](double x1, double x2) { return std::sqrt((x1 - x2) * (x1 - x2) + dy * dy) != 0; };
    if (!apart(p1, c1)) return "The Rx P1 location cannot be the same as the Tx C1 location";
    if (!apart(p2, c1)) return "The Rx P2 location cannot be the same as the Tx C1 location";
    if (!apart(p1, c2)) return "The Rx P1 location cannot be the same as the Tx C2 location";
    if (!apart(p2, c2)) return "The Rx P2 location cannot be the same as the Tx C2 location";
    return {};
}

std::string save_gradient_positions(Database& db, LineArrays& arrays, int row_index, const GradientPositions& b,
                                    const std::string& data_type) {
    // A refusal returns before anything is written.
    if (std::string message = check_gradient_positions(b); !message.empty()) return message;
    LineRow& row = arrays.row(row_index);
    ResistivitySurvey survey;
    survey.array = ArrayType::gradient;
    survey.complex_resistivity = is_complex_resistivity(data_type);
    ResistivityReading reading;
    reading.c1 = to_double(b.tx_c1);
    reading.c2 = to_double(b.tx_c2);
    reading.p1 = to_double(b.rx_p1);
    reading.p2 = to_double(b.rx_p2);
    reading.transmitter_line = to_double(b.tx_y);
    reading.base_line = to_double(b.rx_y);
    // The loaded row's slots differ by data type (and may hold only the
    // variables of a statistics load): the reading's columns are read by name.
    const auto stored = db.query(std::string("SELECT TransmitterCurrent, ") +
                                     (survey.complex_resistivity ? "MAG_1" : "PrimaryVoltage") +
                                     " FROM [Readings Data Table] WHERE ID = ?",
                                 {Value(row.id)});
    // Both primary voltage and magnitude take the second column: PrimaryVoltage in time domain,
    // MAG_1 in complex resistivity.
    if (!stored.empty()) {
        reading.current = stored[0][0].as_double_or(kNullValue);
        reading.primary_voltage = reading.magnitude = stored[0][1].as_double_or(kNullValue);
    }
    double rho = kNullValue;
    // Without a usable current and voltage, the apparent resistivity written is the null value.
    if (!is_null_value(reading.current) && reading.current != 0 && !is_null_value(reading.primary_voltage))
        rho = recalculated_apparent_resistivity(survey, reading, nullptr, nullptr);
    // The midpoint of the receiver electrodes: P1 100 and P2 200 give 150.
    const double plot_point = (reading.p1 + reading.p2) / 2;
    db.execute("UPDATE [Readings Data Table] SET C1 = ?, C2 = ?, TransmitterLine = ?, P1 = ?, P2 = ?, BaseLine = ?, "
               "PlotPoint = ?, ApparentResistivity = ? WHERE ID = ?",
               {Value(reading.c1), Value(reading.c2), Value(reading.transmitter_line), Value(reading.p1),
                Value(reading.p2), Value(reading.base_line), Value(plot_point), Value(rho), Value(row.id)});
    // The loaded row is updated in place, stored as float, so the open line shows the new
    // positions.
    row.values[10] = static_cast<float>(reading.c1);
    row.values[11] = static_cast<float>(reading.c2);
    row.values[12] = static_cast<float>(reading.p1);
    row.values[13] = static_cast<float>(reading.p2);
    row.values[2] = static_cast<float>(rho);
    row.texts[5] = trim_text(b.tx_y);
    row.texts[4] = trim_text(b.rx_y);
    // The plot point moved, so the cells no longer index the rows as loaded:
    // the next display loads the line again.
    arrays.invalidate();
    return {};
}

}  // namespace korvel
