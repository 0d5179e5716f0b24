/*
 * Computes the statistics frame's figures over the Readings Data Table. statistics_rows picks the
 * quantity columns for the survey's data type and time windows. compute_survey_statistics reduces
 * each column the table actually holds to minimum, maximum, mean, median and spread through
 * survey_quantity_statistics. It then adds the summary labels and, when pairs exist, the
 * reciprocal lines. cell_text formats one grid cell from the result, and header_statistics_rows
 * gives the same figures for the header file, leaving out the decay checks.
 */
#include "qc/survey_statistics.h"
#include "qc/reciprocal_statistics.h"

#include "database/engine.h"
#include "database/header_file.h"
#include "database/schema.h"
#include "processing/chargeability.h"
#include "processing/geometry.h"
#include "shell/resistivity_only.h"
#include "shell/interaction.h"
#include "shell/null_value.h"
#include "shell/run_log.h"
#include "shell/number_text.h"
#include "shell/text_utils.h"

#include <algorithm>
#include <cmath>

namespace korvel {

// The grid's column captions, in the order of cell_text's column index; column 4, "Std Dev / Mean
// (%)", shows the standard_error field.
const char* const kStatisticsColumnCaptions[kStatisticsColumns] = {
    "Minimum", "Maximum", "Mean", "Median", "Std Dev / Mean (%)", "Std Dev"};

namespace {

// A figure that is not a finite number is not available.
double finite_or_null(double v) { return std::isfinite(v) ? v : kNullValue; }

// Example: a where of "Line = ?" with joiner " AND " gives " AND (Line = ?)"; the parentheses keep
// an OR inside the selection from loosening the conditions before it. An empty where adds nothing.
std::string where_part(const ReadingSelection& selection, const char* joiner) {
    return selection.where.empty() ? std::string() : joiner + ("(" + selection.where + ")");
}

}  // namespace

// The caller's vector is reordered by nth_element. With no values the count is 0 and every figure
// keeps its default.
QuantityStatistics quantity_statistics(std::vector<double>& values) {
    QuantityStatistics s;
    const std::size_t n = values.size();
    s.count = static_cast<long long>(n);
    if (n == 0) return s;
    // The median needs only the middle one or two values, not a full sort.
    const std::size_t upper_middle = n / 2;
    // After this, values[upper_middle] holds the value a full sort would put there, with none
    // greater before it.
    std::nth_element(values.begin(), values.begin() + upper_middle, values.end());
    const double upper = values[upper_middle];
    double median = upper;
    // For an even count the lower middle is the largest of the first half. Example: {4, 1, 3, 2}:
    // upper_middle 2 holds 3, the largest of the two before it is 2, median 2.5.
    if (n % 2 == 0) median = (*std::max_element(values.begin(), values.begin() + upper_middle) + upper) / 2.0;
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    s.minimum = *lo;
    s.maximum = *hi;
    s.median = median;
    double sum = 0;
    for (double v : values) sum += v;
    const double mean = sum / static_cast<double>(n);
    s.mean = mean;
    // A single value gives no spread: deviation and the percentage keep their defaults.
    if (n > 1) {
        // Two passes: the deviations from the mean, not sum-of-squares
        // differences, so large values near each other keep their spread.
        double squares = 0;
        for (double v : values) squares += (v - mean) * (v - mean);
        const double deviation = std::sqrt(squares / static_cast<double>(n - 1));
        s.standard_deviation = deviation;
        // Deviation as a percentage of the mean's magnitude, floored at 0.001 so a zero mean
        // cannot divide by zero. Example: mean 0.0002 and deviation 0.01 give 100 × 0.01 / 0.001 =
        // 1000.
        s.standard_error = 100.0 * deviation / std::max(std::fabs(mean), 0.001);
    }
    // NaN or infinite results become null, so cell_text shows them as N/A.
    for (double* v : {&s.minimum, &s.maximum, &s.mean, &s.median, &s.standard_deviation, &s.standard_error})
        *v = finite_or_null(*v);
    return s;
}

std::vector<StatisticsRow> statistics_rows(const std::string& data_type, const std::string& receiver_model,
                                           const WindowTable& windows, const std::string& array_type) {
    // An empty window table yields no ordinates, so no window rows are added.
    const std::vector<float> ordinates = windows.empty() ? std::vector<float>{} : windows.ordinates();
    const auto named = empty_statistics_rows(data_type, receiver_model, ordinates);
    std::vector<std::string> columns;
    if (trim(data_type) == "Time Domain") {
        columns = {"TransmitterCurrent", "PrimaryVoltage", "ContactResistance", "ApparentResistivity",
                   "TotalChargeability", "Mx", "Mu", "StandardDeviation"};
        const WindowLayout w = window_layout(ordinates);
        // Each window of the layout's range adds an M column. Example: windows 1 to 3 add M1, M2
        // and M3.
        if (w.first >= 0)
            for (int k = w.first; k <= w.last; ++k) columns.push_back("M" + std::to_string(k));
    } else {
        columns = {"TransmitterCurrent", "ReadingVoltage", "ContactResistance", "MAG_1", "ApparentResistivity",
                   "DecoupledPhase", "PHI_1", "StandardErrorMean", "EMCoupling", "StandardDeviation"};
    }
    std::vector<StatisticsRow> rows;
    // Labels and columns are paired by position; the shorter list sets how many rows there are.
    for (std::size_t i = 0; i < named.size() && i < columns.size(); ++i) rows.push_back({named[i].name, columns[i]});
    // The decay-curve checks of time-domain readings, after the windows;
    // a survey of resistivities only has no decay to check.
    WindowRange in_use;
    // in_use stays at its defaults when the layout finds no windows.
    if (const WindowLayout w = window_layout(ordinates); w.first >= 0) in_use.first = w.first, in_use.last = w.last;
    if (trim(data_type) == "Time Domain" && !is_resistivity_only(array_type, in_use)) {
        rows.push_back({" Decay misfit", "DecayMisfit"});
        rows.push_back({" Decay deviation", "DecayDeviation"});
    }
    return rows;
}

std::string SurveyStatistics::cell_text(std::size_t r, int c) const {
    // A row with no counted values shows N/A in every column.
    if (r >= values.size() || values[r].count < 1) return "N/A";
    const QuantityStatistics& s = values[r];
    double v = kNullValue;
    switch (c) {
        case 0: v = s.minimum; break;
        case 1: v = s.maximum; break;
        case 2: v = s.mean; break;
        case 3: v = s.median; break;
        case 4: v = s.standard_error; break;
        case 5: v = s.standard_deviation; break;
        default: break;
    }
    // Each figure is shown to two decimals; a null figure shows N/A.
    return is_null_value(v) ? "N/A" : format_number(v, "0.00");
}

QuantityStatistics survey_quantity_statistics(Database& db, const std::string& column,
                                              const ReadingSelection& selection) {
    // The column name comes from the program's own row table, never from
    // the user; the selection's values are bound.
    Statement query = db.prepare("SELECT " + column + " FROM [Readings Data Table] WHERE FieldMask = 'RAW' AND " +
                                 column + " > -99999" + where_part(selection, " AND "));
    query.bind_all(selection.values);
    std::vector<double> values;
    while (query.step())
        if (!query.is_null(0)) values.push_back(query.get_double(0));
    return quantity_statistics(values);
}

std::string survey_type_text(const std::string& data_type, const std::string& array_type, bool holds_ip) {
    const std::string d = trim(data_type);
    // Without IP the prefix is DC whatever the data type; an unrecognised data type gets no
    // prefix.
    std::string text = !holds_ip                        ? "DC "
                       : d == "Time Domain"             ? "TD "
                       : d == "Complex Resistivity"     ? "CR "
                       : d == "Frequency Domain"        ? "FD "
                                                        : "";
    static const char* const kShort[][2] = {{"Dipole-Dipole", "D-D"},       {"Pole-Dipole", "P-D"},
                                            {"Pole-Pole", "P-P"},           {"Gradient Array", "GRAD"},
                                            {"RIP", "RIP"},                 {"DH Dipole-Dipole", "DH D-D"},
                                            {"DH Pole-Dipole", "DH P-D"}};
    const std::string a = trim(array_type);
    // Known array names are shortened. Example: "Pole-Dipole" in a time-domain survey with IP
    // gives "TD P-D". Any other name is appended as trimmed.
    for (const auto& s : kShort)
        if (a == s[0]) return text + s[1];
    return text + a;
}

bool survey_holds_ip(Database& db, const SurveyDescription& survey) {
    // Only the multi-electrode receivers measure resistivity alone; a
    // survey of the other receivers is what its data type says.
    if (trim(survey.array_type) != kStatedPositionsArrayText || trim(survey.data_type) != "Time Domain") return true;
    try {
        // One chargeability above the null flag is enough to count the survey as holding IP.
        return !db.query("SELECT 1 FROM [Readings Data Table] WHERE TotalChargeability > -99999 LIMIT 1").empty();
    } catch (const DbError&) {
        // A failed probe counts as holding IP, so the survey type keeps its data-type prefix.
        return true;
    }
}

namespace {

// Count, minimum and maximum of a column; the two texts stay as they are
// when the count is 0 or the query fails.
void range_labels(Database& db, const std::string& sql, const Params& params, std::string& min_text,
                  std::string& max_text) {
    try {
        const auto rows = db.query(sql, params);
        // Each range query returns the count in column 0, the minimum in column 1 and the maximum
        // in column 2.
        if (rows.empty() || rows[0][0].as_long() < 1) return;
        min_text = format_general(rows[0][1].as_double());
        max_text = format_general(rows[0][2].as_double());
    } catch (const DbError&) {
    }
}

}  // namespace

SurveySummaryLabels survey_summary_labels(Database& db, const SurveyDescription& survey,
                                          const ReadingSelection& selection,
                                          const SelectionSummaries& summaries) {
    SurveySummaryLabels l;
    const bool holds_ip = survey_holds_ip(db, survey);
    // Without a header row the EPROM is shown and the survey type and a-spacing stay empty; with
    // one, the EPROM stays hidden.
    if (!survey.header_row) {
        l.eprom_shown = true;
        l.eprom = summaries.eprom;
    } else {
        l.survey_type = survey_type_text(survey.data_type, survey.array_type, holds_ip);
        l.a_spacing = summaries.a_spacing;
    }
    // A time-domain survey keeps its time base in ms in the frequency
    // column; it is shown as the time base in seconds, each value of the
    // summary in turn.
    if (trim(survey.data_type) == "Time Domain") {
        l.frequency_caption = "Time Base (s)";
        l.frequency.clear();
        // The summary holds values joined by " , ". Example: "2000 , 8000" becomes "2 , 8".
        std::string_view rest = summaries.base_frequency;
        while (true) {
            const std::size_t cut = rest.find(" , ");
            const std::string part = trim(std::string(rest.substr(0, cut)));
            double ms = 0;
            // The separator goes before every part but the first.
            if (!l.frequency.empty()) l.frequency += " , ";
            // A resistivity survey whose file stated no on-time has none.
            if (!holds_ip && parse_number(part, ms) && ms <= 0) l.frequency += "N/A";
            else l.frequency += parse_number(part, ms) ? format_general(ms / 1000.0) : part;
            if (cut == std::string_view::npos) break;
            // Skips the three-character separator.
            rest.remove_prefix(cut + 3);
        }
    } else {
        l.frequency = summaries.base_frequency;
    }

    // Two forms of the selection: one opens its own WHERE, the other extends a query that already
    // has one.
    const std::string where = where_part(selection, " WHERE ");
    const std::string and_where = where_part(selection, " AND ");
    const Params& p = selection.values;
    range_labels(db, "SELECT Count(PlotPoint) AS Num,Min(PlotPoint) AS Min,MAx(PlotPoint) AS Max FROM [Readings Data Table]" + where,
                 p, l.min_plot, l.max_plot);
    range_labels(db, "SELECT Count(NLevel) AS Num,Min(NLevel) AS Min,MAx(NLevel) AS Max FROM [Readings Data Table]" + where,
                 p, l.min_nspace, l.max_nspace);
    // A stated survey's level names a quadripole's shape: the range goes
    // from the shallowest level to the deepest, named as the sections name them.
    if (trim(survey.array_type) == kStatedPositionsArrayText) {
        // Ascending pseudo-depth gives the shallowest level and descending the deepest, with ties
        // broken by the lowest NLevel. A found level replaces the numeric text from the NLevel
        // range above; otherwise that text stays.
        auto level_at = [&](const char* order, std::string& text) {
            try {
                const auto rows = db.query("SELECT NLevel FROM [Readings Data Table] WHERE PseudoDepth IS NOT NULL" +
                                               and_where + " ORDER BY PseudoDepth " + order + ", NLevel LIMIT 1",
                                           p);
                if (!rows.empty() && !rows[0][0].is_null()) text = stated_level_label(static_cast<long>(rows[0][0].as_long()));
            } catch (const DbError&) {
            }
        };
        level_at("ASC", l.min_nspace);
        level_at("DESC", l.max_nspace);
    }
    // Cycles are ranged over RAW rows with a positive count only.
    range_labels(db,
                 "SELECT Count(NumberCycles) AS Num,Min(NumberCycles) AS Min,MAx(NumberCycles) AS Max FROM "
                 "[Readings Data Table] WHERE NumberCycles > 0 AND FieldMask = 'RAW'" + and_where,
                 p, l.min_cycles, l.max_cycles);
    // Resolution bits apply only to receiver models starting with IPR, in any case; for other
    // models both texts stay empty.
    if (starts_with(to_upper(trim(survey.receiver_model)), "IPR"))
        range_labels(db,
                     "SELECT Count(ResolutionBits) AS Num,Min(ResolutionBits) AS Min,MAx(ResolutionBits) AS Max FROM "
                     "[Readings Data Table] WHERE ResolutionBits > 0 AND FieldMask = 'RAW'" + and_where,
                     p, l.min_bits, l.max_bits);
    try {
        // The data count takes every row of the selection, not only RAW ones; it stays empty when
        // zero or on failure.
        const long long n = db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]" + where, p);
        if (n > 0) l.num_data = std::to_string(n);
    } catch (const DbError&) {
    }
    return l;
}

