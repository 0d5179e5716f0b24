/*
 * Writes a SurveyHeader into the survey database and reads it back. Storing cuts a copy of the
 * header to its widths, then edits the one header row and replaces every comment row and
 * topography row, all before a single commit. Loading reads the header row first, then rebuilds
 * the comment text and topography points from their tables in ID order, so a stored header comes
 * back with the same comment text and point order. The plot-point column is written only for
 * pole-dipole surveys, and reading it treats anything but "Zonge" as Geosoft.
 */
#include "database/survey_header_store.h"

#include "database/engine.h"
#include "database/header_text.h"
#include "database/store_fields.h"
#include "database/transaction.h"

namespace korvel {

using namespace header_text;

void store_survey_header(Database& db, const SurveyHeader& header, const std::string& version_text,
                         bool geosoft_convention) {
    // The header is cut on a copy, so the caller's values keep their full length.
    SurveyHeader h = header;
    fit_survey_header_widths(h);
    Transaction tx(db);
    Recordset rs(db, "SELECT * FROM [Survey Header]");
    // An empty table gets a new row with ID 1; otherwise the first row returned is edited and any
    // further rows are left alone.
    if (rs.eof()) {
        rs.add_new();
        rs.set("ID", Value(1));
    } else {
        rs.edit();
    }
    // The version is stored with a leading "V", so "3.2" is written as "V3.2".
    rs.set("KorvelVersion", Value("V" + trim(version_text)));
    rs.set("SurveyDataType", text_value(h.data_type));
    rs.set("SurveyArrayType", text_value(h.array_type));
    rs.set("SurveyDownhole", Value(h.downhole));
    rs.set("aSpacing", Value(h.a_spacing));
    rs.set("SurveyName", text_value(h.survey_name));
    rs.set("SurveyContact", text_value(h.contact));
    rs.set("SurveyReportNumber", text_value(h.report_number));
    rs.set("SurveyCostCode", text_value(h.cost_code));
    // fit_survey_header_widths leaves survey_lines at full length, so the joined line names are
    // cut to 255 here.
    rs.set("SurveyLineNumber", text_value(cut(h.survey_lines, 255)));
    rs.set("SurveyStart", Value(h.start_date));
    rs.set("SurveyFinish", Value(h.finish_date));
    rs.set("SurveyCost", Value(h.cost));
    rs.set("SurveyProductionCost", Value(h.production_cost));
    rs.set("SurveyProductionRate", Value(h.production_rate));
    rs.set("SurveyContractor", text_value(h.contractor));
    rs.set("SurveyOperatorName", text_value(h.operator_name));
    rs.set("SurveyJobNumber", text_value(h.job_number));
    rs.set("SurveyDays", Value(h.production_days));
    rs.set("SurveyHours", Value(h.production_hours));
    rs.set("SurveyGenerator", text_value(h.generator));
    rs.set("SurveyTxModel", text_value(h.tx_model));
    rs.set("SurveyTxSerial", text_value(h.tx_serial));
    rs.set("SurveyRxModel", text_value(h.rx_model));
    rs.set("SurveyRxSerial", text_value(h.rx_serial));
    rs.set("SurveyMapSheets", text_value(h.map_sheets));
    rs.set("SurveyMapProjection", text_value(h.map_projection));
    rs.set("SurveyHemisphere", text_value(h.hemisphere));
    rs.set("SurveyMapDatum", text_value(h.datum));
    rs.set("SurveySpheroid", text_value(h.spheroid));
    rs.set("MapZoneNumber", Value(h.map_zone));
    rs.set("GridAzimuth", Value(h.grid_azimuth));
    rs.set("LocalXorigin", Value(h.local_x_origin));
    rs.set("LocalYorigin", Value(h.local_y_origin));
    rs.set("MapXorigin", Value(h.map_x_origin));
    rs.set("MapYorigin", Value(h.map_y_origin));
    rs.set("SurveyElevation", Value(h.elevation));
    rs.set("SurveyTopoComment", text_value(h.topo_comment));
    // Only an exact "Pole-Dipole" after trimming writes the column. Other array types leave it as
    // the row already held it.
    if (trim(h.array_type) == "Pole-Dipole")
        rs.set("SurveyPlotPointMethod", Value(geosoft_convention ? "Geosoft" : "Zonge"));
    rs.update();
    rs.close();

    // Every comment row is removed and the pieces are written with IDs 1, 2, 3 and so on. Loading
    // joins them in ID order, which gives back the original text. Empty comments leave the table
    // empty.
    db.execute("DELETE * FROM [Survey Comments]");
    {
        Statement add = db.prepare("INSERT INTO [Survey Comments] (ID, SurveyComments) VALUES (?, ?)");
        long long id = 0;
        for (const std::string& piece : comment_rows(h.comments)) {
            add.bind(1, ++id).bind(2, piece);
            add.execute();
            // The reset lets the same prepared statement be bound again for the next piece.
            add.reset();
        }
    }
    // Topography rows are replaced the same way. Each coordinate text is cut to 16 before binding,
    // including the word kept as the easting of a line marker.
    db.execute("DELETE * FROM [Topo Table]");
    {
        Statement add = db.prepare(
            "INSERT INTO [Topo Table] (ID, LocalEasting, LocalNorthing, Elevation) VALUES (?, ?, ?, ?)");
        long long id = 0;
        for (const TopoPoint& p : h.topography) {
            add.bind(1, ++id)
                .bind(2, blank_safe_text(cut(p.easting, 16)))
                .bind(3, blank_safe_text(cut(p.northing, 16)))
                .bind(4, blank_safe_text(cut(p.elevation, 16)));
            add.execute();
            add.reset();
        }
    }
    // The header row, comment rows and topography rows are committed together at this one point.
    tx.commit();
}

// With no header row this returns false before any field is assigned, so the caller's values stay
// as they were. Otherwise every field is overwritten, and each number falls back to 0.
bool load_survey_header(Database& db, SurveyHeader& h) {
    Recordset rs(db, "SELECT * FROM [Survey Header]", Recordset::Mode::read_only);
    if (rs.eof()) return false;
    auto text = [&](const char* f) { return text_field(rs, f); };
    h.data_type = text("SurveyDataType");
    h.array_type = text("SurveyArrayType");
    h.downhole = static_cast<int>(rs.get_long("SurveyDownhole", 0));
    h.a_spacing = static_cast<float>(rs.get_double("aSpacing", 0));
    h.survey_name = text("SurveyName");
    h.contact = text("SurveyContact");
    h.report_number = text("SurveyReportNumber");
    h.cost_code = text("SurveyCostCode");
    h.survey_lines = text("SurveyLineNumber");
    h.start_date = rs.get_double("SurveyStart", 0);
    h.finish_date = rs.get_double("SurveyFinish", 0);
    h.cost = static_cast<long>(rs.get_long("SurveyCost", 0));
    h.production_cost = static_cast<long>(rs.get_long("SurveyProductionCost", 0));
    h.production_rate = static_cast<long>(rs.get_long("SurveyProductionRate", 0));
    h.contractor = text("SurveyContractor");
    h.operator_name = text("SurveyOperatorName");
    h.job_number = text("SurveyJobNumber");
    h.production_days = static_cast<long>(rs.get_long("SurveyDays", 0));
    h.production_hours = static_cast<long>(rs.get_long("SurveyHours", 0));
    h.generator = text("SurveyGenerator");
    h.tx_model = text("SurveyTxModel");
    h.tx_serial = text("SurveyTxSerial");
    h.rx_model = text("SurveyRxModel");
    h.rx_serial = text("SurveyRxSerial");
    h.map_sheets = text("SurveyMapSheets");
    h.map_projection = text("SurveyMapProjection");
    h.hemisphere = text("SurveyHemisphere");
    h.datum = text("SurveyMapDatum");
    h.spheroid = text("SurveySpheroid");
    h.map_zone = static_cast<long>(rs.get_long("MapZoneNumber", 0));
    h.grid_azimuth = static_cast<float>(rs.get_double("GridAzimuth", 0));
    h.local_x_origin = rs.get_double("LocalXorigin", 0);
    h.local_y_origin = rs.get_double("LocalYorigin", 0);
    h.map_x_origin = rs.get_double("MapXorigin", 0);
    h.map_y_origin = rs.get_double("MapYorigin", 0);
    h.elevation = static_cast<float>(rs.get_double("SurveyElevation", 0));
    h.topo_comment = text("SurveyTopoComment");
    h.plot_point_method = text("SurveyPlotPointMethod");
    // The header recordset is closed before the comment and topography queries run.
    rs.close();

    // Comments are cleared first, so a survey with no comment rows loads an empty text rather than
    // keeping the old one.
    h.comments.clear();
    for (const auto& row : db.query("SELECT SurveyComments FROM [Survey Comments] ORDER BY ID"))
        h.comments += row[0].as_text();
    // Each coordinate is trimmed as it is read, so padding from the stored text does not reach the
    // TopoPoint values.
    h.topography.clear();
    for (const auto& row :
         db.query("SELECT LocalEasting, LocalNorthing, Elevation FROM [Topo Table] ORDER BY ID"))
        h.topography.push_back({trim(row[0].as_text()), trim(row[1].as_text()), trim(row[2].as_text())});
    return true;
}

// An empty method (nothing stored, as in a survey that is not pole-dipole) also gives true; only
// "Zonge" after trimming gives false.
bool uses_geosoft_convention(const SurveyHeader& header) {
    return trim(header.plot_point_method) != "Zonge";
}

}  // namespace korvel
