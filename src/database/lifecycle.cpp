// Opening and closing the survey database, and the services the rest of
// the program uses while it is open.

#include "database/lifecycle.h"
#include "database/id_series.h"

#include "shell/interaction.h"
#include "shell/number_text.h"
#include "shell/run_state.h"
#include "shell/text_utils.h"

#include <filesystem>
#include <fstream>
#include <vector>
#include <system_error>

namespace korvel {

namespace {

const char* const kNotSurvey = "This database does not have the required form";
const char* const kOpenFailed = "The program failed to open the specified database ";

// The three survey values the upgrade and the import lists follow.
void read_survey_type(Database& db, RunState& run, OpenSummary& summary) {
    summary.survey_header_found = false;
    if (table_missing(db, "Survey Header")) return;
    auto rows = db.query("SELECT * FROM [Survey Header] ORDER BY rowid LIMIT 1");
    if (rows.empty()) return;
    Statement names = db.prepare("SELECT * FROM [Survey Header] LIMIT 0");
    auto field = [&](const char* name) -> Value {
        int i = names.column_index(name);
        return i < 0 ? Value() : rows[0][static_cast<size_t>(i)];
    };
    summary.survey_header_found = true;
    run.survey_receiver_model = fit_text(trim(field("SurveyRxModel").as_text()), 32);
    run.survey_data_type = trim(field("SurveyDataType").as_text());
    run.survey_array_type = fit_text(trim(field("SurveyArrayType").as_text()), 32);
    summary.downhole = field("SurveyDownhole").as_long_or(0);
    summary.plot_point_method = trim(field("SurveyPlotPointMethod").as_text());
}

void open_set(Recordset& rs, Database& db, const char* table, const char* sql, int step, RunState& run) {
    run.open_step = step;
    if (table_missing(db, table)) return;  // a database may lack a few of its tables
    rs = Recordset(db, sql);
}

}  // namespace

void close_standing_record_sets(StandingRecordsets& s) {
    for (Recordset* rs : {&s.survey_header, &s.header_blocks, &s.header_data, &s.reading_blocks, &s.readings,
                          &s.mask_definition, &s.mask_flags, &s.survey_comments, &s.topography, &s.ordinates,
                          &s.data_files, &s.line_list, &s.processing_details, &s.locations,
                          &s.transmitter_locations, &s.receiver_locations})
        if (rs->is_open()) rs->close();
}

void open_standing_record_sets(SurveyDatabase& sdb, RunState& run, Interaction& ui, const OpenHooks& hooks) {
    (void)ui;
    Database& db = sdb.db;
    StandingRecordsets& s = sdb.sets;
    OpenSummary& sum = sdb.summary;

    open_set(s.survey_header, db, "Survey Header", "SELECT * FROM [Survey Header]", 2000, run);
    if (!run.new_database && sum.survey_header_found && hooks.survey_header_opened)
        hooks.survey_header_opened(sdb);

    open_set(s.header_blocks, db, "Header Block Table", "SELECT * FROM [Header Block Table]", 2001, run);
    if (s.header_blocks.is_open()) {
        sum.header_block_count = s.header_blocks.record_count();
        sum.machine_eprom = sum.header_block_count > 0
                                ? fit_text(s.header_blocks.get_text("MachineEPROM"), 16)
                                : fit_text("", 16);
    }
    open_set(s.header_data, db, "Header Data Table", "SELECT * FROM [Header Data Table]", 2002, run);
    open_set(s.reading_blocks, db, "Readings Block Table", "SELECT * FROM [Readings Block Table]", 2003, run);
    if (s.reading_blocks.is_open() && !run.new_database) {
        long long n = s.reading_blocks.record_count();
        sum.has_reading_blocks = n > 0;
        sum.base_frequency = n > 0 ? s.reading_blocks.get_double("BaseFrequency") : 0.0;
        sum.reading_block_count = sum.header_block_count + n;
    }
    open_set(s.readings, db, "Readings Data Table", "Readings Data Table", 2004, run);
    if (s.readings.is_open()) {
        sum.reading_count = s.readings.record_count();
        if (!column_missing(db, "Readings Data Table", "FieldMask"))
            sum.skipped_count =
                db.scalar_long("SELECT COUNT(ID) FROM [Readings Data Table] WHERE FieldMask = 'SKPF'");
    }
    open_set(s.mask_definition, db, "Mask Definition Table", "SELECT * FROM [Mask Definition Table]", 2007, run);
    if (s.mask_definition.is_open() && s.mask_definition.record_count() > 0) {
        sum.dc_method = s.mask_definition.get_long("DC_Method", 0);
        sum.dc_mode = s.mask_definition.get_long("DC_Mode", 0);
    }
    open_set(s.mask_flags, db, "Mask Flag Table", "SELECT * FROM [Mask Flag Table]", 2008, run);
    open_set(s.survey_comments, db, "Survey Comments", "SELECT * FROM [Survey Comments]", 2009, run);
    open_set(s.topography, db, "Topo Table", "SELECT * FROM [Topo Table]", 2010, run);
    open_set(s.ordinates, db, "Readings Ordinate Table", "SELECT * FROM [Readings Ordinate Table]", 2011, run);
    if (!run.new_database && hooks.ordinates_opened) hooks.ordinates_opened(sdb);
    open_set(s.data_files, db, "Survey Data Files", "SELECT * FROM [Survey Data Files]", 2012, run);
    open_set(s.line_list, db, "Line List Table", "SELECT * FROM [Line List Table]", 2013, run);
    open_set(s.processing_details, db, "Processing Details", "SELECT * FROM [Processing Details]", 2014, run);
    const std::string array = trim(run.survey_array_type);
    if (array == "Gradient Array")
        open_set(s.locations, db, "Locations Table", "SELECT * FROM [Locations Table]", 2016, run);
    if (array == "RIP") {
        open_set(s.transmitter_locations, db, "Transmitter Location Table",
                 "SELECT * FROM [Transmitter Location Table]", 2014, run);
        open_set(s.receiver_locations, db, "Receiver Location Table",
                 "SELECT * FROM [Receiver Location Table]", 2014, run);
    }
    run.open_step = 0;
}

int open_database(SurveyDatabase& sdb, RunState& run, Interaction& ui, const OpenHooks& hooks) {
    ui.set_busy(true);
    run.open_step = 1000;
    sdb.summary = OpenSummary{};
    auto give_up = [&](const std::string& text) {
        if (sdb.db.is_open() && sdb.db.in_transaction()) {
            try { sdb.db.rollback(); } catch (const DbError&) {}
        }
        close_standing_record_sets(sdb.sets);
        sdb.db.close();
        run.database_open = false;
        ui.set_busy(false);
        ui.message(text);
        return -1;
    };
    // A server says why it refused (no such survey, no rights, no
    // connection, a password in the address): the user is told its reason.
    const bool on_server = Database::is_server_survey(run.database_path);
    const auto failed = [&](const DbError& e) {
        std::string text = kOpenFailed + format_signed_int(run.open_step);
        if (on_server) text += "\n\n" + std::string(e.what());
        return give_up(text);
    };
    try {
        sdb.db.open(run.database_path);
    } catch (const DbError& e) {
        if (e.kind() == DbError::Kind::jet_file) return give_up(e.what());
        if (e.kind() == DbError::Kind::not_a_database) return give_up(kNotSurvey);
        return failed(e);
    }
    run.database_open = true;
    run.open_step = 1001;
    try {
        if (!has_required_form(sdb.db)) return give_up(kNotSurvey);
        // The whole upgrade is one transaction: an upgrade that fails part
        // way leaves the file as it was.
        sdb.db.begin();
        hold_schema_changes(sdb.db);
        upgrade_structure(sdb.db, run);
        run.open_step = 2000;
        if (!run.new_database) read_survey_type(sdb.db, run, sdb.summary);
        else sdb.summary.survey_header_found = false;
        upgrade_records(sdb.db, run, ui, UpgradeHooks{hooks.store_thresholds});
        sdb.db.commit();
        open_standing_record_sets(sdb, run, ui, hooks);
    } catch (const DbError& e) {
        return failed(e);
    }
    if (run.open_step != 0) return give_up(kOpenFailed + format_signed_int(run.open_step));
    if (hooks.opened) hooks.opened(sdb);
    ui.set_busy(false);
    return 0;
}

int close_database(SurveyDatabase& sdb, RunState& run, Interaction& ui, const CloseHooks& hooks) {
    (void)ui;
    if (!run.mask_up_to_date && run.database_open && !run.new_database && hooks.regenerate_mask)
        hooks.regenerate_mask(sdb);
    if (run.thresholds_changed && hooks.write_thresholds) hooks.write_thresholds();
    if (sdb.db.is_open()) {
        close_standing_record_sets(sdb.sets);
        try {
            sdb.db.close();
        } catch (...) {
            // Closing goes on whatever the engine says.
        }
        if (hooks.closed) hooks.closed();
    }
    run.database_open = false;
    return 0;
}

int add_data_type_columns(SurveyDatabase& sdb, RunState& run, Interaction& ui, const OpenHooks& hooks) {
    add_data_type_columns(sdb.db, run.survey_data_type, run.survey_array_type);
    run.new_database = false;
    close_standing_record_sets(sdb.sets);
    sdb.db.close();
    run.database_open = false;
    return open_database(sdb, run, ui, hooks);
}

long long next_id(Database& db, const std::string& table) {
    try {
        Value v = db.scalar("SELECT MAX(ID) AS Max FROM [" + trim(table) + "]");
        const std::string series = id_series_of_table(table);
        if (Database::is_server_survey(db.path()) && !series.empty())
            return IdSeries(db, series, v.as_long_or(0)).next();
        return v.is_null() ? 1 : v.as_long() + 1;
    } catch (const DbError&) {
        return 1;
    }
}

long long register_data_file(SurveyDatabase& sdb, const std::string& name) {
    Database& db = sdb.db;
    sdb.current_file_id = 1;
    const std::string trimmed = trim(name);
    Value found = db.scalar("SELECT ID FROM [Survey Data Files] WHERE SurveyFile = ? ORDER BY rowid LIMIT 1",
                            {Value(trimmed)});
    if (!found.is_null()) {
        // A file imported again keeps the ID of its row.
        sdb.current_file_id = found.as_long();
        return sdb.current_file_id;
    }
    sdb.current_file_id = next_id(db, "Survey Data Files");
    db.execute("INSERT INTO [Survey Data Files] (ID, SurveyFile) VALUES (?, ?)",
               {Value(sdb.current_file_id), Value(blank_safe_text(name))});
    return sdb.current_file_id;
}

std::string list_data_files(Database& db) {
    std::string out;
    Statement st = db.prepare("SELECT SurveyFile FROM [Survey Data Files] ORDER BY rowid");
    while (st.step()) out += trim(st.get_text(0)) + "\r\n";
    return out;
}

int abandon_transaction(SurveyDatabase& sdb, Interaction& ui, const std::string& message) {
    if (!message.empty()) ui.message(message);
    if (sdb.db.is_open()) {
        while (sdb.db.in_transaction()) sdb.db.rollback();
    }
    ui.set_busy(false);
    StandingRecordsets& s = sdb.sets;
    for (Recordset* rs : {&s.ordinates, &s.mask_flags, &s.line_list, &s.data_files, &s.header_blocks,
                          &s.header_data, &s.reading_blocks, &s.readings})
        if (rs->is_open()) rs->requery();
    return -2;
}

void update_recent_files(std::vector<std::string>& recent, const std::string& path) {
    if (recent.size() < 4) recent.resize(4);
    const std::string key = to_upper(trim(path));
    for (size_t i = 0; i < 4; ++i) {
        if (to_upper(trim(recent[i])) == key) {
            for (size_t j = i; j > 0; --j) recent[j] = recent[j - 1];
            recent[0] = path;
            return;
        }
    }
    for (size_t j = 3; j > 0; --j) recent[j] = recent[j - 1];
    recent[0] = path;
}

std::vector<std::string> recent_file_captions(const std::vector<std::string>& recent) {
    std::vector<std::string> out;
    for (size_t i = 0; i < recent.size() && i < 4; ++i) {
        if (trim(recent[i]).empty()) break;
        out.push_back("&" + std::to_string(i + 1) + " " + trim(recent[i]));
    }
    return out;
}

std::string path_with_database_extension(const std::string& database_path, const std::string& extension) {
    const std::string up = to_upper(database_path);
    size_t at = up.find(".MDB");
    if (at != std::string::npos) return database_path.substr(0, at + 1) + extension;
    size_t sep = database_path.find_last_of("/\\");
    size_t dot = database_path.rfind('.');
    if (dot != std::string::npos && (sep == std::string::npos || dot > sep))
        return database_path.substr(0, dot + 1) + extension;
    return database_path + "." + extension;
}

std::string backup_file_path(const std::string& database_path) {
    return path_with_database_extension(database_path, "bak");
}

std::string header_file_path_for(const std::string& database_path) {
    return path_with_database_extension(database_path, "iph");
}

bool copy_to_backup(const std::string& database_path, Interaction* ui) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string backup = backup_file_path(database_path);
    if (backup == database_path) return false;
    fs::remove(backup, ec);
    if (!ui) return fs::copy_file(database_path, backup, fs::copy_options::overwrite_existing, ec) && !ec;

    const auto size = fs::file_size(database_path, ec);
    if (ec) return false;
    const long long total = static_cast<long long>(size);
    constexpr const char* kCaption = "Making the backup copy";
    ui->set_busy(true);
    ui->progress(0, total, kCaption);
    bool ok = false;
    {
        std::ifstream in(database_path, std::ios::binary);
        std::ofstream out(backup, std::ios::binary | std::ios::trunc);
        if (in && out) {
            std::vector<char> buffer(std::size_t{4} << 20);
            long long done = 0;
            ok = true;
            while (ok && done < total) {
                in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                const std::streamsize got = in.gcount();
                if (got <= 0) break;
                ok = static_cast<bool>(out.write(buffer.data(), got));
                done += got;
                ui->progress(done, total, kCaption);
                ui->yield();
            }
            out.close();
            ok = ok && done == total && !out.fail();
        }
    }
    if (!ok) fs::remove(backup, ec);
    ui->progress(total, total, kCaption);
    ui->set_busy(false);
    return ok;
}

}  // namespace korvel
