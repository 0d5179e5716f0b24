#pragma once
// The line loader: one survey line (a gradient survey's lines all at once,
// or one RIP transmitter and channel) held in memory for every display,
// statistic and output, with the mask codes of its readings.
//
//   LineArrays arrays;                                  // owned by the application
//   LineLoadSurvey s{array_type, data_type, channel, windows};
//   if (load_survey_line(db, arrays, s, "L100", "", ui) == 0) {
//       for (const LineCell& c : arrays.cells()) {      // every non-empty cell
//           CellStatistics st = cell_statistics(arrays, s, kValueCount, c.p, c.n, 2, "ohm-m");
//       }
//   }
//
// Plot-point index p runs 1..num_plot_points, level index n 1..num_levels,
// row slot i 1..num_rows() (slot 0 is unused, so the indices read as they
// are counted everywhere else). An empty cell reads first row -1, count 0;
// the rows of a cell are consecutive slots.

#include "database/section_marking.h"
#include "shell/null_value.h"
#include "shell/vocabulary.h"

#include <array>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace korvel {

struct RunState;

class Database;
class Interaction;

inline constexpr int kRowValueCount = 68;  // row_values[0..67]
inline constexpr int kRowTextCount = 6;    // row_texts[0..5]
inline constexpr int kMaskSlotCount = 5;   // FieldMask, Mask_A..Mask_D / Mask_U, Mask_UA..Mask_UD
inline constexpr int kFirstWindowSlot = 20;
inline constexpr int kWindowSlotEnd = 65;  // time-domain windows fill kFirstWindowSlot .. 64
// Time domain: the decay-curve checks' results of each reading.
inline constexpr int kSlotDecayMisfit = 65;
inline constexpr int kSlotDecayDeviation = 66;
// Every data type: the reading's reciprocal error of resistance (%).
inline constexpr int kSlotReciprocalError = 67;

// A four-character mask code, blank padded ("RAW ", "SKPA", "    ").
class MaskCode {
public:
    MaskCode() { c_.fill(' '); }
    MaskCode(std::string_view text);  // trailing blanks ignored, cut to four
    std::string text() const;         // without trailing blanks ("" for a blank code)
    // The reading is used under this code: it begins "RAW".
    bool used() const { return c_[0] == 'R' && c_[1] == 'A' && c_[2] == 'W'; }
    bool skipped() const { return c_[0] == 'S' && c_[1] == 'K' && c_[2] == 'P'; }
    bool blank() const { return c_[0] == ' ' && c_[1] == ' ' && c_[2] == ' ' && c_[3] == ' '; }
    bool operator==(std::string_view text) const { return *this == MaskCode(text); }
    bool operator==(const MaskCode& o) const { return c_ == o.c_; }

private:
    std::array<char, 4> c_;
};

// One reading of the loaded line.
struct LineRow {
    long long id = 0;  // the reading's ID, also its Mask Flag row's ID
    long sense = 0;    // ReadingSense
    double time = 0;   // ReadingDateTime, day number
    std::array<float, kRowValueCount> values{};   // by variable index
    std::array<std::string, kRowTextCount> texts; // Attenuator, Gain "000", Filter, SoftwareVersion, BaseLine, TransmitterLine
    std::array<MaskCode, kMaskSlotCount> masks;       // FieldMask, Mask_A, Mask_B, Mask_C, Mask_D
    std::array<MaskCode, kMaskSlotCount> user_masks;  // Mask_U, Mask_UA, Mask_UB, Mask_UC, Mask_UD
    bool has_mask_row = false;  // false: no Mask Flag row with the reading's ID
    // A survey of stated electrode positions: the reading's slot in
    // LineArrays::stated (0: none). An index rather than the positions
    // themselves, so that the rows of every other survey stay as small.
    int stated = 0;
};

// A reading's electrodes as the receiver stated them (surveys of array
// "Electrode Positions"): A B M N in three dimensions, which of them are
// remote, and the values the import derived from them.
struct StatedPositions {
    std::array<double, 4> x{}, y{}, z{};  // A B M N
    int remote = 0;                       // bit 0 A, 1 B, 2 M, 3 N
    double geometric_factor = kNullValue;  // the half-space K of these positions
    double resistance = kNullValue;        // V / I with its sign
    double pseudo_depth = kNullValue;
    bool is_remote(int electrode) const { return (remote >> electrode) & 1; }
    // The same four electrodes (positions within 1 mm): one datum.
    bool same_electrodes(const StatedPositions& other) const;
};

// A non-empty cell (a station): plot-point index, level index and its rows.
struct LineCell {
    int p = 0;
    int n = 0;
    int first_row = -1;
    int row_count = 0;
};

