#include "import/import_store.h"

#include "database/engine.h"
#include "database/lifecycle.h"
#include "database/line_info.h"
#include "database/line_list.h"
#include "database/line_store.h"
#include "database/schema.h"
#include "database/survey_header.h"
#include "database/survey_header_store.h"
#include "database/survey_locks.h"
#include "database/processing_log.h"
#include "database/window_ordinates.h"
#include "processing/recalculate.h"
#include "shell/date_time.h"
#include "shell/file_paths.h"
#include "shell/interaction.h"
#include "shell/menu_model.h"
#include "shell/number_text.h"
#include "shell/run_state.h"
#include "shell/text_utils.h"

#include <algorithm>
#include <stdexcept>

namespace korvel {

namespace {

Value number_or_null(double v) { return v <= kNullValue ? Value() : Value(v); }

std::string remove_all(std::string s, std::string_view what) {
    for (size_t pos; (pos = s.find(what)) != std::string::npos;) s.erase(pos, what.size());
    return s;
}

// The line list as the survey holds it now (with the lines this import has
// added inside its transaction), keeping the line header being worked on.
void reread_line_list(ImportContext& ctx) {
    LineList stored = load_line_list(ctx.db, ctx.survey);
    stored.current = std::move(ctx.lines.current);
    stored.current_line = std::move(ctx.lines.current_line);
    ctx.lines = std::move(stored);
}

// A file and a line are stored by one crew at a time. Another crew may
// have committed lines since the list was read: it is read again, so that
// the line header's checks see them. With the file's first line come all
// the lines its reader says it names, held in the one order every crew
// keeps (the file, then its lines by name) before anything is stored: two
// crews bringing the same lines in another order then wait on one another
// in turn, never each on the other. A line the file did not name (one
// renamed in the line header) is held as it comes only when it is free:
// waiting for it out of that order could close a circle of waiting crews.
void hold_file_and_line(ImportContext& ctx, const std::string& line, bool first_line) {
    ImportState& im = ctx.import;
    const bool file_held = hold_import_file(ctx.db, im.import_file_path);
    std::vector<std::string> lines{line};
    if (first_line && file_held && im.file_lines) {
        for (const std::string& named : im.file_lines()) {
            // Held as confirm_survey_line names it: in full, and cut as the first line is.
            const std::string name = trim(import_line_name(named));
            lines.push_back(name);
            lines.push_back(name.substr(0, std::min<size_t>(12, name.size())));
        }
    }
    if (hold_survey_lines(ctx.db, lines) || file_held) reread_line_list(ctx);
}

}  // namespace

bool ImportHooks::line_header_dialog(ImportContext& ctx, LineFormFlags& flags) {
    LineFormSurvey survey;
    survey.array_type = trim(ctx.run.survey_array_type);
    survey.downhole = ctx.survey.downhole == 1;
    LineInfoForm form(ctx.lines, flags, survey);
    if (!form.start(ctx.ui)) return false;
    return ctx.ui.line_header_form(form);
}

std::string import_line_name(const std::string& name) { return remove_all(remove_all(name, ".0"), "."); }

LineConfirmation confirm_survey_line(ImportContext& ctx, const std::string& file_name) {
    LineConfirmation result;
    ImportState& im = ctx.import;
    const std::string name = trim(import_line_name(file_name));
    const std::string remembered = im.survey_line;

    auto open_dialog = [&]() {
        ctx.lines.current.line = im.survey_line;
        ctx.lines.current_line = im.survey_line;
        LineFormFlags flags;
        flags.edit_mode = false;
        // The same header for every line: the form's checks on this line's
        // name (an existing line still asks about appending); a line they
        // refuse opens the form.
        if (im.line_header_every_line) {
            const LineFormSurvey survey{trim(ctx.run.survey_array_type), ctx.survey.downhole == 1};
            LineFormFields fields = line_header_to_fields(ctx.lines.current);
            fields.line = im.survey_line;
            if (check_line(fields, survey, ctx.lines, "", flags, ctx.ui) == 0) {
                ctx.lines.current = fields_to_line_header(fields, survey, ctx.lines.current);
                im.append_to_existing_line = flags.append_to_existing_line;
                im.survey_line = fit_text(trim(ctx.lines.current.line), 32);
                return true;
            }
        }
        flags.offer_every_line = true;
        const bool done = ctx.hooks.line_header_dialog(ctx, flags);
        if (!done || flags.cancelled) return false;
        if (flags.every_line) im.line_header_every_line = true;
        im.append_to_existing_line = flags.append_to_existing_line;
        // The dialog may have been given another name.
        if (!trim(ctx.lines.current.line).empty()) im.survey_line = fit_text(trim(ctx.lines.current.line), 32);
        im.survey_line = trim(im.survey_line);
        return true;
    };

    bool confirmed = false;
    if (trim(im.survey_line).empty()) {
        im.last_file_line = name.substr(0, std::min<size_t>(12, name.size()));
        im.survey_line = trim(im.last_file_line);
        hold_file_and_line(ctx, im.survey_line, true);
        confirmed = open_dialog();
    } else if (name == trim(im.last_file_line)) {
        return result;  // the same line: nothing to ask
    } else {
        im.survey_line = name;
        hold_file_and_line(ctx, im.survey_line, false);
        confirmed = open_dialog();
        if (confirmed) im.last_file_line = name.substr(0, std::min<size_t>(12, name.size()));
    }
    if (confirmed && !hold_survey_line_if_free(ctx.db, im.survey_line)) {
        // The line header gave the line a name another crew is storing now.
        result.error = "Line " + trim(im.survey_line) +
                       " is being stored by another import into this survey; import this file again once that "
                       "import has ended";
        result.cancelled = true;
        im.survey_line = remembered;
        return result;
    }
    if (confirmed) {
        im.confirmed_lines.insert(trim(im.survey_line));
        result.new_line = true;
        im.new_line = true;
        return result;
    }
    result.error = "Storage of this line cancelled by user";
    result.cancelled = true;
    im.survey_line = remembered;
    return result;
}

void add_line_list_entry(ImportContext& ctx, double base_frequency) {
    ImportState& im = ctx.import;
    const LineHeader& h = ctx.lines.current;
    const long long id = next_id(ctx.db, "Line List Table");
    const std::string array = trim(ctx.run.survey_array_type);
    std::string sql =
        "INSERT INTO [Line List Table] (ID, Line, aSpacing, TxModel, TxSerial, RxModel, RxSerial, "
        "MachineEPROM, BaseFrequency, ArrayType, DataType, Generator, Operator, JobNumber";
    Params p{id,
             blank_safe_text(im.survey_line),
             static_cast<double>(im.survey_a_spacing),
             blank_safe_text(h.tx_model),
             blank_safe_text(h.tx_serial),
             blank_safe_text(ctx.run.survey_receiver_model),
             blank_safe_text(h.rx_serial),
             blank_safe_text(h.machine_eprom),
             base_frequency,
             blank_safe_text(array),
             blank_safe_text(ctx.run.survey_data_type),
             blank_safe_text(h.generator),
             blank_safe_text(h.operator_name),
             blank_safe_text(h.job_number)};
    if (array == "Pole-Dipole") {
        sql += ", FixedTxX, FixedTxY";
        p.push_back(number_or_null(h.fixed_tx_x));
        p.push_back(number_or_null(h.fixed_tx_y));
    } else if (array == "Gradient Array") {
        sql += ", FixedTxX, FixedTxX2, FixedTxY";
        p.push_back(number_or_null(h.fixed_tx_x));
        p.push_back(number_or_null(h.fixed_tx_x2));
        p.push_back(number_or_null(h.fixed_tx_y));
    }
    sql += ") VALUES (?";
    for (size_t i = 1; i < p.size(); ++i) sql += ", ?";
    sql += ")";
    ctx.db.execute(sql, p);

    // Keep the in-memory list in step, so a later header of the same file
    // that names this line is offered as an existing line.
    LineHeader entry = h;
    entry.line = trim(im.survey_line);
    entry.a_spacing = im.survey_a_spacing;
    entry.base_frequency = base_frequency;
    entry.array_type = array;
    entry.data_type = ctx.run.survey_data_type;
    entry.rx_model = trim(ctx.run.survey_receiver_model);
    ctx.lines.lines.push_back(entry);
    im.new_line = false;
}

namespace {

DuplicateAnswer ask_duplicate_text(ImportState& im, Interaction& ui, const std::string& title, const std::string& text) {
    if (im.duplicate_policy == DuplicatePolicy::replace_all) return DuplicateAnswer::replace;
    if (im.duplicate_policy == DuplicatePolicy::skip_all) return DuplicateAnswer::skip;
    // The question stands in the box's body too: a title bar may cut it short.
    const Answer a = ui.ask_yes_no_cancel(trim(title) + "\n" + text, title);
    if (a == Answer::cancel) return DuplicateAnswer::cancel;
    if (!im.duplicate_follow_up_asked) {
        im.duplicate_follow_up_asked = true;
        const Answer policy = ui.ask_yes_no_cancel(
            "Select Yes to Replace all duplicated data blocks without prompting. Select No to skip all "
            "duplicates. Cancel to continue prompting.",
            "Duplication Prompting?");
        if (policy == Answer::yes) im.duplicate_policy = DuplicatePolicy::replace_all;
        else if (policy == Answer::no) im.duplicate_policy = DuplicatePolicy::skip_all;
    }
    return a == Answer::yes ? DuplicateAnswer::replace : DuplicateAnswer::skip;
}

constexpr const char* kDataRecordTitle = "This data record block is already in the database, replace existing record? ";

}  // namespace

DuplicateAnswer ask_duplicate(ImportState& im, Interaction& ui, DuplicateKind kind, long block_number) {
    const std::string line = fit_text(im.survey_line, 32);
    if (kind == DuplicateKind::header_record)
        return ask_duplicate_text(im, ui, "This header record is already in the database, replace existing record?",
                                  "Block ID : " + format_signed_int(block_number) + " Line : " + line +
                                      " (If No is selected this record will be skipped)");
    return ask_duplicate_text(im, ui, kDataRecordTitle,
                              "Block ID : " + format_signed_int(block_number) + " Line : " + line +
                                  "(If No is selected this record will be skipped)");
}

DuplicateAnswer ask_duplicate(ImportState& im, Interaction& ui, const std::string& record) {
    return ask_duplicate_text(im, ui, kDataRecordTitle,
                              record + " Line : " + trim(im.survey_line) +
                                  " (If No is selected this record will be skipped)");
}

int abandon_import(ImportContext& ctx, const std::string& message) {
    // The rollback brings back any index the load set aside.
    ctx.import.bulk.forget();
    ctx.import.decay_runs.forget();
    if (ctx.survey_database) {
        abandon_transaction(*ctx.survey_database, ctx.ui, message);
    } else {
        if (!message.empty()) ctx.ui.message(message);
        while (ctx.db.in_transaction()) ctx.db.rollback();
        ctx.ui.set_busy(false);
    }
    // The lines the file added to the in-memory list went with the rollback:
    // a retry must not find them listed and offer to append to them.
    try {
        if (ctx.db.is_open()) reread_line_list(ctx);
    } catch (const std::exception&) {
        // The list stays as it was; the next open reads it again.
    }
    ctx.import.stats.visible = false;
    ctx.hooks.import_abandoned();
    ctx.hooks.windows_enabled(true);
    return kImportAbandoned;
}

void enable_menus_after_store(MenuState& menus) {
    for (const char* name : {"menu_import_ip_data", "menu_thresholds", "menu_statistics", "menu_define_survey",
                             "menu_line_header", "menu_time_channels", "menu_recalc_resistivity",
                             "menu_recalc_chargeabilities", "menu_flip_polarity", "menu_database"})
        menus.enable(name, true);
}

void begin_import_state(ImportContext& ctx) {
    ImportState& im = ctx.import;
    ctx.run.abort_requested = false;
    const bool visible = im.stats.visible;
    im.stats = ReadStats{};
    im.stats.visible = visible;
    im.survey_line.clear();
    im.last_file_line.clear();
    im.new_line = false;
    im.append_to_existing_line = false;
    im.line_header_every_line = false;
    im.duplicate_policy = DuplicatePolicy::ask;
    im.duplicate_follow_up_asked = false;
    im.bulk.forget();
    im.decay_runs.forget();
    im.file_lines = nullptr;
    im.confirmed_lines.clear();
    im.last_reading_rowid = ctx.db.scalar_long("SELECT COALESCE(MAX(rowid), 0) FROM [Readings Data Table]");
    // The line header dialog opens on this file's values over the survey's
    // own header, never on what an earlier file or survey left.
    ctx.lines.current = line_header_from_survey(ctx.survey, ctx.run.survey_receiver_model);
    ctx.lines.current_line.clear();
}

long register_import_file(Database& db, const std::string& path) {
    const std::string name = trim(path);
    const auto found = db.query("SELECT ID FROM [Survey Data Files] WHERE SurveyFile = ?", {name});
    if (!found.empty()) return static_cast<long>(found.front().front().as_long());
    const long long id = next_id(db, "Survey Data Files");
    db.execute("INSERT INTO [Survey Data Files] (ID, SurveyFile) VALUES (?, ?)", {id, blank_safe_text(name)});
    return static_cast<long>(id);
}

long long import_file_id(ImportContext& ctx) {
    if (ctx.survey_database) return register_data_file(*ctx.survey_database, ctx.import.import_file_path);
    return register_import_file(ctx.db, ctx.import.import_file_path);
}

namespace {

// The first window of the file that differs from the survey's, in words.
std::optional<std::string> window_change(const WindowTable& survey, const WindowTable& file) {
    // Widths and the first delay decide a reading's chargeabilities; the
    // receiver and user windows are the survey's own settings.
    const auto single = [](float v) { return format_general_single(v); };
    if (survey.first_delay() != file.first_delay())
        return "First channel delay has changed from " + single(survey.first_delay()) + " to " +
               single(file.first_delay());
    const int count = std::max(survey.count(), file.count());
    for (int w = 0; w < count; ++w) {
        const float stored = w < survey.count() ? survey.width(w) : 0.0f;
        const float read = w < file.count() ? file.width(w) : 0.0f;
        if (stored != read)
            return "Delay time " + format_signed_int(w) + " has changed from " + single(stored) + " to " + single(read);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> windows_for_file(const ImportContext& ctx, const WindowTable& file, WindowTable& windows) {
    if (ctx.windows.empty()) {
        windows = file;
        return std::nullopt;
    }
    if (auto change = window_change(ctx.windows, file)) return change;
    windows = ctx.windows;
    return std::nullopt;
}

long long first_new_block_id(Database& db) {
    return std::max(db.scalar_long("SELECT MAX(ID) FROM [Readings Block Table]"),
                    db.scalar_long("SELECT MAX(ReadingID) FROM [Readings Data Table]")) +
           1;
}

int finish_import(ImportContext& ctx, const FileSurvey& file, const ImportDifferences& differences,
                  const std::function<void()>& extra) {
    SurveyHeader learned = ctx.survey;
    learned.start_date = file.start_date;
    learned.finish_date = file.finish_date;
    const bool array_learned = trim(ctx.run.survey_array_type).empty() && !file.array_type.empty();
    if (array_learned) learned.array_type = file.array_type;
    learned.a_spacing = static_cast<float>(file.a_spacing);
    if (file.time_base_ms > 0) learned.base_frequency = static_cast<float>(file.time_base_ms);
    if (trim(learned.data_type).empty()) learned.data_type = "Time Domain";
    if (trim(learned.rx_model).empty()) learned.rx_model = trim(ctx.run.survey_receiver_model);
    const int status = finish_import(ctx, learned, differences, extra);
    if (status > 0) {
        if (array_learned) ctx.run.survey_array_type = file.array_type;
        ctx.import.survey_a_spacing = static_cast<float>(file.a_spacing);
    }
    return status;
}

namespace {

// The decay-curve checks of the lines the file stored readings in, inside
// the file's transaction: the file's readings get theirs and the lines'
// references take them in.
void update_decay_of_stored_lines(ImportContext& ctx, const std::string& data_type) {
    // The lines the load already checked run by run need nothing more.
    const auto unsettled = ctx.import.decay_runs.finish(ctx.db, ctx.ui, ctx.windows);
    if (trim(data_type) != "Time Domain" || ctx.windows.empty()) return;
    if (column_missing(ctx.db, "Readings Data Table", "DecayMisfit")) return;
    ReadingSelection selection;
    auto select_line = [&selection](const Value& line) {
        selection.where += selection.where.empty() ? "SurveyLine IN (?" : ", ?";
        selection.values.push_back(line);
    };
    if (unsettled) {
        for (const std::string& line : *unsettled) select_line(Value(line));
    } else {
        // On a shared survey the rows above are also those other crews
        // committed meanwhile, in lines they held and have checked: this
        // import rewrites only its own lines, so that no two crews update
        // the same rows and wait on each other's commit.
        const bool shared = survey_shared(ctx.db);
        for (const auto& row : ctx.db.query("SELECT DISTINCT SurveyLine FROM [Readings Data Table] WHERE rowid > ?",
                                            {Value(ctx.import.last_reading_rowid)})) {
            if (row[0].is_null()) continue;
            if (shared && ctx.import.confirmed_lines.count(trim(row[0].as_text())) == 0) continue;
            select_line(row[0]);
        }
    }
    if (selection.values.empty()) return;
    selection.where += ")";
    recalculate_decay_rows(ctx.db, ctx.ui, ctx.windows, selection);
}

// Another crew's import may have given the survey its window table while
// this one, begun without, wrote its own: the survey keeps the one it had
// when this file's windows agree with it, and refuses the file otherwise.
void keep_stored_windows(ImportContext& ctx, const std::vector<float>& stored, const std::string& data_type) {
    const std::vector<float> written = load_ordinates(ctx.db);
    if (written == stored) return;
    const WindowTable survey = WindowTable::from_ordinates(stored);
    std::optional<std::string> change;
    if (trim(data_type) == "Time Domain") change = window_change(survey, ctx.windows);
    else change = "The window table differs from the one another import has just stored";
    if (change) throw std::runtime_error(*change);
    store_window_table(ctx.db, stored);
    ctx.windows = survey;
}

// Dates another crew's import has widened the survey to since it was read.
void widen_to_stored_dates(Database& db, SurveyHeader& learned) {
    SurveyHeader stored = learned;
    if (!load_survey_header(db, stored)) return;
    if (stored.start_date != kZeroDate && (learned.start_date == kZeroDate || stored.start_date < learned.start_date))
        learned.start_date = stored.start_date;
    if (stored.finish_date > learned.finish_date) learned.finish_date = stored.finish_date;
}

}  // namespace

int finish_import(ImportContext& ctx, const SurveyHeader& file_survey, const ImportDifferences& differences,
                  const std::function<void()>& extra) {
    SurveyHeader learned = file_survey;
    const SurveyHeader survey_before = ctx.survey;
    const WindowTable windows_before = ctx.windows;
    const long long file_id_before = ctx.survey_database ? ctx.survey_database->current_file_id : 0;
    try {
        if (ctx.survey_database) register_data_file(*ctx.survey_database, ctx.import.import_file_path);
        else register_import_file(ctx.db, ctx.import.import_file_path);
        // With the survey's window table known from the start (no crew
        // changes one a survey has), the decay checks touch only this
        // file's lines and run before the survey-wide hold: crews check
        // their lines side by side and wait on each other only for the
        // few rows below.
        const bool windows_known = !ctx.windows.empty();
        if (windows_known) update_decay_of_stored_lines(ctx, learned.data_type);
        // Other crews' imports end here one at a time, each reading what
        // the one before it left, and holding the survey-wide rows only
        // from here to its commit.
        std::vector<float> stored_windows;
        if (hold_survey_wide_rows(ctx.db)) {
            if (!windows_known) stored_windows = load_ordinates(ctx.db);
            widen_to_stored_dates(ctx.db, learned);
        }
        if (extra) extra();
        if (!stored_windows.empty()) keep_stored_windows(ctx, stored_windows, learned.data_type);
        if (!windows_known) update_decay_of_stored_lines(ctx, learned.data_type);
        // The survey's lines as the line list now names them, as the
        // rewritten header file lists them.
        const std::string lines = load_line_list(ctx.db, learned).summaries.survey_lines;
        if (!lines.empty()) learned.survey_lines = lines;
        ctx.survey = learned;
        store_survey_header(ctx.db, ctx.survey, ctx.run.version_text,
                            ctx.plot_point_convention == PlotPointConvention::geosoft);
        record_import(ctx.db, ctx.import.import_file_path, ctx.import.stats.data_count, now_day_number());
        // A first import's indexes, built once over all its rows.
        ctx.import.bulk.end(ctx.db);
        ctx.db.commit();
    } catch (const std::exception& e) {
        ctx.survey = survey_before;
        ctx.windows = windows_before;
        if (ctx.survey_database) ctx.survey_database->current_file_id = file_id_before;
        // Esc while the engine ran the last statements is the user's stop, not a failure.
        const auto* db_error = dynamic_cast<const DbError*>(&e);
        if (db_error && db_error->kind() == DbError::Kind::cancelled)
            return abandon_import(ctx, "Import cancelled by user");
        return abandon_import(ctx, std::string("An error occurred while finishing the import: ") + e.what());
    }
    ctx.hooks.data_stored();
    ctx.hooks.refresh_survey_summary();
    ctx.hooks.rewrite_header_file();
    ctx.ui.set_busy(false);
    ctx.hooks.windows_enabled(true);
    // Readings that differ are named even when they all differ alike.
    if (differences.differing > 0 || differences.max - differences.min > 1)
        ctx.ui.message(resistivity_differences_message(differences));
    ctx.ui.message("Finished importing data");
    return kImportStored;
}

ImportDifferences import_differences(const ImportResistivityContext& rho) {
    return {rho.difference_min, rho.difference_max, rho.compared_readings, rho.differing_readings};
}

std::string resistivity_differences_message(const ImportDifferences& d) {
    std::string text = "Apparent resistivity differences : " + format_signed_single(static_cast<float>(d.min)) +
                       " , " + format_signed_single(static_cast<float>(d.max));
    text += "\nThe smallest and largest differences (ohm-m) between the apparent resistivity the file gives and "
            "the one computed from its voltage and current.";
    if (d.compared > 0)
        text += "\n" + std::to_string(d.differing) + " of " + std::to_string(d.compared) +
                " readings differ by more than 1 ohm-m; the computed values are stored.";
    return text;
}

bool BlockYield::operator()(ImportContext& ctx, bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (force || now - last_ >= ctx.yield_interval) {
        last_ = now;
        ctx.hooks.stats_changed(ctx.import.stats);
        // The windows stay disabled: a click made now must not start a
        // second command inside this import's transaction. Esc still
        // reaches the loop through the application's key filter.
        ctx.ui.yield();
    }
    return ctx.run.abort_requested;
}

std::string file_not_stored_message(const std::string& path, long file_line, const std::string& reason,
                                    const std::string& line_text) {
    const std::string name = file_name(path);
    std::string text = name + (file_line > 0 ? ", line " + std::to_string(file_line) : std::string()) + ": " +
                       trim(reason);
    if (!trim(line_text).empty()) text += "\n" + line_text;
    return text + "\nNothing of " + name + " was stored.";
}

std::string read_error_text(long line_number, const std::string& cause) {
    std::string text = line_number == 0 ? std::string("An error occurred reading data file")
                                        : "An error occurred reading line : " + format_signed_int(line_number);
    const std::string why = trim(cause);
    return why.empty() ? text : text + "\n" + why;
}

int abandon_after_error(ImportContext& ctx, long line_number, const std::string& cause) {
    ctx.hooks.stats_changed(ctx.import.stats);
    if (ctx.run.abort_requested) return abandon_import(ctx, "Import cancelled by user");
    return abandon_import(ctx, read_error_text(line_number, cause));
}

}  // namespace korvel
