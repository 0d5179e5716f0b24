#include "qc/batch_statistics.h"

#include "database/engine.h"
#include "database/line_list.h"
#include "database/schema.h"
#include "database/survey_header.h"
#include "database/line_store.h"
#include "database/survey_header_store.h"
#include "processing/chargeability.h"
#include "qc/data_selection.h"
#include "qc/reciprocal_statistics.h"
#include "qc/survey_statistics.h"
#include "shell/number_text.h"
#include "shell/text_utils.h"

#include <algorithm>

namespace korvel {

namespace {

constexpr const char* kProgram = "korvel-batch";

std::vector<std::string> split_list(const std::string& text) {
    std::vector<std::string> out;
    std::string rest = text;
    std::size_t start = 0;
    while (start <= rest.size()) {
        const std::size_t comma = rest.find(',', start);
        const std::string item = trim(rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!item.empty()) out.push_back(item);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

std::string pad_right(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}
std::string pad_left(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

}  // namespace

int run_batch_statistics(const BatchStatisticsRequest& request, std::FILE* out, std::FILE* err) {
    auto fail = [&](int status, const std::string& text) {
        std::fprintf(err, "%s: %s\n", kProgram, text.c_str());
        return status;
    };
    Database db;
    SurveyHeader header;
    try {
        db.open(request.database);
        if (!has_required_form(db)) return fail(1, request.database + ": This database does not have the required form");
        const bool header_row = load_survey_header(db, header);
        WindowTable windows;
        std::vector<float> ordinates;
        for (const auto& row : db.query("SELECT Ordinate FROM [Readings Ordinate Table] ORDER BY ID"))
            ordinates.push_back(static_cast<float>(row.at(0).as_double()));
        const std::string data_type = trim(header.data_type).empty() ? "Time Domain" : trim(header.data_type);
        if (!ordinates.empty()) windows = WindowTable::from_ordinates(ordinates, data_type == "Time Domain");
        const std::vector<StatisticsRow> rows = statistics_rows(data_type, header.rx_model, windows, header.array_type);

        // The rows asked for, kept in the frame's order.
        std::vector<bool> wanted(rows.size(), false);
        const std::vector<std::string> names =
            request.variables.empty() ? std::vector<std::string>{"ApparentResistivity"} : split_list(request.variables);
        for (const auto& name : names) {
            if (to_upper(name) == "ALL") {
                wanted.assign(rows.size(), true);
                continue;
            }
            const auto it = std::find_if(rows.begin(), rows.end(), [&](const StatisticsRow& r) {
                return to_upper(r.column) == to_upper(name) || to_upper(trim(r.label)) == to_upper(name);
            });
            if (it == rows.end()) {
                std::string known;
                for (const auto& r : rows) known += (known.empty() ? "" : ", ") + r.column;
                return fail(2, "no statistics row '" + name + "' in this survey (" + known + ", ALL)");
            }
            wanted[static_cast<std::size_t>(it - rows.begin())] = true;
        }

        // The lines: those asked for included, every other line left out.
        const LineList lines = load_line_list(db, header);
        LineChoice choice;
        if (request.lines.empty()) {
            choice.included = lines.names();
        } else {
            for (const auto& l : request.lines) {
                if (lines.find(l) < 0) return fail(2, "no survey line '" + l + "' in " + request.database);
                choice.included.push_back(trim(l));
            }
            for (const auto& n : lines.names())
                if (std::find(choice.included.begin(), choice.included.end(), trim(n)) == choice.included.end())
                    choice.excluded.push_back(trim(n));
        }
        const LineSelection selection = build_line_selection(db, choice);
        const ReadingSelection condition = statistics_condition(selection, StatisticsDates{});
        const SurveyDescription survey{data_type, header.array_type, header.rx_model, header_row};
        const SurveySummaryLabels summary = survey_summary_labels(db, survey, condition, selection.summaries);

        std::string line_text;
        for (const auto& l : line_choices(choice.included, false)) line_text += (line_text.empty() ? "" : ", ") + l;
        std::fprintf(out, "%s: survey statistics, lines %s (%s readings)\n", request.database.c_str(),
                     line_text.empty() ? "none" : line_text.c_str(), summary.num_data.c_str());
        std::size_t label_width = 28;
        for (const auto& r : rows) label_width = std::max(label_width, r.label.size() + 2);
        std::string head = pad_right("", label_width);
        // Each column as wide as its whole caption, so none is cut or runs into the next.
        std::size_t widths[kStatisticsColumns];
        for (int c = 0; c < kStatisticsColumns; ++c) {
            widths[c] = std::max<std::size_t>(12, std::string(kStatisticsColumnCaptions[c]).size() + 2);
            head += pad_left(kStatisticsColumnCaptions[c], widths[c]);
        }
        head += pad_left("Count", 10);
        std::fprintf(out, "%s\n", head.c_str());
        SurveyStatistics figures;
        figures.rows = rows;
        figures.values.assign(rows.size(), QuantityStatistics{});
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (!wanted[r]) continue;
            try {
                figures.values[r] = survey_quantity_statistics(db, rows[r].column, condition);
            } catch (const DbError&) {
                // a column the readings do not hold: not available
            }
            std::string text = pad_right(rows[r].label, label_width);
            for (int c = 0; c < kStatisticsColumns; ++c) text += pad_left(figures.cell_text(r, c), widths[c]);
            text += pad_left(std::to_string(figures.values[r].count), 10);
            std::fprintf(out, "%s\n", text.c_str());
        }
        // The reciprocal errors, where the survey's readings were paired.
        const ReciprocalStatistics reciprocal = compute_reciprocal_statistics(db, condition);
        if (reciprocal.paired > 0)
            for (const std::string& line : reciprocal_statistics_lines(reciprocal)) std::fprintf(out, "%s\n", line.c_str());
    } catch (const std::exception& e) {
        return fail(1, request.database + ": " + e.what());
    }
    return 0;
}

}  // namespace korvel
