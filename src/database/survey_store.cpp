/*
 * Reads and writes the survey-wide records of a survey database. These are the header row with its
 * comment and topography rows, the single mask-threshold row, the line list, and the processing
 * log. It also edits the readings tables in bulk: renaming a line, deleting a line, removing
 * duplicate readings, and turning gradient base lines into survey lines. Each function that writes
 * opens the local Transaction first and commits last, so an early return or an exception rolls
 * back all of its changes together. Functions that report to the user take an Interaction and
 * return -1 when they stop without changing anything.
 */
#include "database/survey_store.h"

#include "database/engine.h"
#include "database/header_text.h"
#include "shell/interaction.h"

#include <set>

namespace korvel {

using namespace header_text;

namespace {

// Rolls back unless committed; an error inside leaves the tables as they were.
class Transaction {
public:
    // The transaction begins at construction, so every statement issued while this object lives
    // belongs to it.
    explicit Transaction(Database& db) : db_(db) { db_.begin(); }
    // Rollback errors are swallowed because this destructor may run while an exception is already
    // unwinding, and a second throw would end the program.
    ~Transaction() {
        if (!done_) {
            try {
                db_.rollback();
            } catch (...) {
            }
        }
    }
    // done_ is set only after commit returns. If commit throws, the destructor still attempts a
    // rollback.
    void commit() {
        db_.commit();
        done_ = true;
    }

private:
    Database& db_;
    bool done_ = false;
};

// Every text column is written through blank_safe_text.
Value text_value(const std::string& text) { return Value(blank_safe_text(text)); }

// An absent column gives kNullValue instead of failing, and kNullValue is also the fallback passed
// to get_double.
double number_or_null(Recordset& rs, const char* field) {
    return rs.has_field(field) ? rs.get_double(field, kNullValue) : kNullValue;
}

// An absent column reads as an empty string, so line tables without every column still load.
std::string text_field(Recordset& rs, const char* field) {
    return rs.has_field(field) ? trim(rs.get_text(field)) : std::string{};
}

// Names are compared upper-cased, and the table's names are trimmed first, so "transmitterline "
// matches "TransmitterLine".
bool has_column(const Database& db, const char* table, const char* column) {
    for (const auto& f : db.fields(table))
        if (upper(trim(f)) == upper(column)) return true;
    return false;
}

// Built from the recordset's current row. Missing text columns become empty and missing numbers
// become kNullValue.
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

// Writes the header row, then replaces the comment rows and topography rows, all inside one
// transaction that commits at the end. Texts are written as held in h.
void store_survey_header(Database& db, const SurveyHeader& h, const std::string& version_text,
                         bool geosoft_convention) {
    Transaction tx(db);
    Recordset rs(db, "SELECT * FROM [Survey Header]");
    // An empty table gets row ID 1; otherwise the first row returned is edited.
    if (rs.eof()) {
        rs.add_new();
        rs.set("ID", Value(1));
    } else {
        rs.edit();
    }
    rs.set("KorvelVersion", Value("V" + trim(version_text)));
    rs.set("SurveyDataType", text_value(h.data_type));
    rs.set("SurveyArrayType", text_value(h.array_type));
    rs.set("SurveyDownhole", Value(h.downhole));
    rs.set("aSpacing", Value(h.a_spacing));
    rs.set("SurveyName", text_value(h.survey_name));
    rs.set("SurveyContact", text_value(h.contact));
    rs.set("SurveyReportNumber", text_value(h.report_number));
    rs.set("SurveyCostCode", text_value(h.cost_code));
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
    // The plot-point column is set only for a trimmed "Pole-Dipole" array type.
    if (trim(h.array_type) == "Pole-Dipole")
        rs.set("SurveyPlotPointMethod", Value(geosoft_convention ? "Geosoft" : "Zonge"));
    rs.update();
    rs.close();

    // Comment pieces go in with IDs from 1 upward, matching the ID order load_survey_header reads
    // them in.
    db.execute("DELETE * FROM [Survey Comments]");
    {
        Statement add = db.prepare("INSERT INTO [Survey Comments] (ID, SurveyComments) VALUES (?, ?)");
        long long id = 0;
        for (const std::string& piece : comment_rows(h.comments)) {
            add.bind(1, ++id).bind(2, piece);
            add.execute();
            add.reset();
        }
    }
    // Topography rows are replaced in point order, with each text cut to 16.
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
    tx.commit();
}

namespace {

// There are 24 column names. Their positions match the indices of Thresholds::values: store and
// load both pair name i with value i, so reordering this list moves stored values to other
// thresholds.
const char* const kThresholdColumns[kThresholdCount] = {
        "CurrentMin", "CurrentMax", "SignalMin", "SignalMax", "RawPhaseStdDev", "RawPhaseSEM",
        "ContactResistanceMax", "CyclesMin", "ResolutionBitsMin", "VoltageMin", "EMCouplingMax",
        "Repeat_MinReadings", "Repeat_MaxStdDevApparentResistivity", "Repeat_MeanMedDiffApparentResistivity",
        "Repeat_MaxMinDiffApparentResistivity", "Repeat_MaxSEApparentResistivity", "Repeat_MaxStdDevRawPhase",
        "Repeat_MeanMedDiffRawPhase", "Repeat_MaxMinDiffRawPhase", "Repeat_MaxSERawPhase",
        "Repeat_MaxStdDevDecoupledPhase", "Repeat_MeanMedDiffDecoupledPhase", "Repeat_MaxMinDiffDecoupledPhase",
        "Repeat_MaxSEDecoupledPhase"};

}  // namespace

// Keeps one threshold row, added with ID 1 when the table is empty. The file name is cut to 255
// and the description to 80.
void store_thresholds(Database& db, const Thresholds& t) {
    const auto& kColumns = kThresholdColumns;
    Transaction tx(db);
    Recordset rs(db, "SELECT * FROM [Mask Definition Table]");
    if (rs.eof()) {
        rs.add_new();
        rs.set("ID", Value(1));
    } else {
        rs.edit();
    }
    rs.set("MaskFile", text_value(cut(t.file_name, 255)));
    rs.set("MaskDescription", text_value(cut(t.description, 80)));
    for (int i = 0; i < kThresholdCount; ++i) rs.set(kColumns[i], Value(t.values[i]));
    rs.set("Repeat_MaskChannelNumber", Value(t.mask_channel));
    rs.update();
    tx.commit();
}

// Returns false when the table is absent or empty, leaving t untouched. A threshold column that is
// missing loads as kNullValue.
bool load_thresholds(Database& db, Thresholds& t) {
    if (!db.table_exists("Mask Definition Table")) return false;
    Recordset rs(db, "SELECT * FROM [Mask Definition Table]", Recordset::Mode::read_only);
    if (rs.eof()) return false;
    t.file_name = text_field(rs, "MaskFile");
    t.description = text_field(rs, "MaskDescription");
    for (int i = 0; i < kThresholdCount; ++i) t.values[i] = number_or_null(rs, kThresholdColumns[i]);
    // mask_channel keeps its previous value when the column is absent or null.
    if (rs.has_field("Repeat_MaskChannelNumber") && !rs.is_null("Repeat_MaskChannelNumber"))
        t.mask_channel = static_cast<int>(rs.get_long("Repeat_MaskChannelNumber"));
    return true;
}

// Returns false and leaves h unchanged when there is no header row. Otherwise all fields, the
// comment text (joined in ID order) and the trimmed topography points are replaced.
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
    rs.close();

