#pragma once
// What the user looks at, narrowed without changing stored data:
//
//  - the statistics selection: which survey lines and which reading dates
//    the survey statistics, the plot-point range, the recalculations and
//    the outputs cover (the lines in the working form's List_included /
//    List_excluded, the dates and their switches here);
//  - the section marking selection: a block range, a date range and four
//    mask-code conditions that highlight stations of the loaded line.
//
// Every condition built here takes its line names and dates as bound
// values: a quote in a line name is data, not SQL.

#include "database/section_marking.h"
#include "processing/recalculate.h"
#include "qc/survey_statistics.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

class Database;
class FormState;
class Interaction;
class RunLog;
struct RunState;

// ---------------------------------------------------------------- statistics selection

// The dates of the statistics selection; run-wide. Day numbers, 0 = never set.
struct StatisticsDates {
    double start = 0;
    double end = 0;
    bool start_on = false;  // "Start Date (>=)"
    bool end_on = false;    // "End Date (<)"
    double first_reading = 0;  // earliest ReadingDateTime of the survey
    double last_reading = 0;   // latest
    bool lists_changed = false;
};

// The lines of the selection: those included and those left out.
struct LineChoice {
    std::vector<std::string> included;
    std::vector<std::string> excluded;
};
// The lines the working form's two lists hold.
LineChoice line_choice(const FormState& form);

// The condition and summaries of the chosen lines. With no line left out
// the condition is empty (every reading) and every line-list row goes
// into the summaries; otherwise "(SurveyLine = ? OR SurveyLine = ? ...)"
// with the included names bound, and the summaries of their rows.
struct LineSelection {
    ReadingSelection condition;
    SelectionSummaries summaries;
};
LineSelection build_line_selection(Database& db, const LineChoice& lines);

// The line condition with the date part of the statistics: "ReadingDateTime
// >= ?" (start day) and "ReadingDateTime < ?" (end day) for the switches
// that are on, the dates taken as whole days.
ReadingSelection statistics_condition(const LineSelection& lines, const StatisticsDates& dates);

// The whole statistics selection of the working form: what the survey
// statistics, the recalculations and the outputs take.
ReadingSelection current_reading_selection(Database& db, const FormState& form, const StatisticsDates& dates);

// The survey statistics over the working form's selection; nothing (every
// value unset) when no line is included.
std::optional<SurveyStatistics> refresh_survey_statistics(Database& db, const FormState& form,
                                                          const StatisticsDates& dates,
                                                          const SurveyDescription& survey,
                                                          const WindowTable& windows, RunLog* log = nullptr,
                                                          Interaction* ui = nullptr);

// The day table: one row per calendar day of the selection's readings, the
// number of readings that day and, per line, the spread of plot points read
// that day.
struct DayTable {
    std::vector<std::string> lines;  // columns 2.. : the line names in order
    struct Day {
        double date = 0;             // the day's first reading
        bool dated = true;           // false: readings without a date
        long long count = 0;
        std::vector<double> spread;  // per line: largest - smallest plot point, 0 when none
    };
    std::vector<Day> days;

    // Grid texts: the header row, then one row per day.
    std::vector<std::string> header() const;
    std::vector<std::string> row_texts(std::size_t day) const;
};
DayTable load_reading_dates(Database& db, const LineChoice& lines);

// ---- statistics frame commands (the form's lists and boxes live in FormState)

// "Select Data": reads the survey's first and last reading dates, shows
// the switches and dates. Returns false when the readings table is empty
// (the previous dates stay).
bool open_line_selection(Database& db, FormState& form, StatisticsDates& dates);
// Double click on an entry of List_included (from_included) or List_excluded.
void move_line(FormState& form, StatisticsDates& dates, bool from_included, int index);
void add_all_lines(FormState& form, StatisticsDates& dates);
void remove_all_lines(FormState& form, StatisticsDates& dates);
// Click on Check_select_date_stats(i): the switch follows the box.
void date_switch_clicked(FormState& form, StatisticsDates& dates, RunState& run, int i);
// Loss of focus of Text_select_date_stats(i): the entry checked and taken,
// or refused with its message and the stored date put back.
void date_box_left(FormState& form, StatisticsDates& dates, Interaction& ui, int i);
// "Reset Dates".
void reset_statistics_dates(FormState& form, StatisticsDates& dates, RunState& run);
// "Done": false when no line is included (message shown, frame stays open).
bool done_select_lines(FormState& form, StatisticsDates& dates, Interaction& ui, RunState& run);
// The working form's lists after the line list was loaded: every line
// included, sorted; nothing left out.
void reset_line_choice(FormState& form, const std::vector<std::string>& names);

// ---------------------------------------------------------------- section marking

// One reading as the marking tests see it. A missing block or date is not
// tested.
struct MarkedRow {
    std::optional<long long> block;
    std::optional<double> date;
    std::array<std::string, 5> masks;  // FieldMask, Mask_A .. Mask_D
};
bool row_marked(const SectionSelection& s, const MarkedRow& row);

// Section frame boxes (block entries and dates); on a refusal the message is
// shown and the stored value put back.
void block_box_left(FormState& form, SectionSelection& s, Interaction& ui, int i);
void section_date_box_left(FormState& form, SectionSelection& s, Interaction& ui, int i);
void section_switch_clicked(FormState& form, SectionSelection& s, const std::string& control, int i);
void reset_blocks(FormState& form, SectionSelection& s);
void reset_section_dates(FormState& form, SectionSelection& s);
// "Select Data" on the section frame: shows the selection's boxes.
void open_section_selection(FormState& form, const SectionSelection& s);
// "Apply": limits that do not narrow the loaded line are switched off,
// the conditions read, marking set. With no line loaded no limit is
// switched off. The caller rebuilds the section.
void apply_section_selection(FormState& form, SectionSelection& s);
// "Cancel" and the end of "Apply": the controls "Select Data" disabled.
void close_section_selection(FormState& form);

inline constexpr const char* kRefuseEndBlockBelowStart = "End block must not be less than start block";

}  // namespace korvel
