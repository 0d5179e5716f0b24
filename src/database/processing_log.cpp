#include "database/processing_log.h"

#include "database/engine.h"
#include "database/header_text.h"

namespace korvel {

using namespace header_text;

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
        }
    }
    return text;
}

}  // namespace korvel