    h.comments.clear();
    for (const auto& row : db.query("SELECT SurveyComments FROM [Survey Comments] ORDER BY ID"))
        h.comments += row[0].as_text();
    h.topography.clear();
    for (const auto& row :
         db.query("SELECT LocalEasting, LocalNorthing, Elevation FROM [Topo Table] ORDER BY ID"))
        h.topography.push_back({trim(row[0].as_text()), trim(row[1].as_text()), trim(row[2].as_text())});
    return true;
}

bool uses_geosoft_convention(const SurveyHeader& header) {
    // Only an exact "Geosoft" after trimming gives true, so an empty method counts as not Geosoft
    // here.
    return trim(header.plot_point_method) == "Geosoft";
}

// Rows come back sorted by line name.
std::vector<LineHeader> read_line_rows(Database& db) {
    std::vector<LineHeader> rows;
    Recordset rs(db, "SELECT * FROM [Line List Table] ORDER BY Line", Recordset::Mode::read_only);
    for (; !rs.eof(); rs.move_next()) rows.push_back(line_from_row(rs));
    return rows;
}

LineList load_line_list(Database& db, const SurveyHeader& header) {
    return build_line_list(read_line_rows(db), header);
}

// Transmitters are the distinct TxID texts. Channels pair every reading data type with every
// receiver azimuth: two types and three azimuths give six entries, each formed as type + " Az :  "
// + azimuth.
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

// The name is trimmed for the lookup. When no row matches, the message shows the name as given,
// header is untouched, and -1 is returned.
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

// Edits the row of list.current_line. The edited header is built from the form fields and the
// stored row, then written back. A new name is carried into the four reading and block tables, and
// a moved gradient transmitter is copied into the readings. The list is then reloaded.
int store_line(Database& db, LineList& list, const SurveyHeader& survey_header,
               const LineFormFields& fields, const LineFormSurvey& survey, Interaction& ui) {
    const std::string old_name = trim(list.current_line);
    Transaction tx(db);
    Recordset rs(db, "SELECT * FROM [Line List Table] WHERE Line = ?", {Value(old_name)});
    // Returning here leaves nothing changed; the Transaction destructor rolls back the empty
    // transaction.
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
    // The three gradient transmitter values are compared at float precision, and a null stored
    // value counts as a move. For example, a stored 100.0000001 and an edited 100.0 compare equal
    // as floats, so that column alone does not count as moved.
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
        // The second Y position is written only for gradient downhole lines.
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

    // Rows in the other tables are matched by the old name inside the same transaction, so either
    // the line and all its rows are renamed or none are.
    if (renamed) {
        for (const char* table : {"Header Block Table", "Readings Block Table", "Mask Flag Table",
                                  "Readings Data Table"})
            db.execute(std::string("UPDATE [") + table + "] SET SurveyLine = ? WHERE SurveyLine = ?",
                       {Value(new_name), Value(old_name)});
    }
    // The readings of a gradient line carry the transmitter position.
    const bool readings_hold_transmitter = has_column(db, "Readings Data Table", "TransmitterLine");
    // The readings are matched by new_name because the rename above has already changed their
    // SurveyLine.
    if (moved && readings_hold_transmitter) {
        db.execute("UPDATE [Readings Data Table] SET C1 = ?, C2 = ?, TransmitterLine = ? WHERE SurveyLine = ?",
                   {Value(edited.fixed_tx_x), Value(edited.fixed_tx_x2), Value(edited.fixed_tx_y),
                    Value(new_name)});
    }
    tx.commit();
    // The list is reloaded after the commit so that it shows the new name. When find gives -1,
    // current keeps its previous value.
    list = load_line_list(db, survey_header);
    list.current_line = new_name;
    const int at = list.find(new_name);
    if (at >= 0) list.current = list.lines[static_cast<std::size_t>(at)];
    return 0;
}

// A blank name returns at once. Within the transaction, header data goes before header blocks and
// mask flags before readings, because each of those deletes selects its IDs through the table
// deleted after it.
void delete_survey_line(Database& db, const std::string& name) {
    const std::string line = trim(name);
    if (line.empty()) return;
    const Params p{Value(line)};
    Transaction tx(db);
    // The channel data of the line's header blocks go with them.
    if (db.table_exists("Header Data Table"))
        db.execute("DELETE FROM [Header Data Table] WHERE HeaderID IN "
                   "(SELECT ID FROM [Header Block Table] WHERE SurveyLine = ?)", p);
    db.execute("DELETE * FROM [Header Block Table] WHERE SurveyLine = ?", p);
    db.execute("DELETE * FROM [Line List Table] WHERE Line = ?", p);
    db.execute("DELETE * FROM [Readings Block Table] WHERE SurveyLine = ?", p);
    db.execute("DELETE FROM [Mask Flag Table] WHERE ID IN "
               "(SELECT ID FROM [Readings Data Table] WHERE SurveyLine = ?)", p);
    db.execute("DELETE * FROM [Readings Data Table] WHERE SurveyLine = ?", p);
    tx.commit();
}

// Returns -1 after a message when there are no readings, or none has a reading channel; otherwise
// returns the number deleted. For "ELREC 6" receivers, a reading's identity is its block, line,
// plot point, cycles, voltage and channel; for other receivers it is the reading time and channel.
long long remove_duplicate_readings(Database& db, const std::string& receiver_model, Interaction& ui) {
    const bool elrec = trim(receiver_model) == "ELREC 6";
    if (db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]") == 0) {
        ui.message("No data records found");
        return -1;
    }
    if (db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table] WHERE ReadingChannel IS NOT NULL") == 0) {
        ui.message("No reading channels were found");
        return -1;
    }
    // One pass over the readings: every row after the first of its
    // identity (lowest ID first) is a copy. Times are compared to the
    // second, as their text is.
    const std::string identity =
        elrec ? "BlockNumber, SurveyLine, PlotPoint, NumberCycles, PrimaryVoltage, ReadingChannel"
              : "CAST(ROUND(ReadingDateTime * 86400) AS INTEGER), ReadingChannel";
    // Rows with any identity column null are never treated as copies.
    const std::string present =
        elrec ? "BlockNumber IS NOT NULL AND SurveyLine IS NOT NULL AND PlotPoint IS NOT NULL AND "
                "NumberCycles IS NOT NULL AND PrimaryVoltage IS NOT NULL AND ReadingChannel IS NOT NULL"
              : "ReadingDateTime IS NOT NULL AND ReadingChannel IS NOT NULL";
    Transaction tx(db);
    // A table left by an earlier run in this connection is dropped first.
    db.execute("DROP TABLE IF EXISTS temp.korvel_duplicates");
    db.execute("CREATE TEMP TABLE korvel_duplicates (ID INTEGER PRIMARY KEY)");
    // Each identity keeps its lowest ID. If IDs 7, 12 and 30 share an identity, 12 and 30 are
    // listed. Times stored as days are multiplied by 86400 and rounded, so readings 0.2 s apart
    // share a second.
    db.execute("INSERT INTO temp.korvel_duplicates (ID) SELECT ID FROM (SELECT ID, ROW_NUMBER() OVER "
               "(PARTITION BY " + identity + " ORDER BY ID) AS copy_number FROM [Readings Data Table] WHERE " +
               present + ") WHERE copy_number > 1");
    const long long deleted = db.scalar_long("SELECT COUNT(*) FROM temp.korvel_duplicates");
    if (deleted > 0) {
        // Mask flags share the readings' IDs, so both go by the same ID list.
        db.execute("DELETE FROM [Mask Flag Table] WHERE ID IN (SELECT ID FROM temp.korvel_duplicates)");
        db.execute("DELETE FROM [Readings Data Table] WHERE ID IN (SELECT ID FROM temp.korvel_duplicates)");
    }
    db.execute("DROP TABLE temp.korvel_duplicates");
    tx.commit();
    // The count is reported even when it is 0.
    ui.message("Number of data records deleted : " + format_signed_int(deleted));
    return deleted;
}

