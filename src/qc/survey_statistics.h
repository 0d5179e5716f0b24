#pragma once
// The survey statistics: for every measured quantity of the survey's data
// type, the minimum, maximum, mean, median, standard deviation and
// standard error over the readings the selection keeps that were not
// skipped in the field; and the survey summary shown beside them (plot
// point, N level, cycle and resolution ranges, reading count).
//
// Nothing here ever produces NaN or infinity: a value that cannot be
// computed is the null value -99999, shown "N/A".

#include "database/header_file.h"
#include "processing/recalculate.h"

#include <array>
#include <string>
#include <vector>

namespace korvel {

class Interaction;

class Database;
class RunLog;
class WindowTable;

// The statistics of one quantity over a set of values.
struct QuantityStatistics {
    long long count = 0;
    double minimum = -99999.0;
    double maximum = -99999.0;
    double mean = -99999.0;
    double median = -99999.0;
    double standard_deviation = -99999.0;  // sample (divisor n - 1)
    double standard_error = -99999.0;      // 100 x deviation / max(|mean|, 0.001)
};

// Over the values as given (any order; the vector is reordered). With one
// value the sample deviation is undefined: deviation and error stay null.
QuantityStatistics quantity_statistics(std::vector<double>& values);

// One row of the statistics grid: its label and the readings column.
struct StatisticsRow {
    std::string label;
    std::string column;
};

// The rows for the survey's data type in grid order ("Time Domain": the
// eight fixed rows, one per window in use and the two decay checks, which a
// survey of resistivities only leaves out; otherwise the ten
// complex-resistivity rows).
std::vector<StatisticsRow> statistics_rows(const std::string& data_type,
                                           const std::string& receiver_model,
                                           const WindowTable& windows, const std::string& array_type = "");

// The six values of a row in grid column order: minimum, maximum, mean,
// median, standard error, standard deviation.
inline constexpr int kStatisticsColumns = 6;
extern const char* const kStatisticsColumnCaptions[kStatisticsColumns];

// What the survey needs to know to describe itself.
struct SurveyDescription {
    std::string data_type;       // "Time Domain", "Complex Resistivity", ...
    std::string array_type;
    std::string receiver_model;
    bool header_row = true;      // the [Survey Header] table holds a row
};

// The labels of the summary beside the grid, as shown.
struct SurveySummaryLabels {
    bool eprom_shown = false;   // "Rx EPROM" and its value (no survey header row)
    std::string eprom;
    std::string survey_type;    // "TD D-D", "CR GRAD", ...
    std::string a_spacing;
    std::string frequency;
    std::string frequency_caption = "Frequency (Hz)";
    std::string min_plot, max_plot;
    std::string min_nspace, max_nspace;
    std::string min_cycles = "N/A", max_cycles = "N/A";
    std::string min_bits = "N/A", max_bits = "N/A";
    std::string num_data = "N/A";
};

// The computed statistics of a survey.
struct SurveyStatistics {
    std::vector<StatisticsRow> rows;
    // Per row: count and the six statistics (null when unset).
    std::vector<QuantityStatistics> values;
    SurveySummaryLabels summary;
    // The reciprocal errors' lines (qc/reciprocal_statistics.h); empty when
    // no selected reading was paired.
    std::vector<std::string> reciprocal;

    // The cell text of row r (from 0) and grid column c (0..5): "0.00",
    // or "N/A" when the value is not available.
    std::string cell_text(std::size_t r, int c) const;
};

// The summaries of the lines a selection covers.
struct SelectionSummaries {
    std::string eprom = "N/A";
    std::string a_spacing = "N/A";
    std::string base_frequency = "N/A";
    std::string array_type = "N/A";
};

// Statistics of one readings column over the selection: the readings not
// skipped in the field with a value. A failing query raises DbError.
QuantityStatistics survey_quantity_statistics(Database& db, const std::string& column,
                                              const ReadingSelection& selection);

// The summary labels beside the grid over the selection.
SurveySummaryLabels survey_summary_labels(Database& db, const SurveyDescription& survey,
                                          const ReadingSelection& selection,
                                          const SelectionSummaries& summaries);

// Every row of the grid and the summary labels. A row whose query fails
// stays unset and the others go on; Esc (a cancelled statement) ends them
// all. With a run log: "start stats" as the rows begin and the "program
// stats" timing when they are done; with an interaction, the rows counted
// in the status bar.
SurveyStatistics compute_survey_statistics(Database& db, const SurveyDescription& survey,
                                           const WindowTable& windows,
                                           const ReadingSelection& selection,
                                           const SelectionSummaries& summaries, RunLog* log = nullptr,
                                           Interaction* ui = nullptr);

// The rows the survey header file writes: every row's name and its six
// values (minimum, maximum, mean, median, deviation, error; null unset).
std::vector<HeaderStatisticsRow> header_statistics_rows(const SurveyStatistics& statistics);

// The survey statistics over every reading, as the header file carries them.
std::vector<HeaderStatisticsRow> survey_header_statistics(Database& db, const SurveyDescription& survey,
                                                          const WindowTable& windows);

// The short survey type: "TD ", "CR " or "FD " and the array's short name;
// "DC " for a survey that holds no IP.
std::string survey_type_text(const std::string& data_type, const std::string& array_type, bool holds_ip = true);

// False for a survey measured for resistivity alone: a survey at stated
// electrode positions none of whose readings holds a chargeability. Its
// stored data type stays "Time Domain", which its header file and every
// reader of the store expect.
bool survey_holds_ip(Database& db, const SurveyDescription& survey);

}  // namespace korvel
