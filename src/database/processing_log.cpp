#include "database/processing_log.h"

#include "database/engine.h"
#include "database/header_text.h"
#include "database/lifecycle.h"
#include "shell/file_paths.h"

namespace korvel {

using namespace header_text;

namespace {

constexpr const char* kImportPrefix = "Import ";
constexpr const char* kThresholdsApplied = "Apply Thresholds";
constexpr const char* kHeaderEdited = "Survey Header Edited";
// Operation names and parameters keep to their columns' widths.
constexpr std::size_t kOperationWidth = 80, kParameterWidth = 32;

// A long value keeps its end, where a path names its file.
std::string cut_keeping_end(const std::string& text, std::size_t width) {
    return text.size() <= width ? text : text.substr(text.size() - width);
}

const std::array<std::string, 8> kNoParameters{"0", "0", "0", "0", "0", "0", "0", "0"};

}  // namespace

std::string processing_log_text(Database& db) {
    std::string text = "Processing Information\r\n\r\n";
    auto line = [&](const std::string& t) { text += t + "\r\n"; };
    Recordset rs(db, "SELECT * FROM [Processing Details] ORDER BY ProcessingDateTime", Recordset::Mode::read_only);
    for (; !rs.eof(); rs.move_next()) {
        const std::string op = trim(rs.get_text("Operation"));
        const std::string date = format_general_date(rs.get_double("ProcessingDateTime", 0));
        auto param = [&](const char* f) { return trim(rs.get_text(f)); };
        if (op == "Apparent Resistivity") {
            line("Apparent Resistivity calculated on " + date);
            line("");
        } else if (op == "Chargeability") {
            line("Chargeability calculated on " + date);
            line("");
            if (!rs.is_null("Parameter_1"))
                line(param("Parameter_1") == "2" ? "    Chargeability computed using simple sum"
                                                 : "    Chargeability computed using weighted average");
            if (!rs.is_null("Parameter_2")) line("    User defined chargeability start time : " + param("Parameter_2"));
            if (!rs.is_null("Parameter_3")) line("    User defined chargeability end time : " + param("Parameter_3"));
            line("");
        } else if (op == "Decoupled Phase") {
            line("Decoupled Phase calculated on " + date);
            line("");
            line(param("Parameter_1") == "1" ? "    Decoupled Phase computed using Coggon's formula"
                                             : "    Decoupled Phase computed using standard 3 point formula");
            line(param("Parameter_2") == "1" ? "    Decoupled Phase computed using real and imaginary components"
                                             : "    Decoupled Phase computed using magnitude and phase");
            line("");
        } else if (op == "Remove Phase Flips") {
            line("Remove Phase Flips performed on " + date);
            line("");
        } else if (op == "Flip Reading Polarity") {
            line("Flip Reading Polarity performed on " + date);
            line("");
        } else if (op.rfind(kImportPrefix, 0) == 0) {
            line("File " + op.substr(std::string(kImportPrefix).size()) + " imported on " + date);
            line("    Readings stored : " + param("Parameter_2"));
            line("    From : " + param("Parameter_1"));
            line("");
        } else if (op == kThresholdsApplied) {
            line("Thresholds applied on " + date);
            line("    Threshold file : " + param("Parameter_1"));
            if (!param("Parameter_2").empty()) line("    Description : " + param("Parameter_2"));
            line("");
        } else if (op == kHeaderEdited) {
            line("Survey header edited on " + date);
            line("");
        }
    }
    return text;
}

void record_processing(Database& db, const std::string& operation,
                       const std::array<std::string, 8>& parameters, double when) {
    long long id = 0;
    bool found = false;
    {
        Statement find = db.prepare("SELECT ID FROM [Processing Details] WHERE Operation = ?");
        find.bind(1, operation);
        if (find.step()) {
            id = find.get_long(0);
            found = true;
        }
    }
    std::string columns = "Operation = ?";
    for (int i = 1; i <= 8; ++i) columns += ", Parameter_" + std::to_string(i) + " = ?";
    columns += ", ProcessingDateTime = ?";
    if (!found) {
        id = next_id(db, "Processing Details");
        db.execute("INSERT INTO [Processing Details] (ID) VALUES (?)", {Value(id)});
    }
    Statement update = db.prepare("UPDATE [Processing Details] SET " + columns + " WHERE ID = ?");
    update.bind(1, operation);
    for (int i = 0; i < 8; ++i) update.bind(2 + i, parameters[static_cast<std::size_t>(i)]);
    update.bind(10, when);
    update.bind(11, id);
    update.execute();
}

void record_import(Database& db, const std::string& file_path, long readings, double when) {
    auto parameters = kNoParameters;
    parameters[0] = cut_keeping_end(file_folder(file_path), kParameterWidth);
    parameters[1] = std::to_string(readings);
    record_processing(db, cut(kImportPrefix + file_name(file_path), kOperationWidth), parameters, when);
}

void record_thresholds_applied(Database& db, const std::string& threshold_file, const std::string& description,
                               double when) {
    auto parameters = kNoParameters;
    parameters[0] = cut_keeping_end(trim(threshold_file).empty() ? std::string("(no name)") : trim(threshold_file),
                                    kParameterWidth);
    parameters[1] = cut(trim(description), kParameterWidth);
    record_processing(db, kThresholdsApplied, parameters, when);
}

void record_header_edit(Database& db, double when) { record_processing(db, kHeaderEdited, kNoParameters, when); }

}  // namespace korvel