// Only a trimmed "Gradient Array" proceeds; any other type gets a message and -1 with nothing
// changed.
int copy_baseline_to_line(Database& db, const std::string& array_type, Interaction& ui) {
    if (trim(array_type) != "Gradient Array") {
        ui.message("This option is only valid for Gradient Array surveys");
        return -1;
    }
    Transaction tx(db);
    // The base line becomes the line name as its number text ("100", "-50", "12.5").
    const auto old_lines = read_line_rows(db);
    std::set<std::string> before;
    for (const auto& l : old_lines) before.insert(l.line);
    Statement rename = db.prepare("UPDATE [Readings Data Table] SET SurveyLine = ? WHERE BaseLine = ?");
    for (const auto& row : db.query("SELECT DISTINCT BaseLine FROM [Readings Data Table] WHERE BaseLine IS NOT NULL")) {
        rename.bind(1, general_number(row[0].as_double())).bind(2, row[0]);
        rename.execute();
        rename.reset();
    }
    // NLevel is copied from BaseLine in every reading row, including rows whose BaseLine is null.
    db.execute("UPDATE [Readings Data Table] SET NLevel = BaseLine");
    // Each mask flag takes the line and level of the reading with the same ID; flags with no such
    // reading are not changed.
    db.execute("UPDATE [Mask Flag Table] SET SurveyLine = (SELECT r.SurveyLine FROM [Readings Data Table] r "
               "WHERE r.ID = [Mask Flag Table].ID), NLevel = (SELECT r.NLevel FROM [Readings Data Table] r "
               "WHERE r.ID = [Mask Flag Table].ID) WHERE ID IN (SELECT ID FROM [Readings Data Table])");
    // Lines the readings now name get a line header like the line they came from.
    if (!old_lines.empty()) {
        // The first existing line in name order supplies every copied column.
        const LineHeader& model = old_lines.front();
        // New IDs continue from the largest existing one; the table is known to have rows here
        // because old_lines is not empty.
        long long id = db.scalar_long("SELECT MAX(ID) FROM [Line List Table]") + 1;
        Statement add = db.prepare(
            "INSERT INTO [Line List Table] (ID, Line, MachineEPROM, aSpacing, BaseFrequency, TxModel, TxSerial, "
            "RxModel, RxSerial, DataType, ArrayType, Generator, Operator, JobNumber, FixedTxX, FixedTxX2, FixedTxY) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        // kNullValue or anything below it is written as a database null rather than as a number.
        auto num = [](double v) { return v <= kNullValue ? Value() : Value(v); };
        for (const auto& row : db.query("SELECT DISTINCT SurveyLine FROM [Readings Data Table]")) {
            const std::string name = trim(row[0].as_text());
            // Blank names and lines that existed before the rename get no new header.
            if (name.empty() || before.count(name)) continue;
            add.bind_all({Value(id++), Value(name), text_value(model.machine_eprom), num(model.a_spacing),
                          num(model.base_frequency), text_value(model.tx_model), text_value(model.tx_serial),
                          text_value(model.rx_model), text_value(model.rx_serial), text_value(model.data_type),
                          text_value(model.array_type), text_value(model.generator),
                          text_value(model.operator_name), text_value(model.job_number), num(model.fixed_tx_x),
                          num(model.fixed_tx_x2), num(model.fixed_tx_y)});
            add.execute();
            add.reset();
        }
    }
    tx.commit();
    return 0;
}

// Lists each processing step in date order as CR LF lines under a title. Operations not named
// below add nothing.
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
            // A Parameter_1 of "2" means simple sum; any other non-null value means weighted
            // average.
            if (!rs.is_null("Parameter_1"))
                line(param("Parameter_1") == "2" ? "    Chargeability computed using simple sum"
                                                 : "    Chargeability computed using weighted average");
            if (!rs.is_null("Parameter_2")) line("    User defined chargeability start time : " + param("Parameter_2"));
            if (!rs.is_null("Parameter_3")) line("    User defined chargeability end time : " + param("Parameter_3"));
            line("");
        } else if (op == "Decoupled Phase") {
            line("Decoupled Phase calculated on " + date);
            line("");
            // A Parameter_1 of "1" selects Coggon's formula and a Parameter_2 of "1" selects real
            // and imaginary components; any other value reports the alternative.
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
