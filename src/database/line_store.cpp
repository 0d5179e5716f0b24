#include "database/line_store.h"

#include "database/engine.h"
#include "database/header_text.h"
#include "database/store_fields.h"
#include "database/transaction.h"
#include "database/walk_progress.h"
#include "shell/interaction.h"

namespace korvel {

using namespace header_text;

namespace {

bool has_column(const Database& db, const char* table, const char* column) {
    for (const auto& f : db.fields(table))
        if (upper(trim(f)) == upper(column)) return true;
    return false;
}

LineHeader line_from_row(Recordset& rs) {
    LineHeader l;
    l.line = text_field(rs, "Line");
    l.operator_name = text_field(rs, "Operator");
    l.job_number = text_field(rs, "JobNumber");
    l.rx_model = text_field(rs, "RxModel");
    l.rx_serial = text_field(rs, "RxSerial");
    l.tx_model = text_field(rs, "TxModel");
    l.tx_serial = text_field(rs, "TxSerial");
    l.generator = text_field(rs, "Generator");
    l.machine_eprom = text_field(rs, "MachineEPROM");
    l.array_type = text_field(rs, "ArrayType");
    l.data_type = text_field(rs, "DataType");
    l.a_spacing = number_or_null(rs, "aSpacing");
    l.base_frequency = number_or_null(rs, "BaseFrequency");
    l.fixed_tx_x = number_or_null(rs, "FixedTxX");
    l.fixed_tx_x2 = number_or_null(rs, "FixedTxX2");
    l.fixed_tx_y = number_or_null(rs, "FixedTxY");
    l.fixed_tx_y2 = number_or_null(rs, "FixedTxY2");
    l.fixed_tx_z = number_or_null(rs, "FixedTxZ");
    l.fixed_tx_z2 = number_or_null(rs, "FixedTxZ2");
    l.collar_x = number_or_null(rs, "CollarX");
    l.collar_y = number_or_null(rs, "CollarY");
    l.collar_z = number_or_null(rs, "CollarZ");
    l.hole_dip = number_or_null(rs, "HoleDip");
    l.hole_azimuth = number_or_null(rs, "HoleAzimuth");
    return l;
}

}  // namespace

std::vector<LineHeader> read_line_rows(Database& db) {
    std::vector<LineHeader> rows;
    Recordset rs(db, "SELECT * FROM [Line List Table] ORDER BY Line", Recordset::Mode::snapshot);
    for (; !rs.eof(); rs.move_next()) rows.push_back(line_from_row(rs));
    return rows;
}

LineList load_line_list(Database& db, const SurveyHeader& header) {
    return build_line_list(read_line_rows(db), header);
}

RipLists load_rip_lists(Database& db) {
    RipLists lists;
    for (const auto& row : db.query("SELECT DISTINCT TxID FROM [Readings Data Table] ORDER BY TxID"))
        lists.transmitters.push_back(row[0].as_text());
    const auto types = db.query(
        "SELECT DISTINCT ReadingDataType FROM [Readings Data Table] ORDER BY ReadingDataType");
    const auto azimuths =
        db.query("SELECT DISTINCT RxAzimuth FROM [Receiver Location Table] ORDER BY RxAzimuth");
    for (const auto& t : types)
        for (const auto& a : azimuths)
            lists.channels.push_back(trim(t[0].as_text()) + " Az :  " +
                                     general_number(a[0].as_double()));
    return lists;
}

int load_line(Database& db, const std::string& name, LineHeader& header, Interaction& ui) {
    Recordset rs(db, "SELECT * FROM [Line List Table] WHERE Line = ?", {Value(trim(name))},
                 Recordset::Mode::read_only);
    if (rs.eof()) {
        ui.message("Line : " + name + " could not be located in database");
        return -1;
    }
    header = line_from_row(rs);
    return 0;
}

int store_line(Database& db, LineList& list, const SurveyHeader& survey_header,
               const LineFormFields& fields, const LineFormSurvey& survey, Interaction& ui) {
    const std::string old_name = trim(list.current_line);
    Transaction tx(db);
    Recordset rs(db, "SELECT * FROM [Line List Table] WHERE Line = ?", {Value(old_name)});
    if (rs.eof()) {
        ui.message("Line : " + list.current_line + " could not be located in database");
        return -1;
    }
    const LineHeader stored = line_from_row(rs);
    const LineHeader edited = fields_to_line_header(fields, survey, stored);
    const std::string new_name = trim(fields.line);
    const bool renamed = new_name != old_name;
    const std::string array = trim(survey.array_type);
    const bool gradient = array == "Gradient Array";

    rs.edit();
    rs.set("Line", text_value(new_name));
    rs.set("Operator", text_value(edited.operator_name));
    rs.set("JobNumber", text_value(edited.job_number));
    rs.set("RxModel", text_value(edited.rx_model));
    rs.set("RxSerial", text_value(edited.rx_serial));
    rs.set("TxModel", text_value(edited.tx_model));
    rs.set("TxSerial", text_value(edited.tx_serial));
    rs.set("Generator", text_value(edited.generator));
    bool moved = false;
    if (gradient) {
        const char* columns[3] = {"FixedTxX", "FixedTxX2", "FixedTxY"};
        const double values[3] = {edited.fixed_tx_x, edited.fixed_tx_x2, edited.fixed_tx_y};
        for (int i = 0; i < 3; ++i) {
            if (rs.is_null(columns[i]) ||
                static_cast<float>(rs.get_double(columns[i])) != static_cast<float>(values[i]))
                moved = true;
            rs.set(columns[i], Value(values[i]));
        }
    } else if (array == "Pole-Dipole") {
        rs.set("FixedTxX", Value(edited.fixed_tx_x));
        rs.set("FixedTxY", Value(edited.fixed_tx_y));
    }
    if (survey.downhole) {
        if (gradient) rs.set("FixedTxY2", Value(edited.fixed_tx_y2));
        rs.set("FixedTxZ", Value(edited.fixed_tx_z));
        rs.set("FixedTxZ2", Value(edited.fixed_tx_z2));
        rs.set("CollarX", Value(edited.collar_x));
        rs.set("CollarY", Value(edited.collar_y));
        rs.set("CollarZ", Value(edited.collar_z));
        rs.set("HoleDip", Value(edited.hole_dip));
        rs.set("HoleAzimuth", Value(edited.hole_azimuth));
    }
    rs.update();
    rs.close();

    if (renamed) {
        for (const char* table : {"Header Block Table", "Readings Block Table", "Mask Flag Table",
                                  "Readings Data Table"})
            db.execute(std::string("UPDATE [") + table + "] SET SurveyLine = ? WHERE SurveyLine = ?",
                       {Value(new_name), Value(old_name)});
    }
    // The readings of a gradient line carry the transmitter position.
    const bool readings_hold_transmitter = has_column(db, "Readings Data Table", "TransmitterLine");
    if (moved && readings_hold_transmitter) {
        db.execute("UPDATE [Readings Data Table] SET C1 = ?, C2 = ?, TransmitterLine = ? WHERE SurveyLine = ?",
                   {Value(edited.fixed_tx_x), Value(edited.fixed_tx_x2), Value(edited.fixed_tx_y),
                    Value(new_name)});
    }
    tx.commit();
    list = load_line_list(db, survey_header);
    list.current_line = new_name;
    const int at = list.find(new_name);
    if (at >= 0) list.current = list.lines[static_cast<std::size_t>(at)];
    return 0;
}

void delete_survey_line(Database& db, const std::string& name, Interaction& ui, EscWatch esc) {
    const std::string line = trim(name);
    if (line.empty()) return;
    const Params p{Value(line)};
    Transaction tx(db);
    // Each reading is walked twice: its mask flag, then itself.
    WalkProgress walk(db, ui, "Delete Survey Line",
                      2 * db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table] WHERE SurveyLine = ?", p), esc);
    // The channel data of the line's header blocks go with them.
    if (db.table_exists("Header Data Table"))
        db.execute("DELETE FROM [Header Data Table] WHERE HeaderID IN "
                   "(SELECT ID FROM [Header Block Table] WHERE SurveyLine = ?)", p);
    db.execute("DELETE * FROM [Header Block Table] WHERE SurveyLine = ?", p);
    db.execute("DELETE * FROM [Line List Table] WHERE Line = ?", p);
    db.execute("DELETE * FROM [Readings Block Table] WHERE SurveyLine = ?", p);
    db.execute("DELETE FROM [Mask Flag Table] WHERE ID IN "
               "(SELECT ID FROM [Readings Data Table] WHERE SurveyLine = ?) AND korvel_walked()", p);
    db.execute("DELETE FROM [Readings Data Table] WHERE SurveyLine = ? AND korvel_walked()", p);
    tx.commit();
}

}  // namespace korvel
