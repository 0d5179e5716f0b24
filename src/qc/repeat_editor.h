#pragma once
// The repeat editor: every reading of one station of the loaded line side
// by side with its mask codes, and the user's overrides of those codes.
//
// The editor keeps a copy of the station's rows. A click changes a user
// code; the station's codes are then derived again from the field flag,
// the user codes and the thresholds with the same Type A and Type B rules
// an application of the thresholds uses, so what the editor shows is what
// the next application would give. Nothing is written until the station is
// saved (Done, or moving to another station after an edit).

#include "database/line_loader.h"
#include "database/thresholds.h"

#include <array>
#include <string>
#include <vector>

namespace korvel {

class Database;

// Grid_repeats columns that respond to clicks: "DATA TYPE" and the three
// "Status" columns (apparent resistivity, variable 0, variable 1).
inline constexpr int kRepeatDataTypeColumn = 0;
inline constexpr int kRepeatStatusColumns[3] = {2, 4, 6};

// The codes a reading shows in the editor.
struct RepeatCodes {
    std::string data_type;              // "RAW", "SKIP", "FLAG", "USEF"
    std::array<std::string, 3> status;  // "PASS", "SKIP", "FLAG", "SKPA", "USEA", "SKPB", "USEB", "USEF"
};

// The shown code of a stored code ("RAW" -> "PASS", "RAWA" -> "USEA", ...).
std::string shown_status_code(const MaskCode& stored);
// The stored code of a shown code ("PASS" -> "RAW", "USEB" -> "RAWB", ...).
std::string stored_code(const std::string& shown);

struct RepeatSurvey {
    LineLoadSurvey survey;
    std::string receiver_model;
    Thresholds thresholds;
};

class RepeatEditor {
public:
    // Opens the station at level index n and plot-point index p; false when
    // the station holds no reading.
    bool open(const LineArrays& arrays, const RepeatSurvey& survey, int n, int p);
    bool is_open() const { return !rows_.empty(); }
    int level() const { return n_; }
    int plot_point_index() const { return p_; }
    // The row slot of the loaded line that reading i was copied from.
    int row_slot(int i) const { return first_row_ + i; }
    int reading_count() const { return static_cast<int>(rows_.size()); }
    const LineRow& reading(int i) const { return rows_.at(static_cast<std::size_t>(i)); }
    const RepeatCodes& codes(int i) const { return codes_.at(static_cast<std::size_t>(i)); }
    bool edited() const { return edited_; }

    // The shown code of a cell (reading i from 0, grid column); empty for
    // columns that hold no code.
    std::string cell_code(int i, int column) const;
    // A left click on a cell; false when the cell does not respond.
    bool click(int i, int column);
    // A right click: the same change for every reading of the column that
    // shows the pressed cell's code.
    bool click_all_like(int i, int column);
    // The toggle box of a reading: the "DATA TYPE" rule.
    bool toggle(int i) { return click(i, kRepeatDataTypeColumn); }
    // The toggle box is ticked: the reading is used as a whole.
    bool ticked(int i) const;

    // Statistics of the station's used readings for variable 2, 0 or 1.
    CellStatistics statistics(int variable) const;
    // True when the reading's value of a grid quantity fails its own Type A
    // threshold (index 0-10), for the "*" in front of it.
    bool fails_threshold(int i, int threshold) const;

    // Writes the station's codes to the loaded arrays and their Mask Flag
    // rows (by ID) and clears the edited flag. Returns the rows written.
    long long save(Database& db, LineArrays& arrays);

private:
    void derive();
    LineArrays buffer() const;

    RepeatSurvey survey_;
    int n_ = 0, p_ = 0, first_row_ = 0;
    std::vector<LineRow> rows_;
    std::vector<RepeatCodes> codes_;
    std::vector<unsigned> type_a_;  // per reading: the thresholds it fails
    bool edited_ = false;
};

// The texts of Grid_repeats: the header row and one row per reading.
// channel_label names the selected time channel ("Mx", "M12", ...) or is
// ignored for complex resistivity. "Line Number" holds the reading's block
// number.
std::vector<std::string> repeat_grid_header(const RepeatSurvey& survey, const std::string& channel_label);
std::vector<std::string> repeat_grid_row(const RepeatEditor& editor, const RepeatSurvey& survey, int reading);
// The texts of Grid_repeatstats: rows " MIN" ... " SDEV", one column per
// variable (apparent resistivity, variable 0, variable 1).
std::vector<std::vector<std::string>> repeat_statistics_rows(const RepeatEditor& editor);

// The next station with readings from (n, p) by the steps (N -1,0; S +1,0;
// NW -1,-1; NE -1,+1; SW +1,-1; SE +1,+1; previous 0,-1; next 0,+1),
// wrapping over the grid; false when no other station holds readings.
// With hide_empty_levels (the section of a line that is neither gradient
// nor RIP hides the levels the line has no station on) the steps and the
// wraps count the shown levels only.
bool neighbouring_station(const LineArrays& arrays, int& n, int& p, int row_step, int column_step,
                          bool hide_empty_levels = false);

}  // namespace korvel
