#pragma once
// The data section of the loaded line: one cell per station (plot-point
// column, level row; a gradient survey's rows are its receiver lines, a RIP
// survey's its receivers), each holding a statistic of the station's used
// readings as an 8-character text, the four colour classes of the plotted
// values and their histogram.
//
//   SectionRequest r{survey, variable, value_code, thresholds_applied, ...};
//   SectionTable t = build_section_table(arrays, r);   // after load_survey_line
//   if (t.classes.valid) colour = t.cell(row, column).colour_class;
//
// The colour classes are worked out from the numbers the cells show, not
// from their texts: a text cut to 8 characters loses a large value's
// magnitude.

#include "database/line_loader.h"
#include "qc/data_selection.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace korvel {

inline constexpr int kSectionClasses = 4;
inline constexpr int kHistogramBins = 100;
// Fewer plotted values than this give no colour classes.
inline constexpr int kMinimumClassValues = 10;

// What to show and how the survey stands.
struct SectionRequest {
    LineLoadSurvey survey;
    int variable = 0;             // variable index of the line arrays
    int value_code = kValueCount; // 0 "Mean" .. 10 "Total Readings"
    bool thresholds_applied = false;  // a threshold set is current
    std::string channel_label;    // selected time channel ("M12", "Mx", "Newmont M")
    std::string variable_caption; // the variable as its list names it ("Decay Misfit (%)"); titles the histogram
    std::string rip_transmitter, rip_channel;  // RIP choosers' texts
    const SectionSelection* marks = nullptr;   // section marking, when active
};

struct SectionCell {
    std::string text;             // 8 characters; empty for a station without readings
    double value = kNullValue;    // the number shown, unrounded
    bool numeric = false;         // the text is a number (colour classes and histogram)
    bool marked = false;          // meets the section marking
    int colour_class = 0;         // 1..4 once classes exist, 0 otherwise
};

struct ColourClasses {
    bool valid = false;           // at least 10 values were counted
    double minimum = 0, maximum = 0, width = 0;
    std::array<double, kSectionClasses> limits{};
    std::array<long, kHistogramBins> bins{};  // bins[0] is bin 1
    long counted = 0;
    // 1..4: the first class whose limit the value does not exceed, else 4.
    int class_of(double v) const;
    // Every class has a range of its own: a few wild values crowd the
    // histogram into one bin and give several classes one limit.
    bool separates() const;
    // Bar i (0-based) of the histogram: per cent of the counted values.
    double bar_percent(int i) const;
    double bar_position(int i) const { return minimum + i * width; }
};

struct SectionTable {
    bool rip = false;
    bool gradient = false;
    int rows = 0;                  // level rows
    int columns = 0;               // data columns (RIP: East, North and the value)
    std::string corner;            // fixed top-left cell ("" or "RxID")
    std::vector<std::string> column_headers;  // [columns]
    std::vector<std::string> row_headers;     // [rows]
    std::vector<bool> row_hidden;             // [rows]: levels with no station on this line
    // [rows]: the level of each row where only the levels holding a station
    // have rows (measurements at stated positions, whose levels name shapes
    // and lie far apart), shallow to deep; empty where row r is level r + 1.
    std::vector<int> levels;
    std::vector<SectionCell> cells;           // [row * columns + column]
    bool have_values = false;      // a value entered the running range
    double minimum = 0, maximum = 0;
    ColourClasses classes;
    std::string caption;           // frame caption for counts; empty otherwise
    std::string histogram_title, histogram_units;
    std::string cell_legend;       // what the cell texts mean (section_cell_legend)

    SectionCell& cell(int row, int column) { return cells[static_cast<std::size_t>(row * columns + column)]; }
    const SectionCell& cell(int row, int column) const {
        return cells[static_cast<std::size_t>(row * columns + column)];
    }
    // The data column of the station values (RIP: the last column).
    int value_column(int p) const { return rip ? columns - 1 : p - 1; }
    // The station of a data cell: level index n, plot-point index p; false
    // for a RIP position column.
    bool station_at(int row, int column, int& n, int& p) const;
    // The row of level n; -1 when it has none.
    int row_of(int n) const;
};

// What the texts a cell of this section can show mean, for the legend under
// the grid: the codes standing in place of a value ("TN", "N/A") and the
// counts written "a/b".
std::string section_cell_legend(const SectionRequest& r);

// The texts of one cell and the running range, as the section shows them.
struct CellText {
    std::string text;
    double value = kNullValue;
    bool numeric = false;
};
CellText section_cell_text(const LineArrays& arrays, const SectionRequest& request, int p, int n,
                           bool& have_values, double& minimum, double& maximum);

// Fills the bins and the four class limits from the numeric cells within
// minimum..maximum; classes.valid stays false with fewer than 10 values.
ColourClasses compute_colour_classes(const std::vector<SectionCell>& cells, double minimum, double maximum);

// The caption of the frame for the value code (empty for non-counts).
std::string section_caption(const SectionRequest& request);

// Row header of a level: "n=" + level; gradient: the receiver line value and
// its direction letter; RIP: the receiver ID.
std::string section_row_header(const LineArrays& arrays, const SectionRequest& request, int n);

// The whole section of the loaded line.
// keep_alive, when given, is called every few hundred cells (a whole
// survey's take long enough that the window must turn meanwhile).
SectionTable build_section_table(const LineArrays& arrays, const SectionRequest& request,
                                 const std::function<void()>& keep_alive = {});

// One row of the station listing: "n", "Dir", "Value" ("*" in front of a
// value that one of the variable's mask columns does not pass).
struct StationReading {
    std::string number, direction, value;
};
std::vector<StationReading> station_readings(const LineArrays& arrays, const SectionRequest& request, int n,
                                             int p);

// Whether a station meets the section marking (any of its rows does).
bool station_marked(const LineArrays& arrays, const SectionSelection& marks, int n, int p);

// ---------------------------------------------------------------- gradient positions

// The boxes of the gradient position frame, as typed.
struct GradientPositions {
    std::string tx_c1, tx_c2, tx_y, rx_p1, rx_p2, rx_y;
};
// The boxes filled from a reading of the loaded line.
GradientPositions gradient_positions_of(const LineRow& row);
// The first message the boxes fail with, or empty.
std::string check_gradient_positions(const GradientPositions& boxes);
// Checks the boxes, computes the reading's apparent resistivity and writes
// the positions to its Readings Data Table row (by ID) and to the loaded
// row. The current and the voltage are the reading's own columns for the
// survey's data type (PrimaryVoltage, or MAG_1 for complex resistivity).
// Returns the failure's message (nothing written) or empty.
std::string save_gradient_positions(Database& db, LineArrays& arrays, int row, const GradientPositions& boxes,
                                    const std::string& data_type);

}  // namespace korvel