// The current-line values, taken from the line's Line List row.
struct CurrentLineValues {
    std::string line;
    float a_spacing = 0;
    std::string tx_model, tx_serial, rx_model, rx_serial, firmware;
    float base_frequency = 0;
    std::string array_type, data_type, generator, operator_name, job_number;
    // Read for gradient (all three) and pole-dipole (x, y) lines only;
    // otherwise they keep their values (null after a database closes).
    float fixed_tx_x = static_cast<float>(kNullValue);
    float fixed_tx_x2 = static_cast<float>(kNullValue);
    float fixed_tx_y = static_cast<float>(kNullValue);
};

inline constexpr std::size_t kBlockSlot = 8;  // BlockNumber; -99999 when the reading has none

// A RIP channel entry ("IP Az :  90"): the reading data type (first token)
// and the receiver azimuth (what follows the second and third tokens).
struct RipChannel {
    std::string data_type;
    double azimuth = 0;
};
RipChannel split_rip_channel(const std::string& descriptor);

// What the loader needs to know of the survey.
struct LineLoadSurvey {
    std::string array_type;    // survey array type ("Gradient Array", "RIP", ...)
    std::string data_type;     // "Time Domain" or "Complex Resistivity"
    int mask_channel = -1;     // selected time channel: -1 Mx, -2 Mu, k >= 0 window k
    WindowRange windows;       // time-domain windows of the data
    bool section_shown = false;  // the section display is up (allows the reload short cut)
    bool override_app_res = false;  // "Override &Apparent Resistivity Thresholds" checked
    // Mask generation: only variables 0, 1 and 2 and the mask codes are read;
    // the other values, the texts and the block and date range are left empty.
    bool statistics_only = false;
    // Outputs: only these value slots are read (empty: every slot); the
    // texts and the block and date range are then left empty as well.
    std::vector<int> value_slots;
    // Mask generation that holds every Mask Flag row's codes itself: the
    // rows are not read with the readings. Each loaded row's codes are left
    // blank and has_mask_row says only that its ID is a whole number, by
    // which the caller finds its row (or clears the flag).
    bool masks_from_caller = false;
};

// The line arrays: what the last successful load holds.
class LineArrays {
public:
    CurrentLineValues current;
    // The section marking selection; the loader reports each line's ranges to it.
    SectionSelection selection;
    int num_plot_points = 0;
    int num_levels = 0;
    std::vector<double> plot_points;   // [1..num_plot_points], ascending
    std::vector<double> level_values;  // [1..num_levels]: gradient NLevels (descending), RIP RxIDs
    std::vector<LineRow> rows;         // [1..num_rows()]
    // Stated-position surveys: each row's electrodes, [1..num_rows()] by
    // LineRow::stated; empty for every other array.
    std::vector<StatedPositions> stated;
    // The line's block and date range (step "summary" of the load).
    long min_block = 0, max_block = 0;
    double min_date = 0, max_date = 0;

    bool line_loaded = false;   // the arrays hold the current selection
    bool masks_loaded = false;
    long missing_mask_rows = 0;  // readings with no Mask Flag row at the last mask load
    int display_variable = 0;   // the variable the displays last asked the mask columns of

    int num_rows() const { return rows.empty() ? 0 : static_cast<int>(rows.size()) - 1; }
    LineRow& row(int i) { return rows[static_cast<std::size_t>(i)]; }
    const LineRow& row(int i) const { return rows[static_cast<std::size_t>(i)]; }
    double plot_point(int p) const { return plot_points[static_cast<std::size_t>(p)]; }
    const LineCell* find_cell(int n, int p) const;  // nullptr when empty
    int cell_first_row(int n, int p) const;  // -1 when empty
    int cell_row_count(int n, int p) const;  // 0 when empty
    const std::vector<LineCell>& cells() const { return cells_; }
    // The level indexes 1..limit in order; only those that hold a station
    // where only_with_cells (a stated survey's levels lie far apart), and
    // then, where the rows carry stated electrodes, shallow to deep: by the
    // mean pseudo-depth of each level's readings (a stated level names a
    // shape, not a depth), a level without depths after those with.
    std::vector<int> walk_levels(int limit, bool only_with_cells) const;
    // A row's stated electrodes; nullptr when the survey has none (or the
    // row was copied into arrays that do not carry them).
    const StatedPositions* stated_of(const LineRow& row) const {
        const auto i = static_cast<std::size_t>(row.stated);
        return row.stated > 0 && i < stated.size() ? &stated[i] : nullptr;
    }
    // The runs of a cell's rows that share their electrodes, as (first row,
    // count): one run for the whole cell unless its rows state positions
    // (the loader orders a stated cell's rows by their electrodes).
    std::vector<std::pair<int, int>> electrode_runs(const LineCell& cell) const;