SurveyStatistics compute_survey_statistics(Database& db, const SurveyDescription& survey,
                                           const WindowTable& windows, const ReadingSelection& selection,
                                           const SelectionSummaries& summaries, RunLog* log, Interaction* ui) {
    SurveyStatistics out;
    out.rows = statistics_rows(survey.data_type, survey.receiver_model, windows, survey.array_type);
    out.values.assign(out.rows.size(), QuantityStatistics{});
    out.summary = survey_summary_labels(db, survey, selection, summaries);
    const auto columns = db.fields("Readings Data Table");
    // Column names are compared ignoring case.
    auto has_column = [&](const std::string& name) {
        for (const auto& c : columns)
            if (to_upper(c) == to_upper(name)) return true;
        return false;
    };
    const double start = seconds_since_midnight();
    const std::string type = trim(survey.data_type);
    // The "start stats" line is logged only for time-domain and complex-resistivity surveys.
    if (log && (type == "Time Domain" || type == "Complex Resistivity")) log->line("start stats");
    const long long row_count = static_cast<long long>(out.rows.size());
    for (std::size_t r = 0; r < out.rows.size(); ++r) {
        if (ui) ui->progress(static_cast<long long>(r), row_count, "Statistics: rows");
        if (!has_column(out.rows[r].column)) continue;  // a window the readings do not hold
        try {
            out.values[r] = survey_quantity_statistics(db, out.rows[r].column, selection);
        } catch (const DbError& e) {
            // Esc ends the whole command; a quantity the engine cannot give is only not available.
            if (e.kind() == DbError::Kind::cancelled) throw;
            // Any other engine failure leaves count 0, so the row shows N/A.
            out.values[r] = QuantityStatistics{};
        }
    }
    const ReciprocalStatistics reciprocal = compute_reciprocal_statistics(db, selection);
    // Reciprocal lines are added only when at least one pair was found.
    if (reciprocal.paired > 0) out.reciprocal = reciprocal_statistics_lines(reciprocal);
    // A final report with equal counts marks the rows as done.
    if (ui) ui->progress(row_count, row_count, "Statistics: rows");
    if (log) log->timing("program stats", elapsed_seconds(start, seconds_since_midnight()));
    return out;
}

std::vector<HeaderStatisticsRow> header_statistics_rows(const SurveyStatistics& statistics) {
    std::vector<HeaderStatisticsRow> rows;
    for (std::size_t r = 0; r < statistics.rows.size(); ++r) {
        // The header file keeps its own rows: the quantities it has always listed.
        if (statistics.rows[r].column == "DecayMisfit" || statistics.rows[r].column == "DecayDeviation") continue;
        const QuantityStatistics& q = statistics.values[r];
        // The header order puts the deviation before the percentage, unlike the grid's column
        // order.
        rows.push_back({statistics.rows[r].label,
                        {q.minimum, q.maximum, q.mean, q.median, q.standard_deviation, q.standard_error}});
    }
    return rows;
}

std::vector<HeaderStatisticsRow> survey_header_statistics(Database& db, const SurveyDescription& survey,
                                                          const WindowTable& windows) {
    // An empty selection covers the whole table, with no log or progress; the summary labels are
    // computed and then dropped.
    return header_statistics_rows(compute_survey_statistics(db, survey, windows, {}, {}));
}

}  // namespace korvel
