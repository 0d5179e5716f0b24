#pragma once
// The colour pseudosection of the loaded line: every station as a coloured
// cell at its true plot point (x) and its level (y: N level; a gradient
// survey's receiver lines; a RIP survey's receivers; for measurements at
// stated positions only the levels that hold a station), the value being
// the same station statistic the data section shows.
//
//   PseudosectionRequest r{survey, 2, kValueMean, "Apparent Resistivity (ohm.m)"};
//   Pseudosection s = build_pseudosection(arrays, r);   // after load_survey_line
//   int k = s.station_at(x, y);                         // the cell under the mouse
//
// Cells are painted on a regular grid (`grid`) fine enough that every
// station keeps its own column span: a station covers half its row's
// station spacing on each side, at most half the a spacing, so the shifted
// rows of a dipole-dipole line lie as bricks, a missing station leaves a
// hole and stations far apart keep the gap between them.
//
// Colour limits, once there are 20 values or more: a quarter of the central
// spread beyond the 1st and 99th percentiles of the stations' values (in
// decades for a log scale), but never beyond the values themselves. One
// wild value is cut off without squeezing every other cell into one
// colour, while an anomaly that merely stands out keeps its colours; values
// beyond draw in the end colours. Fewer values: their extremes. Apparent
// resistivity (mean, median, minimum, maximum) is scaled logarithmically
// over its positive values (a value of zero or below is counted in
// off_scale and shown apart); everything else linearly, and counts are
// never cut off.

#include "database/line_loader.h"

#include <functional>
#include <string>
#include <vector>

namespace korvel {

struct PseudosectionRequest {
    LineLoadSurvey survey;
    int variable = 2;                // variable index of the line arrays
    int value_code = kValueMean;     // 0 "Mean" .. 10 "Total Readings"
    std::string variable_name;       // as the variable list names it; empty: field and units
};

struct PseudosectionStation {
    int p = 0, n = 0;                // plot-point index, level index
    double x = 0;                    // plot point
    int row = 0;                     // 0-based row (n - 1, or the rank of n among the levels drawn)
    double y() const { return row + 1.0; }  // where the row is drawn
    double left = 0, right = 0;      // x extent of the drawn cell
    bool has_value = false;          // a used reading holds a value
    double value = kNullValue;
    long readings = 0;               // readings at the station
    long failed = 0;                 // readings failing a threshold (SKPA, SKPB) on the variable
    long skipped = 0;                // readings otherwise not used (field or user skips)
};

struct Pseudosection {
    std::string title;               // the line, variable and value
    std::string scale_label;         // colour scale legend: variable name and unit, value
    std::string x_label = "Plot point (m)";
    std::string y_label;             // "N level", "Receiver line" or "Receiver"
    std::string units;
    std::vector<std::string> row_labels;  // [row]
    bool counts = false;             // the value is a count (codes 8-10)
    bool log_scale = false;
    bool have_values = false;
    double low = 0, high = 1;        // colour scale limits
    double minimum = 0, maximum = 0; // of the values
    // Stations whose value a logarithmic scale cannot place (zero or
    // negative apparent resistivity, real data with remote electrodes): the
    // view marks them apart instead of painting them in the lowest colour.
    long off_scale = 0;
    bool is_off_scale(const PseudosectionStation& st) const { return log_scale && st.has_value && !(st.value > 0); }

    std::vector<PseudosectionStation> stations;
    // The painting grid: column j covers [grid_left + j*grid_step, + grid_step),
    // row r is drawn at y = r + 1; each grid cell holds a station index or -1.
    int grid_columns = 0, grid_rows = 0;
    double grid_left = 0, grid_step = 1;
    std::vector<int> grid;

    int rows() const { return grid_rows; }
    int grid_station(int column, int row) const {
        return grid[static_cast<std::size_t>(row) * static_cast<std::size_t>(grid_columns) +
                    static_cast<std::size_t>(column)];
    }
    // The station drawn at plot coordinates (x, y), or -1.
    int station_at(double x, double y) const;
};

// keep_alive, when given, is called every few hundred stations.
Pseudosection build_pseudosection(const LineArrays& arrays, const PseudosectionRequest& request,
                                  const std::function<void()>& keep_alive = {});

// The colour limits of a set of values, by the rules above.
struct ScaleLimits {
    double low = 0, high = 1;
    bool log_scale = false;
};
ScaleLimits colour_scale_limits(std::vector<double> values, bool log_scale, bool counts);

// One line describing a station, for the status text and the tooltip:
// "Plot point 125.0, n=3: 245.30 ohm-m (4 readings, 1 failed a threshold)".
std::string describe_station(const Pseudosection& section, int station);

}  // namespace korvel