    // The selection changed (line, time channel, readings, overrides):
    // the next load reads again.
    void invalidate() { line_loaded = false; masks_loaded = false; }
    // Every array emptied; the current-line values and selection stay.
    void clear_arrays();
    // The same, a whole survey's arrays given back to the system on a thread
    // of their own: freeing half a gigabyte of rows would hold the window.
    void release_arrays();

    // What the arrays were loaded for (the short cut compares them).
    struct Key {
        std::string line, tx, array_type, data_type;
        int channel = 0;
        bool operator==(const Key&) const = default;
    };
    Key loaded_for;

private:
    friend int load_survey_line(Database&, LineArrays&, const LineLoadSurvey&, const std::string&,
                                const std::string&, Interaction&);
    friend class CellIndexBuilder;
    std::vector<LineCell> cells_;
    std::unordered_map<unsigned long long, int> cell_index_;
};

// Loads a line ("ALL" for every line of a gradient survey; for RIP the
// channel descriptor with tx_id the transmitter ID) into the arrays, with
// the mask codes of each reading joined by its ID. Shows the failure's
// message and returns -1, else 0. A repeated load of the same line,
// transmitter, channel and data type while the section shows returns at once.
int load_survey_line(Database& db, LineArrays& arrays, const LineLoadSurvey& survey,
                     const std::string& line, const std::string& tx_id, Interaction& ui);

// Whether load_survey_lines serves the survey: statistics only, and lines
// of neither RIP nor a gradient survey.
bool loads_lines_together(const LineLoadSurvey& survey);

// Mask generation's load of many lines: each line of `lines` that has
// readings is loaded into the arrays as load_survey_line loads it, from
// one ordered read of the whole survey rather than one read per line, and
// `each` runs with the line loaded. Lines are met in the order the
// readings sort them. A line without readings shows the message its own
// load would. Returns -1, having loaded nothing, where only loads of one
// line at a time serve (not loads_lines_together, no levels, too many
// windows); else 0.
int load_survey_lines(Database& db, LineArrays& arrays, const LineLoadSurvey& survey,
                      const std::vector<std::string>& lines, Interaction& ui,
                      const std::function<void(const std::string&)>& each);

// A saved electrode correction (a reading's new positions, plot point and
// apparent resistivity, from the site map or the section's gradient frame):
// the survey statistics, the mask flags, the threshold counts shown and the
// loaded line (its cells index the old plot point) are out of date.
void electrode_correction_saved(RunState& run, LineArrays& arrays);

// Reads the mask codes of the loaded rows again (by ID); counts the rows
// without a Mask Flag row in arrays.missing_mask_rows.
void load_line_masks(Database& db, LineArrays& arrays);

// Which mask columns (1 Mask_A .. 4 Mask_D) decide whether a reading is
// used for a variable; empty for none.
std::vector<int> mask_columns_for_variable(int variable, const std::string& data_type,
                                           const std::string& array_type);

// Field name, units and label of a variable.
struct VariableDescription {
    std::string field, units, label;
};
// Fills the description of a variable; indices the tables do not name
// leave it unchanged. Value code 6 labels "sd", 7 "se".
void describe_variable(int variable, int value_code, const LineLoadSurvey& survey,
                       VariableDescription& description);

// Value codes of the statistics.
enum ValueCode {
    kValueMean = 0, kValueMedian, kValueMinimum, kValueMaximum, kValueRange, kValueMeanMedian,
    kValueStdDev, kValueStdError, kValueCount, kValueReciprocalCount, kValueTotal
};

struct CellStatistics {
    double value = kNullValue;
    long count = 0;
    double minimum = kNullValue, maximum = kNullValue, mean = kNullValue, median = kNullValue,
           std_dev = kNullValue, std_error = kNullValue;
};

// Statistics of a cell's rows for one variable. Rows are used when their
// governing mask codes begin "RAW" (value codes below 9, and not apparent
// resistivity under the override) and, except for code 9, hold a value;
// code 9 counts rows whose code x ReadingSense is not negative. Phases in
// "mrad" are unwrapped toward the first used value.
CellStatistics cell_statistics(const LineArrays& arrays, const LineLoadSurvey& survey, int code,
                               int p, int n, int variable, const std::string& units);
// The same with the mask columns named by the caller (1 Mask_A .. 4 Mask_D),
// for the outputs whose statistics govern a variable by other columns.
CellStatistics cell_statistics_masked(const LineArrays& arrays, const LineLoadSurvey& survey, int code, int p,
                                      int n, int variable, const std::string& units, const std::vector<int>& columns);
// The same over rows first..first+count-1 (the repeat editor's station).
CellStatistics row_statistics(const LineArrays& arrays, const LineLoadSurvey& survey, int code,
                              int first_row, int row_count, int variable, const std::string& units);

}  // namespace korvel
